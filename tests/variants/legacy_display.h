// The stock 1.3.0 side of the display, driven by hand over the simulated libdrm in this process:
// framebuffers registered with drmModeAddFB and shown with drmModePageFlip through the overlay.
#pragma once
#include <gtest/gtest.h>
#include <xf86drm.h>

#include <vector>

#include "sim/drm/simdrm.h"
#include "tests/ui/screen_fixture.h"
#include "ui/overlay.h"

inline int64_t legacy_clock_ms = 1000000;

struct legacy_display : stock_pattern {
  int fd;
  std::vector<uint32_t> fb;

  explicit legacy_display(int buffers = 2) {
    overlay_use_drm({nullptr, nullptr, nullptr, nullptr, nullptr, drmModeDirtyFB, drmIoctl, drmModeAddFB,
                     drmModePageFlip});
    overlay_use_clock([] { return legacy_clock_ms; });
    fd = drmOpen("simdrm", nullptr);
    for (int i = 0; i < buffers; i++) add();
  }
  // Registers one more framebuffer and draws the stock's pixels into it; its index.
  int add() {
    stock_framebuffer b = map_panel_buffer(fd);
    px.push_back(b.px);
    pitch = b.pitch;
    uint32_t id = 0;
    EXPECT_EQ(overlay_add_fb(fd, kPanelWidth, kPanelHeight, 24, 32, b.pitch, b.handle, &id), 0);
    fb.push_back(id);
    draw(int(fb.size()) - 1);
    return int(fb.size()) - 1;
  }
  int flip(int i) { return overlay_page_flip(fd, kCrtcId, fb[i], 0, nullptr); }
};
