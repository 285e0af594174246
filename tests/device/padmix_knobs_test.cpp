// Pad Mix's strip knobs on the simulated device: K1's volume and the gain the voices get, the
// takeover the tracks share, K3's output route and SHIFT+K3's MIDI channel.
#include "tests/device/device.h"

namespace {

const char kScreens[] = "wait-log context: 32 of 32 stock screens found";

// Drum tracks of those names ("" a track without a name).
std::string tracks_file(const std::vector<std::string>& names) {
  std::string text = "vaz-project 1\\n";
  for (const std::string& n : names) text += "track drum " + n + "\\n";
  return "printf '" + text + "' > /data/p.xpj";
}

// PAD FX opens Pad Mix on the Pad level; B1 goes on to the Track level.
const std::vector<std::string> kOnTrack = {"note 1 127", "note 1 0", "idle", "note 12 127", "note 12 0",
                                           "mod-page-text Pad FX, Track"};

device_run run(const std::vector<std::string>& names, std::vector<std::string> setup,
               const std::vector<std::string>& steps) {
  device_options opt;
  opt.pre = {tracks_file(names)};
  opt.env = {"BRAKMOD_DEBUG=1"};
  // the knobs pick a value up as they pass it; a test lets each turn's job run before the next,
  // as turns arriving meanwhile merge into one
  setup.insert(setup.begin(), {kScreens, kSetterFound, kKnobFxFound, "project-load /data/p.xpj", "track 1",
                               "mod-takeover 0 0"});
  setup.insert(setup.end(), kOnTrack.begin(), kOnTrack.end());
  setup.insert(setup.end(), steps.begin(), steps.end());
  setup.push_back("quit");
  return run_device(setup, opt);
}

}  // namespace

// K1 picks the volume up, then the strip shows what the voices get: +6.0 at the top, +0.0 near
// the unity position.
TEST(PadmixKnobs, VolumeShowsTheGainTheVoicesGet) {
  device_run r = run({"A"}, {}, {"cc 16 80", "idle", "cc 16 127", "idle", "mod-page-text +6.0", "outs 1 volume",
                                 "cc 16 90", "idle", "mod-page-text +0.0", "outs 1 volume"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "outs 1 program=2,0 volume=1.000000 gain=1.995262\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "outs 1 program=2,0 volume=0.708661 gain=1.0020")) << r.out;
}

// The tracks share K1's takeover: once the knob took track 1's volume, track 2 standing at the
// value written last follows the next turn at once, with no pickup.
TEST(PadmixKnobs, TheNextTrackTakesTheKnobAsItStands) {
  device_run r = run({"A", "B"}, {"program-param 2 7 0.787402 live"},
                     {"cc 16 80", "idle", "cc 16 100", "idle", "outs 1 volume", "note 1 127", "idle", "pad 1 100",
                      "pad 1 0", "idle", "note 1 0", "mod-page-text T02 B", "cc 16 110", "idle", "outs 2 volume"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "outs 1 program=2,0 volume=0.787402")) << r.out;
  EXPECT_TRUE(contains(r.out, "outs 2 program=2,0 volume=0.866142")) << r.out;
}

// A strip whose volume stands outside 0..1 is left alone, whatever K1 does, even where the knob
// jumps to its value.
TEST(PadmixKnobs, AVolumeOutsideTheRangeIsNotWritten) {
  device_run r = run({"A"}, {"program-param 1 7 1.5 live", "mod-takeover 2 2"},
                     {"cc 16 120", "idle", "cc 16 0", "idle", "cc 16 64", "idle", "outs 1 volume"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "outs 1 program=2,0 volume=1.500000")) << r.out;
}

// K3 moves the track's Out over the routes, and the strip shows the new one.
TEST(PadmixKnobs, K3ChangesTheRouteTheStripShows) {
  device_run r = run({"A"}, {}, {"mod-page-text Master", "cc 18 0", "idle", "mod-page-text Sub 1", "outs 1"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "outs 1 program=1,0")) << r.out;
  EXPECT_TRUE(contains(r.log(), "padmix: Track output := (1,0) bitmap 3")) << r.log();
}

// SHIFT+K3 on the Track level picks the MIDI channel: "Ch 3" shows, the side file keeps it and
// the track's pads then play on channel 3.
TEST(PadmixKnobs, ShiftK3SetsTheTracksMidiChannel) {
  device_run r = run({"A"}, {}, {"note 49 127", "mod-page-text Glob.", "cc 18 30", "idle", "mod-page-text Ch 3",
                                 "note 49 0", "idle", "mod-sidecar", "midi-pads 1", "lights", "pad 0 100",
                                 "lights", "pad 0 0"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "midich.A=3")) << r.out;
  EXPECT_TRUE(contains(r.out, "midi-pads 1 3/1 3/1 3/1")) << r.out;
  EXPECT_TRUE(contains(r.out, "lights port-1: 92 24 64\n")) << "a pad plays on channel 3: " << r.out;
}

// A track without a name has nowhere to keep a channel: SHIFT+K3 changes nothing.
TEST(PadmixKnobs, ShiftK3OnATrackWithoutANameChangesNothing) {
  device_run r = run({""}, {}, {"midi-pads 1", "note 49 127", "cc 18 30", "cc 18 60", "idle", "note 49 0", "idle",
                                "mod-sidecar", "midi-pads 1"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_FALSE(contains(r.out, "midich.")) << r.out;
  size_t first = r.out.find("midi-pads 1 "), second = r.out.find("midi-pads 1 ", first + 1);
  ASSERT_NE(second, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(first, r.out.find('\n', first) - first),
            r.out.substr(second, r.out.find('\n', second) - second));
  EXPECT_FALSE(contains(r.log(), "padmix: MIDI channel of")) << r.log();
}
