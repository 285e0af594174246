// The Resample screen additions over a fake screen: K1's accumulator, the tail's bounds, the
// buttons, the two stock texts rewritten in place and the warning after the screen closes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/settings.h"
#include "sample/rsui.h"

namespace {

int shown_resample = 1;
int64_t now = 10000;
int writable = 1;
char title[32], label[32];

struct fake_screen {
  rsui_env e{};
  fake_screen() {
    shown_resample = 1, now = 10000, writable = 1;
    strcpy(title, "Resample Seq");
    strcpy(label, "Resample Sequence");
    e.resample_shown = [] { return shown_resample; };
    e.now = [] { return now; };
    e.write_ro = [](uintptr_t at, const void* b, size_t n) {
      if (!writable) return -1;
      memcpy(reinterpret_cast<void*>(at), b, n);
      return 0;
    };
    e.show = [](int, const uint32_t*, int) { return 0; };
    e.title = uintptr_t(title);
    e.undo_label = uintptr_t(label);
    rsui_reset();
    rsui_use(&e);
    settings_set_resample_pad(1);
    settings_set_resample_tail(2);
  }
  ~fake_screen() { rsui_use(nullptr); }
};

TEST(ResampleScreen, K1CountsSixRawStepsASecondAndKeepsTheRest) {
  struct {
    int to;
    int64_t after;
    int seconds, rest;
  } cases[] = {{69, 10, 0, 5}, {70, 10, 1, 0}, {51, 10, -2, -1}, {80, 1000, 0, 0}};  // from 64 each
  for (auto c : cases) {
    fake_screen f;
    EXPECT_EQ(rsui_k1_step(64, now), 0);
    EXPECT_EQ(rsui_k1_step(c.to, now + c.after), c.seconds) << c.to;
    EXPECT_EQ(rsui_k1_rest(), c.rest) << c.to;
  }
}

TEST(ResampleScreen, TheTailStaysWithinItsRangeAndOnlyInPadMode) {
  fake_screen f;
  EXPECT_EQ(rsui_cc(100, 120), 1);  // 8 steps back
  EXPECT_EQ(settings_resample_tail(), 0);
  rsui_cc(100, 30);
  EXPECT_EQ(settings_resample_tail(), 10);
  settings_set_resample_pad(0);
  EXPECT_EQ(rsui_cc(100, 1), 0);
  shown_resample = 0;
  settings_set_resample_pad(1);
  EXPECT_EQ(rsui_cc(16, 1), 0);
}

TEST(ResampleScreen, ShiftB2SwitchesToPadModeThenTogglesPadFx) {
  fake_screen f;
  settings_set_resample_pad(0);
  settings_set_resample_pfx(1);
  rsui_shift(1);
  EXPECT_EQ(rsui_note(13, 127), 1);
  EXPECT_EQ(settings_resample_pad(), 1);
  EXPECT_EQ(settings_resample_pfx(), 1);
  EXPECT_EQ(rsui_note(13, 0), 1);  // its release too
  rsui_note(13, 127);
  EXPECT_EQ(settings_resample_pfx(), 0);
  rsui_shift(0);
  EXPECT_EQ(rsui_note(14, 127), 1);
  EXPECT_EQ(settings_resample_pad(), 0);
  shown_resample = 0;
  EXPECT_EQ(rsui_note(13, 127), 0);
  EXPECT_EQ(rsui_note(200, 127), 0);
}

TEST(ResampleScreen, TheStockTextsAreRewrittenInPlace) {
  fake_screen f;
  EXPECT_EQ(rsui_title_patch(), 0);
  EXPECT_STREQ(title, "Resample");
  EXPECT_EQ(rsui_title_patch(), 1);  // already patched: not the stock text any more
  rsui_undo_label(1);
  EXPECT_STREQ(label, "Resample\xc2\xa0Pad ");
  rsui_undo_label(0);
  EXPECT_STREQ(label, "Resample Sequence");
  writable = 0;
  rsui_undo_label(1);
  EXPECT_STREQ(label, "Resample Sequence");
  strcpy(title, "Resample Seq");
  EXPECT_EQ(rsui_title_patch(), 2);
}

TEST(ResampleScreen, AWarningWaitsForTheScreenToCloseAndGoesAfterThreeSeconds) {
  fake_screen f;
  rsui_warn("Rendered as one hit (One Shot)");
  rsui_cycle();
  EXPECT_EQ(rsui_warning_shown(), nullptr);
  shown_resample = 0;
  rsui_cycle();
  EXPECT_STREQ(rsui_warning_shown(), "Rendered as one hit (One Shot)");
  now += 2999;
  rsui_cycle();
  EXPECT_NE(rsui_warning_shown(), nullptr);
  now += 1;
  rsui_cycle();
  EXPECT_EQ(rsui_warning_shown(), nullptr);
}

}  // namespace
