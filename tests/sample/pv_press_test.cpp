// The pad preview's press times and swallowed pads.
#include <gtest/gtest.h>

#include "sample/pv.h"

TEST(PvPress, APressIsTakenOnceWithin999Ms) {
  pv_note_press(20, 1001);
  EXPECT_EQ(pv_take_press(20, 2000), 1);  // 999 ms old
  EXPECT_EQ(pv_take_press(20, 2000), 0);  // cleared by the use
  pv_note_press(20, 1001);
  EXPECT_EQ(pv_take_press(20, 2001), 0);  // 1,000 ms old
  pv_note_press(5, 0);  // a press at time 0 is still stored
  EXPECT_EQ(pv_take_press(5, 10), 1);
  pv_note_press(127, 0xfffffff0u);  // across the 32-bit wrap
  EXPECT_EQ(pv_take_press(127, 0x10), 1);
  EXPECT_EQ(pv_take_press(128, 0), 0);
}

TEST(PvPress, ASwallowedPadKeepsItsEventsUntilTheRelease) {
  EXPECT_EQ(pv_swallowed(3, 0), 0);
  pv_swallow(3);
  EXPECT_EQ(pv_swallowed(3, 0), 1);  // pressure
  EXPECT_EQ(pv_swallowed(4, 1), 0);
  EXPECT_EQ(pv_swallowed(3, 1), 1);  // the release, which clears it
  EXPECT_EQ(pv_swallowed(3, 0), 0);
}
