// Automation ramps on the device: the points a ramp writes into a sequence, its anchor, a flat
// lane removed stopped and playing, each edit one Undo step with its live value, and a tone
// played through a volume ramp on the running transport.
#include "tests/device/sox_reference.h"

namespace {

const char kReady[] = "wait-log context: PadBankControls";
// The lane's end point (sequence 1 is 4 bars long) with a volume of 0.5, as a loaded project
// may hold it.
const char kEndPoint[] = "event-add 1 1 typed 2 7 257 15360 0.5";

// The answers to the nth command of that word, up to the next line that is not one of its lines.
std::string answer(const std::string& out, const std::string& head, int nth) {
  size_t at = 0;
  for (int i = 0; i <= nth; i++) {
    at = out.find(head, i ? at + 1 : 0);
    if (at == std::string::npos) return "";
  }
  return out.substr(at, out.find('\n', at) - at);
}

// The events answers of a run, one string each.
std::vector<std::string> event_answers(const std::string& out) {
  std::vector<std::string> all;
  for (size_t at = out.find("events 1 1 count="); at != std::string::npos; at = out.find("events 1 1 count=", at + 1))
    all.push_back(out.substr(at, out.find("events end", at) - at));
  return all;
}

}  // namespace

// A ramp of the volume from 100 % to 0 over ticks 0..480 writes points at 0, 120, 240, 360 and
// 479, no anchor, the back point at 480 and the end point at the sequence's end; the level is the
// lane's end value, set at once; one Undo takes the points and the value back.
TEST(Automate, RampFrom0To480IsOneUndoStepWithItsLiveValue) {
  device_run r = run_device({kReady, kEndPoint, "mod-ramp 1 0 0 480 100 0", "events 1 1", "undo-name", "level 1",
                             "undo", "events 1 1", "level 1", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "mod-ramp 7\n")) << r.out;
  EXPECT_EQ(event_lines(r.out),
            "events 1 1: note 36@0 auto 7/257@0=0.5 auto 7/257@120=0.375 auto 7/257@240=0.25 auto 7/257@360=0.125 "
            "auto 7/257@479 auto 7/257@480=0.5 auto 7/257@15360=0.5 swing 0\n"
            "events 1 1: note 36@0 auto 7/257@15360=0.5 swing 0\n");
  EXPECT_EQ(count_of(r.out, "flag=1"), 0u) << "a ramp from 0 adds no anchor";
  EXPECT_TRUE(contains(r.out, "undo-name \"Automate\xC2\xA0Volume \"\nlevel 1 position=0.5000")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo 0 1\n")) << "the ramp and its value were one step\n" << r.out;
  EXPECT_EQ(answer(r.out, "level 1 ", 1), "level 1 position=0.7079 gain=1.0000");
  EXPECT_TRUE(contains(r.log(), "automate: note 0x101 param 7 ticks 0..480/15360 100%..0% level 0.5000 (end) back "
                                "0.5000 curve 1: add 7 remove 1 cmd 0x"))
      << r.log();
}

// The first ramp after tick 0 adds the anchor at 0, a second one on the lane none, and a ramp
// from 0 replaces it.
TEST(Automate, AnchorAtTick0ComesWithTheFirstRampOnly) {
  device_run r = run_device({kReady, "mod-ramp 1 0 960 1080 100 0", "events 1 1", "mod-ramp 1 0 1920 2040 50 50",
                             "events 1 1", "mod-ramp 1 0 0 240 100 100", "events 1 1", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::string> lists = event_answers(r.out);
  ASSERT_EQ(lists.size(), 3u) << r.out;
  const char kAnchor[] = "event 0 kind=2 flag=1 target=257";
  EXPECT_EQ(count_of(lists[0], kAnchor), 1u) << lists[0];
  EXPECT_TRUE(contains(lists[0], "value=0.707946 param=7")) << "the anchor holds the lane's return value";
  EXPECT_EQ(count_of(lists[1], "flag=1"), 1u) << lists[1];
  EXPECT_EQ(count_of(lists[2], "flag=1"), 0u) << lists[2];
  EXPECT_TRUE(contains(lists[2], "event 0 kind=2 flag=0 target=257")) << lists[2];
}

// A ramp, then the lane played to 0.1 on the running transport; removing its only varying part
// leaves points that all equal the rest value, so the whole lane goes and the volume is the rest
// value again: stopped as part of the one Undo step, playing as a live value that Undo leaves.
TEST(Automate, FlatLaneGoesWholeStoppedAndPlaying) {
  for (bool playing : {false, true}) {
    std::vector<std::string> script = {kReady, kEndPoint, "mod-ramp 1 0 960 1080 100 20", "transport 1079 1 0 0",
                                       "audio 1", "level 1"};
    if (!playing) script.push_back("transport 1079 0 0 0");
    for (const char* line : {"mod-ramp remove 1 0 960 1081", "events 1 1", "level 1", "undo-name", "undo", "events 1 1",
                             "level 1", "quit"})
      script.push_back(line);
    device_run r = run_device(script);
    ASSERT_EQ(r.status, 0) << r.out;
    const char* how = playing ? "playing" : "stopped";
    EXPECT_EQ(answer(r.out, "level 1 ", 0), "level 1 position=0.1000 gain=0.0200") << how << ": the lane played";
    EXPECT_TRUE(contains(r.out, "mod-ramp 4\n")) << how << "\n" << r.out;
    EXPECT_EQ(event_lines(r.out),
              "events 1 1: note 36@0 swing 0\n"
              "events 1 1: note 36@0 auto 7/257@960=0.5 auto 7/257@1079=0.1 auto 7/257@1080=0.5 auto 7/257@15360=0.5 "
              "swing 0\n")
        << how;
    EXPECT_EQ(answer(r.out, "level 1 ", 1), "level 1 position=0.5000 gain=0.4988") << how << ": the rest value";
    // stopped, the edit and the value make a group of that name; playing, the edit is one command
    EXPECT_TRUE(contains(r.out, playing ? "undo-name \"\"" : "undo-name \"Remove\xC2\xA0" "Automation \""))
        << how << "\n" << r.out;
    EXPECT_EQ(answer(r.out, "level 1 ", 2),
              playing ? "level 1 position=0.5000 gain=0.4988" : "level 1 position=0.1000 gain=0.0200")
        << how << ": Undo";
    EXPECT_TRUE(contains(r.log(), std::string("automate: remove note 0x101 param 0x7 ticks 960..1081/15360: 4 points "
                                              "(flat lane: all), rest 0.5000 (end), set ") + (playing ? "2" : "1")))
        << how << "\n" << r.log();
  }
}

// On the running transport every lane of the current sequence plays: the volume, a pad's level
// and an insert effect's parameter; a sequence without lanes leaves the values as they are.
TEST(Automate, LanesPlayOnTheRunningTransportAndASequenceWithoutThemLeavesTheValues) {
  device_run r = run_device({kReady, "insert 1 0 12", "event-add 1 1 typed 2 7 257 0 0.5",
                             "event-add 1 1 auto 518 36 0 0.3", "event-add 1 1 typed 2 24577 257 0 0.25",
                             "transport 0 1 0 0", "audio 1", "level 1", "level 1 1", "fx-param track 1 0 1",
                             "transport 0 0 0 0", "sequence 2", "fx-param track 1 0 1 0.75", "param 0 518 0.6",
                             "transport 0 1 0 0", "audio 2", "level 1", "level 1 1", "fx-param track 1 0 1", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(answer(r.out, "level 1 position", 0), "level 1 position=0.5000 gain=0.4988");
  EXPECT_EQ(answer(r.out, "level 1 1 ", 0), "level 1 1 position=0.3000 gain=0.1796");
  EXPECT_TRUE(contains(r.out, "fx-param track 1 0 1 0.250000\n")) << r.out;
  EXPECT_EQ(answer(r.out, "level 1 position", 1), "level 1 position=0.5000 gain=0.4988");
  EXPECT_EQ(answer(r.out, "level 1 1 ", 1), "level 1 1 position=0.6000 gain=0.7183");
  EXPECT_EQ(count_of(r.out, "fx-param track 1 0 1 0.750000\n"), 2u) << "set by hand, then kept\n" << r.out;
}

// A sox tone on pad A01, played while the transport runs through a volume ramp from 100 % to 25 %
// over ticks 0..960: the codec gets, sample by sample, sox's rendering of the tone at the ramp's
// values, each period at the value of the lane's last point at its playhead (within one 24-bit
// step of full scale).
TEST(Automate, ToneFollowsAVolumeRampSampleBySample) {
  const std::string dir = test_dir(), tone = dir + "/tone.wav";
  ASSERT_TRUE(make_tone(tone, 1));
  const int periods = 180;
  device_run r = run_device({kReady, "pad-load 1 1 " + tone, "mod-ramp 1 0 0 960 100 25", "transport 0 1 0 0",
                             "pad 0 127", "until voices ~ notes=1 ", "audio " + std::to_string(periods), "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_TRUE(contains(r.out, "pad-load 0\nmod-ramp 11\n")) << r.out;

  // the lane's points as the ramp's rule makes them: every 120 ticks, the last at 959, back at 960
  const float level = float(kUnity), s = level, e = level * 25 / 100;
  std::vector<std::pair<int64_t, double>> points;
  for (int i = 0; i <= 8; i++) points.emplace_back(i < 8 ? 120 * i : 959, s + (e - s) * (float(i) / 8));
  points.emplace_back(960, level);
  std::vector<double> gains;
  for (int k = 0; k < periods; k++) {
    double v = points.front().second;
    for (auto [at, value] : points)
      if (at <= int64_t(k * kTicksPerPeriod)) v = value;
    gains.push_back(volume_gain(v));
  }
  std::vector<float> want = sox_reference(dir, tone, gains);
  ASSERT_EQ(want.size(), size_t(periods * kPeriod));
  EXPECT_TRUE(codec_matches(r, want));
  EXPECT_GT(want[100], 0.2f) << "the tone plays at full level first";
}
