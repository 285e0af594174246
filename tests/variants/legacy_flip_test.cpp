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

// Both buffers hold the same still stock screen; a region joining the shown frame between flips
// (wider rows on that buffer only), and the stock drawing a few pixels anew into the other
// buffer, must leave each buffer its own pixels.
TEST(LegacyFlip, BuffersDrawnAlikeStillComeBackWithTheirOwnPixels) {
  legacy_display d;
  std::vector<uint32_t> want[2];
  auto stock_draws = [&](int i, int x, int y, uint32_t v) {
    d.px[i][y * (d.pitch / 4) + x] = want[i][size_t(y) * kPanelWidth + x] = v;
  };
  auto draw = [&](int i) {
    want[i].resize(size_t(kPanelWidth) * kPanelHeight);
    for (int y = 0; y < kPanelHeight; y++)
      for (int x = 0; x < kPanelWidth; x++) stock_draws(i, x, y, 0x300000 | uint32_t(y * kPanelWidth + x));
  };
  auto clean = [&](int i) {
    for (int y = 0; y < kPanelHeight; y++)
      for (int x = 0; x < kPanelWidth; x++)
        if (d.at(i, x, y) != want[i][size_t(y) * kPanelWidth + x]) return false;
    return true;
  };
  draw(0), draw(1);
  show_monitor(0xaa0000);  // rows 0-12, the whole width
  std::vector<uint32_t> corner(8 * 8, 0x0000cc), chop(92 * 40, 0x00bb00);
  overlay_update(22, corner.data(), 1);  // (309, 230) 8 x 8
  for (int i : {0, 1, 0}) {
    legacy_clock_ms += 200;
    ASSERT_EQ(d.flip(i), 0);
    EXPECT_TRUE(clean(1 - i)) << "flip " << i;
  }
  legacy_clock_ms += 200;
  overlay_update(14, chop.data(), 1);  // (214, 200) 92 x 40, on buffer 0 between flips: wider rows 230-237
  EXPECT_EQ(d.at(0, 250, 232), 0x00bb00u);
  stock_draws(1, 5, 5, 0x123456);      // under the monitor
  stock_draws(1, 312, 233, 0x234567);  // under region 22
  stock_draws(1, 250, 232, 0x345678);  // under region 14
  ASSERT_EQ(d.flip(1), 0);
  EXPECT_TRUE(clean(0)) << "the buffer shown before holds another buffer's pixels or lost its own";
  EXPECT_EQ(d.at(1, 5, 5), 0xaa0000u);
  EXPECT_EQ(d.at(1, 312, 233), 0x0000ccu);
  EXPECT_EQ(d.at(1, 250, 232), 0x00bb00u);
  ASSERT_EQ(d.flip(0), 0);
  EXPECT_TRUE(clean(1)) << "the pixels the stock drew anew are put back";
  EXPECT_TRUE(panel_is(d, 0));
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
