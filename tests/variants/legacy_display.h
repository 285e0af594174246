// The stock 1.3.0 side of the display, driven by hand over the simulated libdrm in this process:
// framebuffers registered with drmModeAddFB and shown with drmModePageFlip through the overlay.
#pragma once
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <xf86drm.h>

#include <vector>

#include "sim/drm/simdrm.h"
#include "ui/overlay.h"

inline int64_t legacy_clock_ms = 1000000;

struct legacy_display {
  int fd;
  std::vector<uint32_t> fb;
  std::vector<uint32_t*> px;
  uint32_t pitch = 0;

  explicit legacy_display(int buffers = 2) {
    overlay_use_drm({nullptr, nullptr, nullptr, nullptr, nullptr, drmModeDirtyFB, drmIoctl, drmModeAddFB,
                     drmModePageFlip});
    overlay_use_clock([] { return legacy_clock_ms; });
    fd = drmOpen("simdrm", nullptr);
    for (int i = 0; i < buffers; i++) add();
  }
  // Registers one more framebuffer and draws the stock's pixels into it; its index.
  int add() {
    drm_mode_create_dumb c = {};
    c.width = kPanelWidth, c.height = kPanelHeight, c.bpp = 32;
    EXPECT_EQ(drmIoctl(fd, DRM_IOCTL_MODE_CREATE_DUMB, &c), 0);
    drm_mode_map_dumb m = {};
    m.handle = c.handle;
    EXPECT_EQ(drmIoctl(fd, DRM_IOCTL_MODE_MAP_DUMB, &m), 0);
    px.push_back(static_cast<uint32_t*>(mmap(nullptr, c.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, off_t(m.offset))));
    pitch = c.pitch;
    uint32_t id = 0;
    EXPECT_EQ(overlay_add_fb(fd, kPanelWidth, kPanelHeight, 24, 32, c.pitch, c.handle, &id), 0);
    fb.push_back(id);
    draw(int(fb.size()) - 1);
    return int(fb.size()) - 1;
  }
  static uint32_t stock_pixel(int i, int x, int y) { return uint32_t(i + 1) << 20 | uint32_t(y * kPanelWidth + x); }
  void draw(int i) {
    for (int y = 0; y < kPanelHeight; y++)
      for (int x = 0; x < kPanelWidth; x++) px[i][y * (pitch / 4) + x] = stock_pixel(i, x, y);
  }
  bool clean(int i) const {
    for (int y = 0; y < kPanelHeight; y++)
      for (int x = 0; x < kPanelWidth; x++)
        if (at(i, x, y) != stock_pixel(i, x, y)) return false;
    return true;
  }
  uint32_t at(int i, int x, int y) const { return px[i][y * (pitch / 4) + x]; }
  int flip(int i) { return overlay_page_flip(fd, kCrtcId, fb[i], 0, nullptr); }
};

inline std::vector<uint32_t> panel() {
  std::vector<uint32_t> p(kPanelWidth * kPanelHeight);
  simdrm_panel(p.data());
  return p;
}
