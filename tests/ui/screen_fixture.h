// What the screen's unit tests share: the stand-in's font file, whose bytes stand in for the
// stock executable (the font lies at offset 0 from the "stock base" the tests pass), and one
// stock framebuffer on the simulated display, near black, under the overlay.
#pragma once
#include <drm_fourcc.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <xf86drm.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "sim/drm/simdrm.h"
#include "ui/overlay.h"

inline const std::vector<unsigned char>& font_file() {
  static std::vector<unsigned char> bytes = [] {
    std::ifstream in(FONT_FILE, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
  }();
  return bytes;
}

// The overlay on the simulated display's libdrm, and the descriptor the stock would open.
inline int open_simulated_display() {
  overlay_use_drm({drmModeAddFB2, drmModeAtomicAddProperty, drmModeAtomicCommit, drmModeGetProperty,
                   drmModeFreeProperty, drmModeDirtyFB, drmIoctl, drmModeAddFB, drmModePageFlip});
  return drmOpen("simdrm", nullptr);
}

// One stock buffer of the panel's size, mapped; the caller registers it as a framebuffer.
struct stock_framebuffer {
  uint32_t fb = 0, pitch = 0, handle = 0;
  uint32_t* px = nullptr;
};
inline stock_framebuffer map_panel_buffer(int fd) {
  stock_framebuffer b;
  drm_mode_create_dumb c = {};
  c.width = kPanelWidth, c.height = kPanelHeight, c.bpp = 32;
  EXPECT_EQ(drmIoctl(fd, DRM_IOCTL_MODE_CREATE_DUMB, &c), 0);
  drm_mode_map_dumb m = {};
  m.handle = c.handle;
  EXPECT_EQ(drmIoctl(fd, DRM_IOCTL_MODE_MAP_DUMB, &m), 0);
  b.px = static_cast<uint32_t*>(mmap(nullptr, c.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, off_t(m.offset)));
  b.pitch = c.pitch;
  b.handle = c.handle;
  return b;
}

// The same, added through the overlay as the current stock adds its frames.
inline stock_framebuffer add_stock_framebuffer(int fd) {
  stock_framebuffer b = map_panel_buffer(fd);
  uint32_t handles[4] = {b.handle}, pitches[4] = {b.pitch}, offsets[4] = {};
  EXPECT_EQ(overlay_add_fb2(fd, kPanelWidth, kPanelHeight, DRM_FORMAT_XRGB8888, handles, pitches, offsets, &b.fb, 0),
            0);
  return b;
}

// Stock framebuffers holding a pattern of their own, so a test tells the stock's pixels of each
// apart from anything drawn over them, and sees when a buffer holds nothing else.
struct stock_pattern {
  std::vector<uint32_t*> px;
  uint32_t pitch = 0;

  static uint32_t stock_pixel(int i, int x, int y) { return uint32_t(i + 1) << 20 | uint32_t(y * kPanelWidth + x); }
  uint32_t at(int i, int x, int y) const { return px[i][y * (pitch / 4) + x]; }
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
};

// What the simulated panel shows.
inline std::vector<uint32_t> panel() {
  std::vector<uint32_t> p(kPanelWidth * kPanelHeight);
  simdrm_panel(p.data());
  return p;
}

struct one_screen {
  int fd;
  uint32_t fb, pitch;
  uint32_t* px;
  one_screen() {
    fd = open_simulated_display();
    stock_framebuffer b = add_stock_framebuffer(fd);
    fb = b.fb, pitch = b.pitch, px = b.px;
    fill(0, 0, kPanelWidth, kPanelHeight, 0x080808);
    commit();
  }
  void fill(int x, int y, int w, int h, uint32_t colour) {
    for (int row = y; row < y + h; row++)
      for (int col = x; col < x + w; col++) px[row * (pitch / 4) + col] = colour;
  }
  void commit() {
    drmModeAtomicReqPtr req = drmModeAtomicAlloc();
    overlay_add_property(req, kPlaneId, 17, fb);
    EXPECT_EQ(overlay_commit(fd, req, 0, nullptr), 0);
    drmModeAtomicFree(req);
  }
};
