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

// A pad (B01, 16) cut in 8 regions on the Sample screen in Chop mode; its notes play chops 0, 3
// and 7, and a point of pad level (518) lies inside the chop 3 note. `first` runs after the load.
std::vector<std::string> in_chop(std::vector<std::string> steps, int pad = 16, std::vector<std::string> first = {}) {
  const std::string p = std::to_string(pad), note = std::to_string(36 + pad);
  std::vector<std::string> s = {kScreensFound, kSetterFound, kPopupsReady, "wait-log context: PadBankControls @",
                                "wait-log chop: init", "wait-log extract: init (wrapped)", "project-load /data/Song.xpj"};
  s.insert(s.end(), first.begin(), first.end());
  s.insert(s.end(),
           {"current-pad " + p, "sample-load /data/Clicks.wav", "select-pad " + p, "go SampleScreen",
            "until objects ~ shown SampleScreen", "chop enter", "until chop-state ~ ready=1", "wait-log chop: active=1",
            "cc 18 36", "until chop-state ~ slices=8 ", "event-add 1 1 chop " + note + " 0 0",
            "event-add 1 1 chop " + note + " 3 960", "event-add 1 1 chop " + note + " 7 1920",
            "event-add 1 1 auto 518 " + note + " 1000 0.5", "sample-screen slice 0"});
  s.insert(s.end(), steps.begin(), steps.end());
  s.push_back("quit");
  return s;
}

const std::vector<std::string> kTrackPick = {"extract", "mod-page-text to track?", "note 14 127", "note 14 0"};

// The steps before, Extract answered with Track, then the steps after.
std::vector<std::string> track_pick(std::vector<std::string> before, const std::vector<std::string>& after) {
  before.insert(before.end(), kTrackPick.begin(), kTrackPick.end());
  before.insert(before.end(), after.begin(), after.end());
  return before;
}

}  // namespace

TEST(Extract, EightChopsInTrackModeGoToA01ToA08WithTheirNotesInOneStep) {
  std::vector<std::string> steps = track_pick(
      {}, {"mod-page-text All pads are empty.", "note 14 127", "note 14 0", "wait-log extract: 8 of 8 chops done",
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
  std::vector<std::string> steps =
      track_pick({"note 82 127", "note 82 0", "until transport ~ running=1"},
                 {"mod-page-text All pads are empty.", "note 14 127", "note 14 0",
                  "mod-page-text Disabled During Playback", "transport 0 0 0 0", "idle", "pad-slices 1 1"});
  device_run r = run_device(in_chop(steps), clicks());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "mod-page-text timeout")) << r.out;
  EXPECT_TRUE(contains(r.log(), "extract: Do It, but the sequence plays -- nothing done\n")) << r.log();
  EXPECT_TRUE(contains(r.out, "pad-slices 1 1 play=0..0 ")) << r.out;
}

TEST(Extract, SixteenTracksStopTheNewTrack) {
  std::vector<std::string> steps =
      track_pick({}, {"mod-page-text All pads are empty.", "note 13 127", "note 13 0", "mod-page-text 16 Tracks Max",
                      "idle", "tracks", "pad-slices 1 1", "events 1 1"});
  device_run r = run_device(in_chop(steps), clicks(16));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "mod-page-text timeout")) << r.out;
  EXPECT_TRUE(contains(r.log(), "extract: new track: source track 1 of 16 -- nothing done\n")) << r.log();
  // nothing changed: still 16 tracks, A01 empty, the notes on B01 with their chops
  EXPECT_TRUE(contains(r.out, "tracks 16 current ")) << r.out;
  EXPECT_TRUE(contains(r.out, "pad-slices 1 1 play=0..0 ")) << r.out;
  EXPECT_EQ(count_of(r.out, "note=52 play=100 length=240 varkind=15 mask=0x8000"), 3u) << r.out;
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

