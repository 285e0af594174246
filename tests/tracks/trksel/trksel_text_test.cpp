// The pick texts and light colours: labels, cuts, Song rows, default names, bank words and views.
#include <gtest/gtest.h>

#include <string>

#include "tracks/trksel/trksel.h"

TEST(PickLabel, SequenceTrackAndPad) {
  struct {
    int sequence, track, count, pad;
    const char* want;
  } cases[] = {
      {2, 0, 4, 20, "S03 T01 B05"},   {0, 4, 4, 3, "S01 T05+ A04"},  {-1, -1, 4, 127, "H16"},
      {0, -1, 4, 0, "S01 A01"},       {127, 15, 16, 16, "S128 T16 B01"},
  };
  for (const auto& c : cases) {
    char out[24];
    trksel_label_text(out, sizeof out, c.sequence, c.track, c.count, c.pad);
    EXPECT_STREQ(out, c.want);
  }
}

// Measured: a cut whose wide characters still overflow loses more of them, so ".." stays in the
// box; a cut that fits as estimated stays as it is.
TEST(PickLabel, ACutThatStillOverflowsIsShortenedUntilItFits) {
  auto width = [](const char* t, void*) {
    float w = 0;
    for (; *t; t++) w += *t == 'W' ? 3 : 1;
    return w;
  };
  char out[64];
  // 40 units in 20 characters, room for 20 units: the estimate keeps 8, "WWWWWWWW.." measures 26
  ASSERT_EQ(trksel_fit_measured("WWWWWWWWWWiiiiiiiiii", width, nullptr, 14, 0.7f, out, sizeof out), 1);
  EXPECT_STREQ(out, "WWWWWW..");
  const std::string forty(40, 'x');
  ASSERT_EQ(trksel_fit_measured(forty.c_str(), width, nullptr, 14, 0.7f, out, sizeof out), 1);
  EXPECT_EQ(std::string(out), std::string(18, 'x') + "..");
  EXPECT_EQ(trksel_fit_measured("WWW", width, nullptr, 14, 0.7f, out, sizeof out), 0);
}

TEST(PickLabel, ALongNameIsCutToTheCharactersThatFit) {
  const std::string forty = "The quick brown fox jumps over a lazy do";  // 40 characters
  char out[128];
  // room for 20 at the minimum scale: 18 characters and ".."
  ASSERT_EQ(trksel_fit_cut(forty.c_str(), 400, 140, 0.7f, out, sizeof out), 1);
  EXPECT_STREQ(out, "The quick brown fo..");
  // the stock passing no minimum scale means 0.7; a blank before the cut goes
  ASSERT_EQ(trksel_fit_cut(forty.c_str(), 400, 126, 0, out, sizeof out), 1);
  EXPECT_STREQ(out, "The quick brown..");
  EXPECT_EQ(trksel_fit_cut(forty.c_str(), 400, 300, 0.7f, out, sizeof out), 0);  // fits
  EXPECT_EQ(trksel_fit_cut("", 0, 10, 0.7f, out, sizeof out), 0);
  // characters, not bytes: five two-byte letters in room for four keep two
  ASSERT_EQ(trksel_fit_cut("\xc3\xa4\xc3\xb6\xc3\xbc\xc3\xa4\xc3\xb6", 50, 28, 0.7f, out, sizeof out), 1);
  EXPECT_STREQ(out, "\xc3\xa4\xc3\xb6..");
  // never more than 124 bytes of text
  std::string wide(300, 'x');
  ASSERT_EQ(trksel_fit_cut(wide.c_str(), 3000, 2000, 1, out, sizeof out), 1);
  EXPECT_EQ(std::string(out), std::string(124, 'x') + "..");
}

TEST(PickNames, SongRowsDefaultsAndLoads) {
  EXPECT_EQ(trksel_song_code_index("B01"), 16);
  EXPECT_EQ(trksel_song_code_index("A1"), 0);
  for (const char* bad : {"B00", "b01", "B001", "B0x", "", "12"}) EXPECT_EQ(trksel_song_code_index(bad), -1) << bad;
  EXPECT_TRUE(trksel_song_shows_name(16, "B01", "Verse"));
  EXPECT_FALSE(trksel_song_shows_name(16, "B01", "Sequence 17"));
  EXPECT_FALSE(trksel_song_shows_name(16, "B01", "Seq B01"));
  EXPECT_FALSE(trksel_song_shows_name(16, "B01", ""));
  EXPECT_TRUE(trksel_load_keeps_name(1, "Chorus"));
  for (const char* stock : {"Sequence 02", "Seq A02", "(unused)", ""}) EXPECT_FALSE(trksel_load_keeps_name(1, stock)) << stock;
  EXPECT_FALSE(trksel_load_keeps_name(416, "Chorus"));
  char name[24];
  EXPECT_TRUE(trksel_copy_name(4, "Sequence 01", name));
  EXPECT_STREQ(name, "Sequence 05");
  EXPECT_TRUE(trksel_copy_name(4, "Seq A01", name));
  EXPECT_FALSE(trksel_copy_name(4, "Sequence 05", name));
  EXPECT_FALSE(trksel_copy_name(4, "Verse", name));
  EXPECT_FALSE(trksel_copy_name(4, "Sequence 1", name));
  trksel_grid_name("Sequence 05", name);
  EXPECT_STREQ(name, "S05");
  trksel_grid_name("", name);
  EXPECT_STREQ(name, "-");
}

TEST(PickLights, UsedBanksAndTheBankView) {
  EXPECT_EQ(trksel_chop_banks(40), 0x07);  // A-C
  EXPECT_EQ(trksel_chop_banks(16), 0x01);
  EXPECT_EQ(trksel_chop_banks(0), 0x00);
  auto every_33rd = [](int i, void*) { return i % 33 == 0 ? 1 : 0; };
  EXPECT_EQ(trksel_group_banks(200, every_33rd, nullptr), 0x55);  // 0 33 66 99; 132 and 165 lie past 128
  EXPECT_EQ(trksel_banks_word(8, 1), -1);
  uint32_t c[16];
  EXPECT_EQ(trksel_bank_view(-1, c), 0);
  ASSERT_EQ(trksel_bank_view(trksel_banks_word(1, trksel_chop_banks(40)), c), 1);
  EXPECT_EQ(c[0], 0xff0000u);
  EXPECT_EQ(c[1], 0xffffffu);  // the current bank
  EXPECT_EQ(c[2], 0xff0000u);
  EXPECT_EQ(c[3], 0x1a0000u);
  EXPECT_EQ(c[8], 0u);
  trksel_seq_view v{1, 20, 17, 18, [](int i, void*) { return i == 19 ? 1 : 0; }, nullptr, 0x00ff00, 0x101010};
  trksel_seq_colours(v, c);
  EXPECT_EQ(c[0], 0u);
  EXPECT_EQ(c[1], 0x00ff00u);
  EXPECT_EQ(c[2], 0xff0000u);
  EXPECT_EQ(c[3], 0x101010u);
  EXPECT_EQ(c[4], 0u);  // beyond the sequences
}
