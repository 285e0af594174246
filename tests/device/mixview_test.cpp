// The Pad Mix's Ch. Mixer on the simulated device: the strip's meter drawn from a tone on a pad,
// B3 muting the track as one undo step, the stock meter held while the view shows.
#include <cmath>

#include "tests/device/device.h"
#include "tests/device/sox_reference.h"

namespace {

const char kKnobFxFound[] = "wait-log context: AC50KnobFxInserts @";

// The meter row of a linear value, as the views draw it.
int meter_y(double v) { return v <= 0 ? 171 : v >= 1.99526 ? 72 : 171 - int(std::sqrt(v / 1.99526) * 99 + 0.5); }

device_run run(const std::vector<std::string>& more) {
  const std::string tone = test_dir() + "/tone.wav";
  if (!make_tone(tone, 60)) return {};
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum A\\n' > /data/p.xpj",
             "printf 'mixeropens=1\\n' > /media/VAZSD/brakmod.conf"};
  std::vector<std::string> script = {kScreensFound, kSetterFound, kKnobFxFound, "wait-log settings: loaded",
                                     "project-load /data/p.xpj", "pad-load 1 1 " + tone, "pad 0 127", "idle",
                                     "audio 12", "note 1 127", "note 1 0", "mod-page-text Ch. Mixer"};
  script.insert(script.end(), more.begin(), more.end());
  script.push_back("quit");
  return run_device(script, opt);
}

}  // namespace

// A 1 kHz tone at half scale on A01, the track at unity: the track strip's left meter column
// (input, T01, master: T01 starts at x 141) shows the bar from y(0.5) down to the trough's end.
// Leaving the view releases the meter.
TEST(Mixview, MeterFollowsTheTone) {
  double peak = 0.5 * 32767 / 32768 * volume_gain(kUnity) / kMainVolume;
  int rows = 171 - meter_y(peak) + 1;
  char until[128];
  snprintf(until, sizeof until, "until audio 4 ; panel-count 156 72 5 100 ffffff ~ panel-count %d of", rows * 5);
  device_run r = run({"until strip track 1 ~ users=1", until, "strip track 1", "note 1 127", "note 1 0",
                      "until strip track 1 ~ users=0"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.log(), "mixmeter: view 1: 3 strips")) << r.log();
  EXPECT_TRUE(contains(r.log(), "mixmeter: 3 meters released")) << r.log();
}

// B3 mutes the focused track (T01, the current one) as one step "Mute T01": the codec goes
// quiet (its voice fades and ends); after Undo the pad sounds again.
TEST(Mixview, B3MutesAsOneStep) {
  device_run r = run({"until strip track 1 ~ users=1", "mod-page-text selected=T01", "note 14 127", "note 14 0", "until undo-name ~ Mute", "audio 40",
                      "voices", "undo", "pad 0 0", "pad 0 127", "idle", "audio 40", "voices"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Mute\xC2\xA0T01 \"")) << r.out;
  size_t first = r.out.find("voices active="), second = r.out.find("voices active=", first + 1);
  ASSERT_NE(second, std::string::npos) << r.out;
  auto peak_at = [&](size_t at) { return atof(r.out.c_str() + r.out.find("peak=", at) + 5); };
  EXPECT_EQ(peak_at(first), 0.0) << r.out;
  EXPECT_GT(peak_at(second), 0.1) << r.out;
  EXPECT_TRUE(contains(r.log(), "mixmeter: track 1 mute on")) << r.log();
}

// ERASE + B3 on pad A05 on the Pad Mixer asks about its mute automation in Seq A01; "Do It!"
// takes the point out as one stock step, and Undo brings it back.
TEST(Mixview, EraseAPadsMuteAutomation) {
  device_run r = run({"event-add 1 1 auto 526 40 0 1", "event-add 1 1 auto 518 40 10 1", "note 13 127", "note 13 0",
                      "pad 4 127", "pad 4 0", "mod-page-text selected=A05", "note 9 127", "note 14 127", "note 14 0",
                      "note 9 0", "mod-page-text ERASE PAD AUTOMATION|Pad A05/Seq A01|Mute", "note 14 127", "note 14 0",
                      "wait-log mixmeter: erase strip 3/4 param 526: 1 events", "idle", "events 1 1", "undo",
                      "events 1 1"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  size_t first = r.out.find("events 1 1 count="), second = r.out.find("events 1 1 count=", first + 1);
  ASSERT_NE(second, std::string::npos) << r.out;
  EXPECT_EQ(r.out.compare(first, 19, "events 1 1 count=2 "), 0) << r.out.substr(first, 40);  // the kick and the level point
  EXPECT_EQ(r.out.compare(second, 19, "events 1 1 count=3 "), 0) << r.out.substr(second, 40);
}

// A controller learned as "Track Volume 3": a burst moves track 3's level live, and 500 ms after
// the last message the gesture is one undo step "Volume T03"; Undo puts the level back.
TEST(Mixview, MidiTrackVolumeIsOneStep) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum A\\ntrack drum B\\ntrack drum C\\n' > /data/p.xpj",
             "printf 'cc 1 7 cmd 45\\n' > /media/VAZSD/brakmod-midi.txt"};
  device_run r = run_device({kScreensFound, kSetterFound, kKnobFxFound, "project-load /data/p.xpj", "mod-takeover 2 2", "midi-in 1 b0 07 40", "midi-in 1 b0 07 60",
                             "midi-in 1 b0 07 7f", "wait-log mixmeter: MIDI gesture: 1 strip(s) in one undo step",
                             "idle", "level 3", "undo-name", "undo", "level 3", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Volume\xC2\xA0T03 \"")) << r.out;
  size_t first = r.out.find("level 3 "), second = r.out.find("level 3 ", first + 1);
  ASSERT_NE(second, std::string::npos) << r.out;
  EXPECT_EQ(r.out.compare(first, 25, "level 3 position=1.0000 g"), 0) << r.out.substr(first, 40);
  EXPECT_EQ(r.out.compare(second, 25, "level 3 position=0.7079 g"), 0) << r.out.substr(second, 40);
}
