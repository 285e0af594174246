// Extract in Chop mode: all chops to pads with their notes moved, one undo step; the runs that
// playback, the track limit and the one-chop pad stop; a new track with the pad's FX on it.
#include "tests/device/device.h"

namespace {

// One drum track (or `tracks` of them) whose pad B01 holds 100 clicks.
device_options clicks(int tracks = 1) {
  device_options opt;
  std::string project = "printf 'vaz-project 1\\n";
  for (int t = 0; t < tracks; t++) project += "track drum Kit" + std::to_string(t + 1) + "\\n";
  opt.pre = {project + "' > /data/Song.xpj",
             std::string(SOX_PATH) + " -D -n -r 44100 -c 2 -b 16 /data/Clicks.wav synth 0.005 sine 1000 pad 0 0.02 repeat 99"};
  return opt;
}

// Pad B01 (16) cut in 8 regions on the Sample screen in Chop mode; its notes play chops 0, 3
// and 7, and a point of pad level (518) lies inside the chop 3 note.
std::vector<std::string> in_chop(std::vector<std::string> steps) {
  std::vector<std::string> s = {kScreensFound, kSetterFound, kPopupsReady, "wait-log context: PadBankControls @",
                                "wait-log chop: init", "wait-log extract: init (wrapped)", "project-load /data/Song.xpj",
                                "current-pad 16", "sample-load /data/Clicks.wav", "select-pad 16", "go SampleScreen",
                                "until objects ~ shown SampleScreen", "chop enter", "until chop-state ~ ready=1",
                                "wait-log chop: active=1", "cc 18 36", "until chop-state ~ slices=8 ",
                                "event-add 1 1 chop 52 0 0", "event-add 1 1 chop 52 3 960", "event-add 1 1 chop 52 7 1920",
                                "event-add 1 1 auto 518 52 1000 0.5", "sample-screen slice 0"};
  s.insert(s.end(), steps.begin(), steps.end());
  s.push_back("quit");
  return s;
}

const std::vector<std::string> kTrackPick = {"extract", "mod-page-text to track?", "note 14 127", "note 14 0"};

}  // namespace

TEST(Extract, EightChopsInTrackModeGoToA01ToA08WithTheirNotesInOneStep) {
  std::vector<std::string> steps = kTrackPick;
  steps.insert(steps.end(), {"mod-page-text All pads are empty.", "note 14 127", "note 14 0", "wait-log extract: 8 of 8 chops done",
                             "mod-page-text Extracted to:", "idle", "pad-slices 1 1", "pad-slices 1 4", "pad-slices 1 8", "events 1 1",
                             "undo-name", "undo", "idle", "events 1 1", "pad-slices 1 4"});
  device_run r = run_device(in_chop(steps), clicks());
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_FALSE(contains(r.out, "mod-page-text timeout")) << r.out;
  EXPECT_TRUE(contains(log, "extract: answer Track\n")) << log;
  EXPECT_TRUE(contains(log, "extract: events: 3 notes + 1 points in 1 sequences (0 kept on the target, 0 old events")) << log;
  // 110250 frames in 8 regions: pad A04 plays the fourth
  EXPECT_TRUE(contains(r.out, "pad-slices 1 1 play=0..13781 ")) << r.out;
  EXPECT_TRUE(contains(r.out, "pad-slices 1 4 play=41343..55125 ")) << r.out;
  EXPECT_TRUE(contains(r.out, "pad-slices 1 8 play=96468..110250 ")) << r.out;
  // the notes on A01, A04 and A08 (notes 36, 39, 43) without their variation; the point follows
  EXPECT_TRUE(contains(r.out, "event 0 kind=3 flag=0 velocity=0.8 note=36 play=100 length=240 varkind=15 mask=0x0 tune=0 slice=0"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "note=39 play=100 length=240 varkind=15 mask=0x0")) << r.out;
  EXPECT_TRUE(contains(r.out, "note=43 play=100 length=240 varkind=15 mask=0x0")) << r.out;
  EXPECT_TRUE(contains(r.out, "event 1000 kind=2 flag=0 target=39")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Extract\xc2\xa0" "B01\nto\xc2\xa0" "A01-A08 \"\n")) << r.out;
  // one Undo gives everything back: the notes on B01 with their chops, A04 empty again
  size_t undone = r.out.find("\nundo ");
  ASSERT_NE(undone, std::string::npos) << r.out;
  std::string after = r.out.substr(undone);
  EXPECT_TRUE(contains(after, "note=52 play=100 length=240 varkind=15 mask=0x8000 tune=0 slice=6")) << after;
  EXPECT_FALSE(contains(after, "note=39 ")) << after;
  EXPECT_TRUE(contains(after, "event 1000 kind=2 flag=0 target=52")) << after;
  EXPECT_TRUE(contains(after, "pad-slices 1 4 play=0..0 ")) << after;
}