// FX To Track: the chop pads lose the source pad's effect, the new track's program has it once;
// the notes move to the new track's list (the stock gives a new track empty lists) and leave B01.
TEST(Extract, NewTrackWithFxToTrack) {
  std::vector<std::string> steps =
      track_pick({"insert 1 0 5 17", "new-track-lists on"},
                 {"mod-page-text All pads are empty.", "note 13 127", "note 13 0", "mod-page-text new track.",
                  "note 14 127", "note 14 0", "wait-log extract: To Track:", "idle", "tracks", "outs 2",
                  "chain track 2 3", "pad-slices 2 3", "events 1 1", "events 1 2", "undo-name"});
  device_run r = run_device(in_chop(steps), clicks());
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_FALSE(contains(r.out, "mod-page-text timeout")) << r.out;
  EXPECT_TRUE(contains(log, "extract: FX question: pad 16 slots 0x1, 8 chops\n")) << log;
  EXPECT_TRUE(contains(log, "extract: To Track: 8 chop pads cleared, slots 0x1 on the track\n")) << log;
  EXPECT_TRUE(contains(log, "extract: events: 3 notes + 1 points in 1 sequences (0 kept on the target, 0 old events"))
      << log;
  EXPECT_TRUE(contains(r.out, "pad-slices 2 3 play=27562..41343 ")) << r.out;
  EXPECT_TRUE(contains(r.out, "outs 2 program=2,0 fx0=5")) << r.out;
  size_t chain = r.out.find("\nchain ");
  ASSERT_NE(chain, std::string::npos) << r.out;
  std::string slots = r.out.substr(chain, r.out.find('\n', chain + 1) - chain);
  EXPECT_TRUE(contains(slots + " ", " 0=- ")) << "the chop pad holds no effect\n" << slots;
  EXPECT_TRUE(contains(r.out, "undo-name \"Extract\xc2\xa0" "B01\nto\xc2\xa0T02\xc2\xa0" "A01-A08 \"\n")) << r.out;
  // the source track's list keeps no chop note and no point; the new track's holds them
  size_t src = r.out.find("events 1 1 count="), dst = r.out.find("events 1 2 count=");
  ASSERT_NE(src, std::string::npos) << r.out;
  ASSERT_NE(dst, std::string::npos) << r.out;
  std::string source = r.out.substr(src, dst - src), target = r.out.substr(dst);
  EXPECT_FALSE(contains(source, "note=52 ")) << source;
  EXPECT_FALSE(contains(source, "target=52")) << source;
  EXPECT_TRUE(contains(target, "note=36 play=100 length=240 varkind=15 mask=0x0")) << target;
  EXPECT_TRUE(contains(target, "note=39 play=100 length=240 varkind=15 mask=0x0")) << target;
  EXPECT_TRUE(contains(target, "event 1000 kind=2 flag=0 target=39")) << target;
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

// On the pick the encoder sets the Mute Grp (the pads get it) and K3's row, turned back, Events
// No: pads and slices are made, every note stays on B01. The pads light while the pick is open.
TEST(Extract, ThePickSetsTheMuteGroupAndEventsNo) {
  std::vector<std::string> steps =
      track_pick({}, {"mod-page-text All pads are empty.", "cc 100 1", "cc 18 127", "cc 100 127",
                      "mod-page-text Events|No", "idle", "until audio 1 ; lights ~ light 0 7f 3b 00\n", "note 14 127",
                      "note 14 0", "wait-log extract: 8 of 8 chops done", "idle", "audio 2", "lights",
                      "pad-param 0 1097", "pad-param 7 1097", "pad-param 16 1097", "pad-slices 1 8", "events 1 1"});
  device_run r = run_device(in_chop(steps), clicks());
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_FALSE(contains(r.out, "mod-page-text timeout")) << r.out;
  EXPECT_TRUE(contains(log, "extract:   mute grp 0 -> 1\n")) << log;
  EXPECT_TRUE(contains(r.out, "pad-param 0 1097 0.031250")) << r.out;
  EXPECT_TRUE(contains(r.out, "pad-param 7 1097 0.031250")) << r.out;
  EXPECT_TRUE(contains(r.out, "pad-param 16 1097 0.000000")) << "the source pad keeps its group\n" << r.out;
  EXPECT_TRUE(contains(r.out, "pad-slices 1 8 play=96468..110250 ")) << r.out;
  EXPECT_FALSE(contains(log, "extract: events:")) << log;
  EXPECT_EQ(count_of(r.out, "note=52 play=100 length=240 varkind=15 mask=0x8000"), 3u) << r.out;
  // while picking, bank A: the target range A01-A08 orange, the rest dark; released after
  size_t pick = r.out.find("light 0 7f 3b 00\n"), after = r.out.find("lights end", pick);
  ASSERT_NE(after, std::string::npos) << r.out;
  std::string during = r.out.substr(pick, after - pick), later = r.out.substr(after);
  EXPECT_TRUE(contains(during, "light 7 7f 3b 00\n")) << during;
  EXPECT_TRUE(contains(during, "light 8 00 00 00\n")) << during;
  EXPECT_FALSE(contains(later, " 7f 3b 00\n")) << "released at the answer\n" << later;
}

// Track mode over used pads with the source pad in the range: Replace removes the old notes and
// points of the overwritten pads A02 and A03, keeps the source pad's own plain note, and fills
// the source pad A05 last, with chop 4.
TEST(Extract, ReplaceOverUsedPadsFillsTheSourcePadLast) {
  const std::vector<std::string> used = {"pad-load 1 2 /data/Clicks.wav",     "pad-load 1 3 /data/Clicks.wav",
                                         "event-add 1 1 note 37 480",         "event-add 1 1 note 38 600",
                                         "event-add 1 1 auto 518 37 500 0.5", "event-add 1 1 note 40 2400",
                                         "event-add 1 1 chop 40 4 1440"};
  std::vector<std::string> steps =
      track_pick({}, {"mod-page-text All pads are empty.", "pad 0 100", "pad 0 0",
                      "mod-page-text The source pad is in it.", "mod-page-text Replace", "note 14 127", "note 14 0",
                      "wait-log extract: 8 of 8 chops done", "idle", "pad-slices 1 5", "pad-slices 1 2", "events 1 1"});
  device_run r = run_device(in_chop(steps, 4, used), clicks());
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_FALSE(contains(r.out, "mod-page-text timeout")) << r.out;
  EXPECT_TRUE(contains(log, "extract: pick start 0: 8 chops to A01-A08 / The source pad is in it.\n")) << log;
  EXPECT_TRUE(contains(
      log,
      "extract: events: S01: 4 notes + 1 points moved, 0 kept on the target, 3 old events of overwritten pads gone\n"))
      << log;
  EXPECT_TRUE(in_order(log, {"-> pad 3 own", "-> pad 5 own", "-> pad 7 own", "-> pad 4 own"}))
      << "the source pad last\n"
      << log;
  EXPECT_TRUE(contains(r.out, "pad-slices 1 5 play=55125..68906 ")) << r.out;
  EXPECT_TRUE(contains(r.out, "pad-slices 1 2 play=13781..27562 ")) << r.out;
  EXPECT_FALSE(contains(r.out, "note=37 ")) << r.out;
  EXPECT_FALSE(contains(r.out, "note=38 ")) << r.out;
  EXPECT_FALSE(contains(r.out, "target=37")) << r.out;
  EXPECT_TRUE(contains(r.out, "event 2400 kind=3 flag=0 velocity=0.8 note=40 ")) << "the plain note stays\n" << r.out;
  EXPECT_TRUE(contains(r.out, "event 1440 kind=3 flag=0 velocity=0.8 note=40 play=100 length=240 varkind=15 mask=0x0"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "event 960 kind=3 flag=0 velocity=0.8 note=39 ")) << r.out;
  EXPECT_TRUE(contains(r.out, "event 1000 kind=2 flag=0 target=39")) << r.out;
}

// A pad whose layer has no region gets no slice (the stock would write through it); the others do.
TEST(Extract, APadWithoutARegionGetsNoSlice) {
  std::vector<std::string> steps = track_pick(
      {"layer-region 1 3 none"},
      {"mod-page-text All pads are empty.", "note 14 127", "note 14 0", "wait-log extract: 7 of 8 chops done",
       "mod-page-text Extracted to:", "idle", "layer-region 1 3 back", "pad-slices 1 4", "events 1 1"});
  device_run r = run_device(in_chop(steps), clicks());
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_FALSE(contains(r.out, "mod-page-text timeout")) << r.out;
  EXPECT_TRUE(contains(log, "extract:   pad 2: no layer region -- no slice\n")) << log;
  EXPECT_TRUE(contains(r.out, "pad-slices 1 4 play=41343..55125 ")) << r.out;
  EXPECT_TRUE(contains(r.out, "note=39 play=100 length=240 varkind=15 mask=0x0")) << r.out;
}

// An event edit that makes no command: the pads are made, the notes stay on B01, and the popup
// asks for Undo in place of "Extracted to:".
TEST(Extract, AFailedEventEditAsksForUndo) {
  std::vector<std::string> steps =
      track_pick({"edit-fail 1"}, {"mod-page-text All pads are empty.", "note 14 127", "note 14 0",
                                   "wait-log extract: 8 of 8 chops done", "mod-page-text Events Failed: Press Undo",
                                   "idle", "objects", "pad-slices 1 1", "events 1 1"});
  device_run r = run_device(in_chop(steps), clicks());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "mod-page-text timeout")) << r.out;
  EXPECT_TRUE(contains(r.log(), " -- COMMAND FAILED\n")) << r.log();
  EXPECT_FALSE(contains(r.out, "popup \"Extracted to:\"")) << r.out;
  EXPECT_TRUE(contains(r.out, "pad-slices 1 1 play=0..13781 ")) << r.out;
  EXPECT_EQ(count_of(r.out, "note=52 play=100 length=240 varkind=15 mask=0x8000"), 3u) << r.out;
}
