// Sample Select's quick settings: SHIFT+K1 picks the filter by thirds, SHIFT+K2 the pad choice.
#include "sample/sspads.h"

#include <gtest/gtest.h>

#include "core/settings.h"

TEST(Sspads, ShiftK1PicksTheFilterAndShiftK2WhatPadsPlay) {
  struct {
    int controller, value, filter, own;
  } cases[] = {{16, 42, 0, -1}, {16, 43, 1, -1}, {16, 85, 1, -1}, {16, 86, 2, -1}, {16, 0, 0, -1},
               {17, 64, -1, 1}, {17, 63, -1, 0}, {17, 127, -1, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(sspads_cc(c.controller, c.value, 1, 1, 0), 1) << c.controller << " " << c.value;
    if (c.filter >= 0) {
      EXPECT_EQ(settings_ss_filter(), c.filter) << c.value;
    }
    if (c.own >= 0) {
      EXPECT_EQ(settings_ss_own(), c.own) << c.value;
    }
  }
}

TEST(Sspads, NothingWithoutShiftOrTheBrowserAndK1WaitsForTheDialog) {
  sspads_cc(16, 0, 1, 1, 0);
  EXPECT_EQ(sspads_cc(16, 100, 0, 1, 0), 0);  // no SHIFT
  EXPECT_EQ(sspads_cc(16, 100, 1, 0, 0), 0);  // browser not shown alone
  EXPECT_EQ(sspads_cc(16, 100, 1, 1, 1), 0);  // the library's dialog is open
  EXPECT_EQ(sspads_cc(18, 100, 1, 1, 0), 0);  // K3
  EXPECT_EQ(settings_ss_filter(), 0);
  EXPECT_EQ(sspads_cc(17, 100, 1, 1, 1), 1);  // K2 does not wait for the dialog
}
