// Track automate on the simulated device: the AUTOMATE question over the Track View selection,
// a volume ramp on three tracks as one Undo step, one LP Filter on a free submix for two tracks
// routed there in one Undo step and put back when its filter cannot load, and full inserts
// leading to Pad Mix.
#include "tests/device/device.h"

namespace {

const char kReady[] = "wait-log context: 32 of 32 stock screens found";
const char kEditor[] = "wait-log context: StepEditController";
// Pad Mix loads effects only through the parameter writer, which the locator finds last.
const char kProject[] = "printf 'vaz-project 1\\ntrack drum T1\\ntrack drum T2\\ntrack drum T3\\n' > /data/three.xpj";
// SHIFT+SEQ opens the Track View.
const std::vector<std::string> kOpen = {"note 49 127", "note 7 127", "note 7 0", "note 49 0",
                                        "wait-log stepscr: shown band", kStepModelReady};
// The grid is back over Step Edit (the step screen's buttons act again) once a popup went.
const char kGridBack[] = "mod-page-text TRK  S01";
const std::vector<std::string> kB3 = {"note 14 127", "note 14 0", "idle"};
// Track View's selection of `count` tracks from track `first` (0-based) over bar 1: the encoder
// with SHIFT moves the cursor's track, its push anchors the selection, a turn moves its end by a
// quarter. SHIFT+B2 then asks AUTOMATE over it.
std::vector<std::string> select(int first, int count) {
  const std::vector<std::string> next_track = {"note 49 127", "cc 100 1", "note 49 0"};
  std::vector<std::string> steps;
  for (int t = 0; t < first; t++) steps.insert(steps.end(), next_track.begin(), next_track.end());
  steps.insert(steps.end(), {"note 111 127", "note 111 0"});
  for (int t = 1; t < count; t++) steps.insert(steps.end(), next_track.begin(), next_track.end());
  for (int q = 1; q < 4; q++) steps.push_back("cc 100 1");
  return steps;
}
const std::vector<std::string> kAutomate = {"note 49 127", "note 13 127", "note 13 0", "note 49 0"};
// The knobs jump to where they are turned; K3 half way picks the LP Filter.
const std::vector<std::string> kLpFilter = {"mod-takeover 2 2", "cc 18 64", "mod-page-text LP Filter"};

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::vector<std::string> script(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all = joined(parts);
  all.push_back("quit");
  return all;
}

// Submixes 1 and 2 hold effects; T01 and T02 take an LP Filter and B3 asks where it goes.
std::vector<std::string> lp_filter_on_two_tracks() {
  return joined(
      {{kReady, kEditor, kSetterFound, "project-load /data/three.xpj", "insert -1 0 12", "insert -2 0 12", "idle"},
       kOpen,
       select(0, 2),
       kAutomate,
       {"mod-page-text AUTOMATE|T01 T02  1.1.1-2.1.1"},
       kLpFilter,
       kB3});
}

device_options options() {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  opt.pre = {kProject};
  return opt;
}

// The volume points of `events 1 T` answers, as event_lines shows them.
size_t volume_points(const std::string& events) { return count_of(events, " auto 7/257@"); }

}  // namespace

