// Key roots: what a stored value reports, the turns of the root and key knobs, the key a knob
// value writes on a tuned pad, the label's texts and the rootget line.
#include "sample/keys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(KeysRoot, StoredValuesReportTheirRoot) {
  struct Case {
    int stored, default_root, root;
  } cases[] = {{0, 60, 60}, {0, -1, -1}, {1, 60, -1}, {2, 60, 1}, {61, -1, 60}, {128, 60, 127}, {129, 60, -1}, {-1, 60, -1}};
  for (const Case& c : cases) EXPECT_EQ(keys_root_of(c.stored, c.default_root), c.root) << c.stored;
}

TEST(KeysRoot, TurnsStepThroughOffAndJumpToC3) {
  struct Case {
    int base, step, next;
  } cases[] = {
      {0, 1, 1},     {1, 1, 61},    {0, 5, 61},  {2, -1, 1},   {1, -1, 0},  {0, -1, -1},  // Off, C3 and back
      {61, 3, 64},   {127, 5, 128}, {128, 1, -1}, {3, -10, 0}, {61, 0, -1}, {-1, 4, -1},  // clamps, no change
  };
  for (const Case& c : cases) EXPECT_EQ(keys_root_turn(c.base, c.step), c.next) << c.base << " " << c.step;
}

TEST(KeysKey, KnobValuesFollowThePadsTuning) {
  // C major stored (pitch 3 from A), heard on a pad tuned +2: D major, value 3
  EXPECT_EQ(keys_key_value(1, 3, 1, 2), 3);
  EXPECT_EQ(keys_key_value(1, 0, 2, 0), 22);  // A minor
  EXPECT_EQ(keys_key_value(1, 11, 1, -1), 8);  // G# major down one: G
  EXPECT_EQ(keys_key_value(0, 3, 1, 0), 0);
  EXPECT_EQ(keys_key_value(1, 12, 1, 0), 0);
  EXPECT_EQ(keys_key_turn(24, 1), -1);
  EXPECT_EQ(keys_key_turn(0, -1), -1);
  EXPECT_EQ(keys_key_turn(12, 1), 13);
}

TEST(KeysKey, DMinorOnAPadTunedUpTwoIsStoredAsCMinor) {
  int heard, mode, stored;
  ASSERT_TRUE(keys_key_of_value(15, 2, &heard, &mode, &stored));  // D min
  EXPECT_EQ(heard, 5);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(stored, 3);  // C
  ASSERT_TRUE(keys_key_of_value(1, -1, &heard, &mode, &stored));  // C maj heard, pad tuned down one
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(stored, 4);  // C#
  EXPECT_FALSE(keys_key_of_value(0, 0, &heard, &mode, &stored));
}

TEST(KeysLabel, Texts) {
  char t[16];
  struct Case {
    int stored, default_root;
    const char* text;
  } roots[] = {{0, 60, "(C3)"}, {0, -1, "(Off)"}, {1, 60, "Off"}, {62, 60, "C#3"}, {2, 60, "C#-2"}, {128, 60, "G8"}};
  for (const Case& c : roots) {
    keys_root_text(c.stored, c.default_root, t, sizeof t);
    EXPECT_STREQ(t, c.text) << c.stored;
  }
  keys_key_text(15, t, sizeof t);
  EXPECT_STREQ(t, "D min");
  keys_key_text(1, t, sizeof t);
  EXPECT_STREQ(t, "C maj");
  keys_key_text(0, t, sizeof t);
  EXPECT_STREQ(t, "Off");
  EXPECT_EQ(keys_encoder_step(1), 1);
  EXPECT_EQ(keys_encoder_step(127), -1);
  EXPECT_EQ(keys_encoder_step(64), -64);
  // a default value redraws when the default root changes
  EXPECT_NE(keys_redraw_key(0, 0, -1, 60), keys_redraw_key(0, 0, -1, -1));
  EXPECT_NE(keys_redraw_key(61, 3, 0, 60), keys_redraw_key(61, 3, 1, 60));
}

TEST(KeysLog, TheRootgetLineStopsBeforeItsEnd) {
  char line[400];
  keys_roots_line(line, sizeof line, 61, 0, 2, [](int pad) { return pad == 1 ? 61 : 0; });
  EXPECT_STREQ(line, "keys: rootget cur 61 | 0:0 1:61 2:0");
  keys_roots_line(line, sizeof line, 0, 0, 500, [](int) { return 128; });
  std::string s = line;
  EXPECT_LT(s.size(), 400u);
  EXPECT_GE(s.size(), 388u);
  EXPECT_EQ(s.find(" 128:"), std::string::npos);
}

}  // namespace
