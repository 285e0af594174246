// The Song screen additions on the simulated device: SHIFT shows "Clear All" over B2 and SHIFT +
// B2 clears the song in one undo step (not while playing); Quick Add makes a pad tap a song step;
// the rows show the project's global tempo when it is in use and within 20..999.
#include "tests/device/device.h"

namespace {

// the transport is read through the Sequencer
const std::vector<std::string> kReady = {"wait-log songclr: init", kPopupsReady, kScreensFound, kSequencerFound};
// the "Clear All" label over B2 (region 51), in the colour a clearable song gets, else grey
const char kLabelRed[] = "panel-count 106 9 107 28 D31145";
// Same rectangle as the red one and only the colour differs, so the pixel count of each tells
// which label is drawn, and zero for both means no label.
const char kLabelGrey[] = "panel-count 106 9 107 28 777780";

// Takes the first list by value, so kReady stays as it is for the next test; its waits come before
// the test's own steps.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

// SHIFT (note 49) stays down from the empty song through the clear, so one hold sees the label go
// from grey to red. The until steps let the old grey drawing reach zero pixels before the next
// counts are taken.
TEST(SongClear, ShiftB2ClearsTheSongAndUndoBringsItBack) {
  device_run r = run_device(with(kReady, {"go SongScreen", "note 49 127", "mod-page-text Clear All", "flips 2",
                                          kLabelGrey, "song 1 2x2",
                                          "until " + std::string(kLabelGrey) + " ~ panel-count 0 of", "flips 2",
                                          kLabelRed, "note 13 127", "note 13 0", "wait-log songclr: song cleared",
                                          "song", "note 49 0",
                                          "until " + std::string(kLabelGrey) + " ~ panel-count 0 of", "flips 2",
                                          kLabelGrey, kLabelRed, "objects", "undo", "song", "trace", "quit"}));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  std::vector<size_t> counts;  // grey, (until), red, (until), grey, red
  for (size_t at = r.out.find("panel-count "); at != std::string::npos; at = r.out.find("panel-count ", at + 1))
    counts.push_back(at);
  // Must stop the test here: none() indexes counts without a bounds check.
  ASSERT_EQ(counts.size(), 6u) << r.out;
  // The 14 characters include the space after the 0, so only a count of exactly zero matches.
  auto none = [&](size_t i) { return r.out.compare(counts[i], 14, "panel-count 0 ") == 0; };
  EXPECT_FALSE(none(0)) << "the label is grey over an empty song\n" << r.out;
  EXPECT_FALSE(none(2)) << "and red over a song to clear\n" << r.out;
  EXPECT_TRUE(none(4) && none(5)) << "the label is gone once SHIFT is up\n" << r.out;
  // An empty song is listed as the bare word, with no steps after it. Looking for 1x1 2x2 from
  // this point on keeps a listing from before the clear from passing as the undone one.
  size_t cleared = r.out.find("song\n");
  ASSERT_NE(cleared, std::string::npos) << r.out;
  EXPECT_TRUE(contains(r.out, "popup \"Song\" \"Cleared\"")) << r.out;
  EXPECT_NE(r.out.find("song 1x1 2x2\n", cleared), std::string::npos) << "one Undo brings the song back\n" << r.out;
  EXPECT_FALSE(contains(r.out, "note 13 127\n")) << "the stock never saw B2\n" << r.out;
}

TEST(SongClear, NotWhilePlayingNorOnAnotherScreen) {
  // SHIFT is held across the change of screen, so B2 is tried under the same hold first on the
  // main screen, then on the Song screen with the transport running.
  device_run r = run_device(with(kReady, {"song 1 2", "go MainScreen", "note 49 127", "note 13 127", "note 13 0",
                                          "idle", "go SongScreen", "transport 0 1 0 0", "note 13 127", "note 13 0",
                                          "wait-log songclr: playing -- not cleared", "note 49 0", "objects", "song",
                                          "trace", "quit"}));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "popup \"Song\" \"Stop playback first\"")) << r.out;
  // Both steps are still there; a step given without a count is listed as x1.
  EXPECT_TRUE(contains(r.out, "song 1x1 2x1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "note 13 127\n")) << "B2 on the main screen is the stock's\n" << r.out;
}

TEST(SongClear, QuickAddMakesAPadTapASongStep) {
  device_options opt;
  opt.pre = {"printf 'songpads=1\\n' > /media/VAZSD/brakmod.conf"};
  // The script counts pads from 0 and the log from 1: pad 2 is logged as pad 3 and adds sequence
  // 3. Pad 4 under SHIFT would add 5x1 if Quick Add took it.
  device_run r = run_device(with(kReady, {"wait-log settings: loaded", "wait-log trksel_pad: capture installed", "song 1",
                                          "go SongScreen", "pad 2 127", "pad 2 0", "wait-log songclr: Quick Add pad 3",
                                          "idle", "song", "note 49 127", "pad 4 127", "pad 4 0", "note 49 0", "idle",
                                          "song", "quit"}),
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "song 1x1 3x1\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "song 1x1 3x1 5x1\n")) << "SHIFT + pad is the stock's\n" << r.out;
}

TEST(SongClear, RowsShowTheGlobalTempo) {
  // Each value changes the row's text, so a stale row cannot pass: 96 is the sequence's own tempo,
  // 140 replaces it, 1500 is above 999 and falls back to 96, 20 is the lowest still shown, and off
  // gives 96 again.
  device_run r = run_device(with(kReady, {"seq-name 1 Verse", "go SongScreen", "song-tempo seq 1 96", "mod-page-text A01 Verse 96.0 BPM",
                                          "song-tempo global 140", "mod-page-text 140.0 BPM", "song-tempo global 1500",
                                          "mod-page-text 96.0 BPM", "song-tempo global 20", "mod-page-text 20.0 BPM",
                                          "song-tempo global off", "mod-page-text 96.0 BPM", "quit"}));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.log(), "songbpm: Song rows show the global tempo with BPM: GBL")) << r.log();
}