// SHIFT+B2's job over three tracks and bar 1 asks; B3 writes a ramp on each, one Undo takes all
// three back.
TEST(TrackAutomate, VolumeOverThreeTracksIsOneUndoStep) {
  device_run r = run_device(
      script({{kReady, kEditor, kSetterFound, "project-load /data/three.xpj"},
              kOpen,
              select(0, 3),
              kAutomate,
              {"mod-page-text AUTOMATE|T01 T02 T03  1.1.1-2.1.1", "mod-page-text Do It!"},
              kB3,
              {"wait-log stepscr: track automate Volume mask 0007",
               "mod-page-text Automate Volume|S01/T01+2 1.1.1 to 2.1.1", "events 1 1", "events 1 2", "events 1 3",
               "undo-name", "undo", "events 1 1", "events 1 2", "events 1 3"}}),
      options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::string lines = event_lines(r.out);
  std::vector<std::string> lists;
  for (size_t at = 0, next; (next = lines.find('\n', at)) != std::string::npos; at = next + 1)
    lists.push_back(lines.substr(at, next - at));
  ASSERT_EQ(lists.size(), 6u) << lines;
  for (int t = 0; t < 3; t++) {
    EXPECT_GT(volume_points(lists[size_t(t)]), 2u) << "a ramp on T" << t + 1 << ": " << lists[size_t(t)];
    EXPECT_EQ(volume_points(lists[size_t(t + 3)]), 0u) << "undone: " << lists[size_t(t + 3)];
  }
  EXPECT_TRUE(contains(r.out, "undo-name \"Automate\xC2\xA0Volume\nS01/T01+2")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo 0 1\n")) << "one step\n" << r.out;
  EXPECT_TRUE(contains(r.log(), "stepscr: track automate Volume mask 0007 ticks 0..3840 100%..0% Linear: 3 tracks\n"))
      << r.log();
}

// An LP Filter on two tracks on the first output asks where; with Submixes 1 and 2 holding
// effects, B3 takes Submix 3: both tracks go there, it gets the one filter with its ramp, and
// one Undo puts the routes and the insert back.
TEST(TrackAutomate, LpFilterOnTwoTracksGoesToSubmix3InOneUndoStep) {
  device_run r = run_device(
      script(
          {lp_filter_on_two_tracks(),
           {"mod-page-text LP FILTER ON 2 TRACKS|Track FX: 2 new inserts.|Submix 3: 1 insert.|Submix 3"},
           kB3,
           {"wait-log stepscr: track automate LP Filter mask 0003",
            "mod-page-text Automate LP Filter|Submix 3 Insert 4 added", "outs 1", "outs 2", "outs 3", "chain submix 3",
            "chain track 1", "undo-name", "undo", "idle", "outs 1", "outs 2", "chain submix 3"}}),
      options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_EQ(count_of(r.out, "outs 1 program=1,2"), 1u) << "T1 to Submix 3\n" << r.out;
  EXPECT_EQ(count_of(r.out, "outs 2 program=1,2"), 1u) << r.out;
  EXPECT_TRUE(contains(r.out, "outs 3 program=2,0")) << "T3 stays\n" << r.out;
  EXPECT_TRUE(contains(r.out, "chain submix 3 on=1 count=4 0=- 1=- 2=- 3=45'ALpf'\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "chain track 1 on=1 count=4 0=- 1=- 2=- 3=-\n")) << "no track insert\n" << r.out;
  EXPECT_TRUE(contains(r.out,
                       "undo-name \"Automate\xC2\xA0LP\xC2\xA0"
                       "Filter\nS01/T01+1"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "undo 0 1\n")) << r.out;
  EXPECT_EQ(count_of(r.out, "outs 1 program=2,0"), 1u) << "back on the first output\n" << r.out;
  EXPECT_EQ(count_of(r.out, "outs 2 program=2,0"), 1u) << r.out;
  EXPECT_TRUE(contains(r.out, "chain submix 3 on=1 count=4 0=- 1=- 2=- 3=-\n")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "stepscr: automate Submix 3 LP Filter added in slot 4\n")) << log;
  EXPECT_TRUE(contains(log, "stepscr: track automate LP Filter mask 0003 ticks 0..3840 100%..0% Linear: 1 tracks\n"))
      << log;
}

// A track whose four slots hold effects cannot take the filter: TRACK INSERTS FULL, and its
// B3 opens Pad Mix on that track.
TEST(TrackAutomate, FullInsertsOpenPadMixOnTheTrack) {
  device_run r = run_device(script({{kReady, kEditor, kSetterFound, "project-load /data/three.xpj", "insert 2 0 12",
                                     "insert 2 1 13", "insert 2 2 14", "insert 2 3 15", "idle"},
                                    kOpen,
                                    select(1, 1),
                                    kAutomate,
                                    {"mod-page-text AUTOMATE|T02  1.1.1-2.1.1"},
                                    kLpFilter,
                                    {"mod-page-text T02 inserts full"},
                                    kB3,
                                    {"mod-page-text TRACK INSERTS FULL|Free an insert slot of T02|Mixer"},
                                    kB3,
                                    {"mod-page-text Pad FX, Track", "track", "undo-name"}}),
                            options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "track current=2 ")) << "Pad Mix on T02\n" << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"\"\n")) << "nothing written\n" << r.out;
  EXPECT_TRUE(contains(r.log(), "stepscr: track automate LP Filter: T02 inserts full -- nothing\n")) << r.log();
}

// Track FX puts an LP Filter on each track; Log is written as Linear for a filter. Remove All
// then takes every target's lanes of the tracks, the volume's too, as one step.
TEST(TrackAutomate, TrackFxWritesLinearAndRemoveAllTakesEveryTarget) {
  const std::vector<std::string> shift_b2 = {"note 49 127", "note 13 127", "note 13 0", "note 49 0", "idle"};
  device_run r = run_device(
      script({{kReady, kEditor, kSetterFound, "project-load /data/three.xpj", "event-add 1 1 typed 2 7 257 960 0.5"},
              kOpen,
              select(0, 2),
              kAutomate,
              {"mod-page-text AUTOMATE|T01 T02  1.1.1-2.1.1"},
              kLpFilter,
              {"note 49 127", "cc 18 64", "mod-page-text Curve: Log", "note 49 0"},
              kB3,
              {"mod-page-text Track FX: 2 new inserts."},
              {"note 13 127", "note 13 0", "idle"},
              {"wait-log stepscr: track automate LP Filter mask 0003", "mod-page-text Automate LP Filter|T01 +1 added",
               "popup off", kGridBack, "chain track 1", "chain track 2", "events 1 1"},
              kAutomate,
              {"mod-page-text AUTOMATE|T01 T02  1.1.1-2.1.1|Replace"},
              shift_b2,
              {"wait-log stepscr: track automate remove all", "mod-page-text Remove All|S01/T01+1", "events 1 1",
               "events 1 2", "undo-name"}}),
      options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "chain track 1 on=1 count=4 0=- 1=- 2=- 3=45'ALpf'\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "chain track 2 on=1 count=4 0=- 1=- 2=- 3=45'ALpf'\n")) << r.out;
  std::string lines = event_lines(r.out);
  EXPECT_TRUE(contains(lines, " auto 36876/257@0=1 ")) << "the filter's lane from its default\n" << lines;
  size_t last = lines.rfind("events 1 1:");
  ASSERT_NE(last, std::string::npos) << lines;
  EXPECT_FALSE(contains(lines.substr(last), " auto ")) << "every lane gone\n" << lines;
  EXPECT_TRUE(contains(r.out,
                       "undo-name \"Remove\xC2\xA0"
                       "All"))
      << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "stepscr: track automate LP Filter mask 0003 ticks 0..3840 100%..0% Linear: 2 tracks\n"))
      << log;
  EXPECT_TRUE(contains(log, " points on 2 tracks\n")) << log;
}