TEST(Extract, PlaybackStopsTheRun) {
  std::vector<std::string> steps = {"note 82 127", "note 82 0", "until transport ~ running=1"};
  steps.insert(steps.end(), kTrackPick.begin(), kTrackPick.end());
  steps.insert(steps.end(), {"mod-page-text All pads are empty.", "note 14 127", "note 14 0", "mod-page-text Disabled During Playback",
                             "transport 0 0 0 0", "idle", "pad-slices 1 1"});
  device_run r = run_device(in_chop(steps), clicks());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "mod-page-text timeout")) << r.out;
  EXPECT_TRUE(contains(r.log(), "extract: Do It, but the sequence plays -- nothing done\n")) << r.log();
  EXPECT_TRUE(contains(r.out, "pad-slices 1 1 play=0..0 ")) << r.out;
}

TEST(Extract, SixteenTracksStopTheNewTrack) {
  std::vector<std::string> steps = kTrackPick;
  steps.insert(steps.end(), {"mod-page-text All pads are empty.", "note 13 127", "note 13 0", "mod-page-text 16 Tracks Max",
                             "idle", "tracks"});
  device_run r = run_device(in_chop(steps), clicks(16));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "mod-page-text timeout")) << r.out;
  EXPECT_TRUE(contains(r.log(), "extract: new track: source track 1 of 16 -- nothing done\n")) << r.log();
}

TEST(Extract, APadPlayingOneChopShowsOnlyTheNotice) {
  std::vector<std::string> steps = {"sample-screen slice 129", "extract", "mod-page-text This pad plays one chop.", "idle"};
  device_run r = run_device(in_chop(steps), clicks());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "mod-page-text timeout")) << r.out;
  EXPECT_TRUE(contains(r.log(), "extract: pad 16 plays its own chop -- notice 1, nothing done\n")) << r.log();
}

TEST(Extract, OutsideChopModeTheStockExtractRuns) {
  device_run r = run_device(in_chop({"sample-screen chop off", "trace", "extract", "idle", "trace"}), clicks());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "stock-extract chop=0\n")) << r.out;
}

// FX To Track: the chop pads lose the source pad's effect, the new track's program has it once.
// The stand-in's new track has no list in the sequence at once.
TEST(Extract, NewTrackWithFxToTrack) {
  std::vector<std::string> steps = {"insert 1 0 5 17"};
  steps.insert(steps.end(), kTrackPick.begin(), kTrackPick.end());
  steps.insert(steps.end(), {"mod-page-text All pads are empty.", "note 13 127", "note 13 0", "mod-page-text new track.",
                             "note 14 127", "note 14 0", "wait-log extract: To Track:", "idle", "tracks", "outs 2",
                             "pad-slices 2 3", "events 1 1", "events 1 2", "undo-name"});
  device_run r = run_device(in_chop(steps), clicks());
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_FALSE(contains(r.out, "mod-page-text timeout")) << r.out;
  EXPECT_TRUE(contains(log, "extract: FX question: pad 16 slots 0x1, 8 chops\n")) << log;
  EXPECT_TRUE(contains(log, "extract: To Track: 8 chop pads cleared, slots 0x1 on the track\n")) << log;
  EXPECT_TRUE(contains(r.out, "pad-slices 2 3 play=27562..41343 ")) << r.out;
  // the notes go to the new track's list, or stay on the source pad while it has none
  EXPECT_TRUE(contains(r.out, "note=39 play=100 length=240 varkind=15 mask=0x0") ||
              (contains(log, "the new track has no list -- 3 notes stay") &&
               contains(r.out, "note=52 play=100 length=240 varkind=15 mask=0x8000 tune=0 slice=6")))
      << r.out << log;
  EXPECT_TRUE(contains(r.out, "outs 2 program=2,0 fx0=5")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Extract\xc2\xa0" "B01\nto\xc2\xa0T02\xc2\xa0" "A01-A08 \"\n")) << r.out;
}

// Pad mode: a pad pressed while picking moves the start (the press never reaches the stock); only
// the selected chop's note moves, the others stay on the source pad with their chops.
TEST(Extract, PadModeStartsAtThePickedPad) {
  std::vector<std::string> steps = {"extract", "mod-page-text to track?", "note 13 127", "note 13 0", "mod-page-text Chop to A01",
                                    "trace", "pad 3 100", "pad 3 0", "mod-page-text Chop to A04", "trace", "note 14 127",
                                    "note 14 0", "wait-log extract: 1 of 1 chops done", "idle", "pad-slices 1 4", "events 1 1"};
  device_run r = run_device(in_chop(steps), clicks());
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_FALSE(contains(r.out, "mod-page-text timeout")) << r.out;
  EXPECT_TRUE(contains(log, "extract: pick start 3: Chop to A04 / The pad is empty.\n")) << log;
  EXPECT_FALSE(contains(r.out, "\npad 3 100\n")) << "the trace shows no press reaching the stock\n" << r.out;
  EXPECT_TRUE(contains(r.out, "pad-slices 1 4 play=0..13781 ")) << r.out;
  EXPECT_TRUE(contains(r.out, "note=39 play=100 length=240 varkind=15 mask=0x0")) << r.out;
  EXPECT_TRUE(contains(r.out, "note=52 play=100 length=240 varkind=15 mask=0x8000 tune=0 slice=6")) << r.out;
  EXPECT_TRUE(contains(r.out, "note=52 play=100 length=240 varkind=15 mask=0x8000 tune=0 slice=14")) << r.out;
}
