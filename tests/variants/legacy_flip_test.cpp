// The overlay on the legacy display calls: every page flip is composed, the buffer shown before
// comes back clean, and nothing but the flip itself reaches the panel.
#include <gtest/gtest.h>

#include <cerrno>

#include "tests/variants/legacy_display.h"
#include "tests/variants/stock_state.h"
#include "ui/overlay.h"

namespace {

constexpr int kMonitor = 0;  // (0, 0) 320 x 13
void paint_grey(overlay_fb* fb, overlay_region* r) {
  for (int y = r->y; y < r->y + r->h; y++)
    for (int x = r->x; x < r->x + r->w; x++) fb->map[y * (fb->pitch / 4) + x] = 0x777777;
}

void show_monitor(uint32_t colour) {
  std::vector<uint32_t> px(320 * 13, colour);
  overlay_update(kMonitor, px.data(), 1);
}

bool panel_is(const legacy_display& d, int i) {
  std::vector<uint32_t> p = panel();
  for (int y = 0; y < kPanelHeight; y++)
    for (int x = 0; x < kPanelWidth; x++)
      if (p[y * kPanelWidth + x] != d.at(i, x, y)) return false;
  return true;
}

}  // namespace

TEST(LegacyFlip, AlternatingBuffersCarryTheRegionsAndComeBackClean) {
  legacy_display d;
  EXPECT_EQ(overlay_update(kOverlayVolumeRegion, nullptr, 1), -1) << "region 64 waits for its build's installer";
  overlay_join_region(kOverlayVolumeRegion, paint_grey, nullptr);
  ASSERT_EQ(d.flip(0), 0);
  show_monitor(0xaa0000);
  overlay_update(kOverlayVolumeRegion, nullptr, 1);
  int dirty_before = simdrm_dirty_rects();
  for (int i : {1, 0, 1}) {
    legacy_clock_ms += 200;
    d.draw(i);
    ASSERT_EQ(d.flip(i), 0);
    EXPECT_TRUE(d.clean(1 - i)) << "flip " << i << ": the other buffer holds overlay pixels";
    EXPECT_EQ(d.at(i, 5, 5), 0xaa0000u);
    EXPECT_EQ(d.at(i, 228, 213), 0x777777u);
    EXPECT_EQ(d.at(i, 227, 213), legacy_display::stock_pixel(i, 227, 213));
    EXPECT_TRUE(panel_is(d, i));
  }
  EXPECT_EQ(simdrm_dirty_rects(), dirty_before) << "no dirty rectangle follows a flip";
}

TEST(LegacyFlip, AFifthFramebufferIsNeverPainted) {
  legacy_display d(5);
  show_monitor(0x00bb00);
  ASSERT_EQ(d.flip(0), 0);
  EXPECT_EQ(d.at(0, 0, 0), 0x00bb00u);
  ASSERT_EQ(d.flip(4), 0);
  EXPECT_TRUE(d.clean(4));
  EXPECT_TRUE(d.clean(0)) << "the tracked buffer shown before still comes back clean";
  EXPECT_TRUE(panel_is(d, 4));
}

TEST(LegacyFlip, AnUnmappableBufferFlipsWithoutTheOverlayUntilItMaps) {
  legacy_display d;
  show_monitor(0x0000cc);
  simdrm_fail(kFailMap, 1);
  ASSERT_EQ(d.flip(0), 0);
  EXPECT_TRUE(d.clean(0));
  ASSERT_EQ(d.flip(1), 0);
  EXPECT_EQ(d.at(1, 0, 0), 0x0000ccu);
  ASSERT_EQ(d.flip(0), 0);
  EXPECT_EQ(d.at(0, 0, 0), 0x0000ccu) << "mapped at its next flip";
  EXPECT_TRUE(d.clean(1));
}

TEST(LegacyFlip, AHoldDelaysTheNextFlipInMillisecondSteps) {
  legacy_display d;
  overlay_hold_flips(40);
  // the clock moves 1 ms per reading, so the flip waits out the hold on it
  overlay_use_clock([] { return ++legacy_clock_ms; });
  int64_t before = legacy_clock_ms;
  ASSERT_EQ(d.flip(0), 0);
  EXPECT_GE(legacy_clock_ms - before, 40);
  EXPECT_LT(legacy_clock_ms - before, 60);
  before = legacy_clock_ms;
  ASSERT_EQ(d.flip(1), 0);
  EXPECT_LT(legacy_clock_ms - before, 10) << "the hold released itself";
}

TEST(LegacyFlip, AFailedFlipKeepsTheShownFrameAndHandsTheOtherBackClean) {
  legacy_display d;
  show_monitor(0xaa0000);
  ASSERT_EQ(d.flip(0), 0);
  simdrm_fail(kFailFlip, 1);
  EXPECT_NE(d.flip(1), 0);
  EXPECT_TRUE(d.clean(1));
  EXPECT_TRUE(panel_is(d, 0));
  // the frame on display is still the one drawn into between flips
  legacy_clock_ms += 1000;
  show_monitor(0x00bb00);
  EXPECT_EQ(d.at(0, 0, 0), 0x00bb00u);
  EXPECT_EQ(panel()[0], 0x00bb00u);
  ASSERT_EQ(d.flip(1), 0);
  EXPECT_TRUE(d.clean(0));
  EXPECT_EQ(d.at(1, 0, 0), 0x00bb00u);
}

TEST(LegacyFlip, AMessagePopupTakesEveryRegionOff) {
  legacy_display d;
  show_monitor(0xaa0000);
  ASSERT_EQ(d.flip(0), 0);
  stock.message = 1;
  overlay_cycle();
  EXPECT_TRUE(d.clean(0)) << "the popup takes the regions off the shown frame";
  ASSERT_EQ(d.flip(1), 0);
  EXPECT_TRUE(d.clean(1)) << "and no flip paints them";
  stock.message = 0;
  overlay_cycle();
  EXPECT_EQ(d.at(1, 0, 0), 0xaa0000u);
}

TEST(LegacyFlip, MissingNextDefinitionsAnswerENOSYS) {
  overlay_use_drm({});
  uint32_t id = 0;
  errno = 0;
  EXPECT_EQ(overlay_add_fb(3, 320, 240, 24, 32, 1280, 1, &id), -1);
  EXPECT_EQ(errno, ENOSYS);
  errno = 0;
  EXPECT_EQ(overlay_page_flip(3, kCrtcId, 101, 0, nullptr), -1);
  EXPECT_EQ(errno, ENOSYS);
}