// Two tracks on Submix 3, which holds its own LP Filter: Do It! ramps the filter on the submix's
// bus track without a question; B2 then removes those points.
TEST(TrackAutomate, TracksOnASubmixWithItsFilterRampItAndRemoveTakesItBack) {
  device_run r = run_device(
      script({{kReady, kEditor, kSetterFound, "project-load /data/three.xpj", "track-route 1 1 2", "track-route 2 1 2",
               "insert -3 0 45", "idle"},
              kOpen,
              select(0, 2),
              kAutomate,
              {"mod-page-text AUTOMATE|T01 T02  1.1.1-2.1.1"},
              kLpFilter,
              kB3,
              {"wait-log stepscr: track automate LP Filter mask 0003",
               "mod-page-text Automate LP Filter|S01/T01+1 1.1.1 to 2.1.1", "popup off", kGridBack, "bus-tracks",
               "chain submix 3"},
              kAutomate,
              {"mod-page-text AUTOMATE|Remove|Replace", "note 13 127", "note 13 0", "idle", "wait-log stepscr: track automate remove LP Filter",
               "mod-page-text Remove LP Filter|S01/T01+1 1.1.1 to 2.1.1", "bus-tracks", "undo-name"}}),
      options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "chain submix 3 on=1 count=4 0=45'ALpf' 1=- 2=- 3=-\n")) << "no second filter\n" << r.out;
  EXPECT_TRUE(contains(r.out, "bus-track 3 \"Submix 3\" colour=ff6d17 mute=0 events=1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "bus-track 3 \"Submix 3\" colour=ff6d17 mute=0 events=0\n")) << "removed\n" << r.out;
  EXPECT_TRUE(contains(r.out,
                       "undo-name \"Remove\xC2\xA0LP\xC2\xA0"
                       "Filter"))
      << r.out;
  std::string log = r.log();
  EXPECT_FALSE(contains(log, "-- asked")) << log;
  EXPECT_TRUE(contains(log, "stepscr: track automate LP Filter mask 0003 ticks 0..3840 100%..0% Linear: 1 tracks\n"))
      << log;
  EXPECT_TRUE(contains(log, " points on 1 tracks\n")) << log;
}

// A filter the submix cannot load after the tracks went there: the Outs come back, nothing is on
// the submix, and the user reads Not Done.
TEST(TrackAutomate, AFailedSubmixFilterPutsTheOutsBack) {
  device_run r = run_device(
      script(
          {lp_filter_on_two_tracks(),
           {"mod-page-text LP FILTER ON 2 TRACKS|Submix 3", "slot-fail 1"},
           kB3,
           {"wait-log stepscr: track automate LP Filter mask 0003", "mod-page-text Automate|Not Done", "outs 1",
            "outs 2", "chain submix 3"}}),
      options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "outs 1 program=2,0")) << "back on the first output\n" << r.out;
  EXPECT_TRUE(contains(r.out, "outs 2 program=2,0")) << r.out;
  EXPECT_TRUE(contains(r.out, "chain submix 3 on=1 count=4 0=- 1=- 2=- 3=-\n")) << r.out;
  std::string log = r.log();
  size_t failed = log.find("stepscr: track automate LP Filter: FAILED in the group (one Undo puts it back)\n");
  size_t summary = log.find("stepscr: track automate LP Filter mask 0003 ticks 0..3840 100%..0% Linear: 0 tracks\n");
  ASSERT_NE(summary, std::string::npos) << log;
  EXPECT_LT(failed, summary) << log;
}
