// The Pad Mix's mixer views on the simulated device: the strip's meter drawn from a tone on a
// pad, the controls that change strips as undo steps, the stock meter held while the view shows,
// the strip automation erase and MIDI mix control.
#include <cmath>

#include "tests/device/device.h"
#include "tests/device/sox_reference.h"
#include "tests/frame_check.h"

namespace {

// The meter row of a linear value, as the views draw it.
int meter_y(double v) { return v <= 0 ? 171 : v >= 1.99526 ? 72 : 171 - int(std::sqrt(v / 1.99526) * 99 + 0.5); }

// The Ch. Mixer open on a project of those lines, a 1 kHz tone sounding on T01's A01.
device_run run(const std::vector<std::string>& more, const std::string& project = "track drum A\\n",
               const std::vector<std::string>& env = {}) {
  const std::string tone = test_dir() + "/tone.wav";
  if (!make_tone(tone, 60)) return {};
  device_options opt;
  opt.env = env;
  opt.pre = {"printf 'vaz-project 1\\n" + project + "' > /data/p.xpj",
             "printf 'mixeropens=1\\n' > /media/VAZSD/brakmod.conf"};
  std::vector<std::string> script = {kScreensFound, kSetterFound, kKnobFxFound, "wait-log settings: loaded",
                                     "project-load /data/p.xpj", "pad-load 1 1 " + tone, "pad 0 127", "idle",
                                     "audio 12", "note 1 127", "note 1 0", "mod-page-text Ch. Mixer"};
  script.insert(script.end(), more.begin(), more.end());
  script.push_back("quit");
  return run_device(script, opt);
}

// The answer of the nth (from 0) command whose answer begins with head, to its line's end.
std::string answer(const std::string& out, const std::string& head, int nth = 0) {
  size_t at = out.find(head);
  for (; nth > 0 && at != std::string::npos; nth--) at = out.find(head, at + 1);
  return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
}
std::string last_answer(const std::string& out, const std::string& head) {
  size_t at = out.rfind(head);
  return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
}

const std::vector<std::string> kShiftB3 = {"note 49 127", "note 14 127", "note 14 0", "note 49 0"};
// B2 brings the Pad Mixer up on the UI thread: a pad pressed before it selects nothing there.
const char kPadMixer[] = "mod-page-text screen=Pad Mixer";
const std::vector<std::string> kShiftB2 = {"note 49 127", "note 13 127", "note 13 0", "note 49 0"};

// The panel below the stock's top line, from a frame the script saved.
frame_image panel_part(const device_run& r, const std::string& file) {
  frame_image panel = frame_read(r.keep + "/tmp/" + file);
  if (panel.w != 320 || panel.h != 240) {
    ADD_FAILURE() << "no frame " << file << "\n" << r.out;
    return {};
  }
  return frame_crop(panel.px.data(), panel.w, {0, 9, 320, 231});
}

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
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
// takes the point out as one stock step "Erase Automation", and Undo brings it back.
TEST(Mixview, EraseAPadsMuteAutomation) {
  device_run r = run({"event-add 1 1 auto 526 40 0 1", "event-add 1 1 auto 518 40 10 1", "note 13 127", "note 13 0", kPadMixer,
                      "pad 4 127", "pad 4 0", "mod-page-text selected=A05", "note 9 127", "note 14 127", "note 14 0",
                      "note 9 0", "mod-page-text ERASE PAD AUTOMATION|Pad A05/Seq A01|Mute", "note 14 127", "note 14 0",
                      "wait-log mixmeter: erase strip 3/4 param 526: 1 events", "idle", "events 1 1", "undo-name",
                      "undo", "events 1 1"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Erase Automation\"\n")) << r.out;
  size_t first = r.out.find("events 1 1 count="), second = r.out.find("events 1 1 count=", first + 1);
  ASSERT_NE(second, std::string::npos) << r.out;
  EXPECT_EQ(r.out.compare(first, 19, "events 1 1 count=2 "), 0) << r.out.substr(first, 40);  // the kick and the level point
  EXPECT_EQ(r.out.compare(second, 19, "events 1 1 count=3 "), 0) << r.out.substr(second, 40);
}

// The project of three drum tracks with a controller learned as "Track Volume 3", soft takeover
// off: the steps, then quit.
device_run midi_run(const std::vector<std::string>& more) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum A\\ntrack drum B\\ntrack drum C\\n' > /data/p.xpj",
             "printf 'cc 1 7 cmd 45\\n' > /media/VAZSD/brakmod-midi.txt"};
  std::vector<std::string> script = {kScreensFound, kSetterFound, kKnobFxFound, "project-load /data/p.xpj",
                                     "mod-takeover 2 2"};
  script.insert(script.end(), more.begin(), more.end());
  script.push_back("quit");
  return run_device(script, opt);
}

// A burst moves track 3's level live, and 500 ms after the last message the gesture is one undo
// step "Volume T03"; Undo puts the level back.
TEST(Mixview, MidiTrackVolumeIsOneStep) {
  device_run r = midi_run({"midi-in 1 b0 07 40", "midi-in 1 b0 07 60", "midi-in 1 b0 07 7f",
                           "wait-log mixmeter: MIDI gesture: 1 strip(s) in one undo step", "idle", "level 3",
                           "undo-name", "undo", "level 3"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Volume\xC2\xA0T03 \"")) << r.out;
  EXPECT_EQ(answer(r.out, "level 3 ", 0).substr(0, 25), "level 3 position=1.0000 g") << r.out;
  EXPECT_EQ(answer(r.out, "level 3 ", 1).substr(0, 25), "level 3 position=0.7079 g") << r.out;
}

// Undo while the gesture still runs makes the gesture its step first and takes that back: the
// level is where it was, and the one step waits in the redo tail. (Should the 500 ms pass first
// on a busy machine, the gesture closed by itself, with the same outcome.)
TEST(Mixview, UndoInsideAMidiGestureClosesItFirst) {
  device_run r = midi_run({"midi-in 1 b0 07 7f", "until level 3 ~ position=1.0000", "undo", "level 3", "redo",
                           "level 3"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_EQ(answer(r.out, "level 3 ", 1).substr(0, 25), "level 3 position=0.7079 g") << r.out;
  EXPECT_EQ(answer(r.out, "level 3 ", 2).substr(0, 25), "level 3 position=1.0000 g") << r.out;
  int done = -1, tail = -1;
  ASSERT_EQ(sscanf(answer(r.out, "undo ").c_str(), "undo %d %d", &done, &tail), 2) << r.out;
  EXPECT_EQ(tail, 1) << r.out;
  EXPECT_EQ(count_of(r.log(), "mixmeter: MIDI gesture: 1 strip(s) in one undo step\n"), 1u) << r.log();
}

// With REC armed each value is a plain undoable edit and the gesture's end says so.
TEST(Mixview, MidiWithRecArmedMakesPlainEdits) {
  device_run r = midi_run({"rec-arm on", "midi-in 1 b0 07 40",
                           "wait-log mixmeter: MIDI gesture of 1 strip(s): REC armed, no undo step", "idle", "level 3",
                           "undo-name", "undo", "level 3"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_EQ(answer(r.out, "level 3 ", 0).substr(0, 25), "level 3 position=0.5039 g") << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"\"\n")) << "no group of its own: " << r.out;
  EXPECT_EQ(answer(r.out, "level 3 ", 1).substr(0, 25), "level 3 position=0.7079 g") << r.out;
  EXPECT_FALSE(contains(r.log(), "mixmeter: MIDI gesture: ")) << r.log();
}

// SHIFT+ENCODER PUSH clears the tone's held meter; K1, the encoder in volume mode and the FADER
// set the focused track's volume, K2 its pan and K3 its Out (to Submix 1, the first of a track's
// outs), which brings Submix 1 into the list.
TEST(Mixview, MeterResetKnobsFaderAndEncoder) {
  device_run r = run({"mod-takeover 2 2", "until strip track 1 ~ users=1", "mod-page-text selected=T01",
                      "until audio 2 ; strip track 1 ~ hold=0.5000,0.5000", "note 49 127", "note 111 127",
                      "note 111 0", "note 49 0", "until strip track 1 ~ hold=0.0000,0.0000", "cc 16 100",
                      "until level 1 ~ position=0.7874", "note 111 127", "note 111 0", "cc 100 3",
                      "until level 1 ~ position=0.8174", "note 111 127", "note 111 0", "cc 20 127",
                      "until level 1 ~ position=1.0000", "cc 17 0", "until strip track 1 ~ pan=0.000 ", "cc 18 0",
                      "until strip track 1 ~ route=1,0", "wait-log mixmeter: view 1: 4 strips",
                      "mod-page-text selected=T01"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.log(), "mixmeter: track 1 output := (1,0) bitmap 3\n")) << r.log();
}

// On the Ch. Mixer of T01 (routed to Submix 1) and T02: SHIFT+B3 solos T01 (T02 goes silent)
// and back; on Submix 1 (the strip before the master) it solos what reaches the submix, B3 mutes
// it, SHIFT+B2 clears both, and the "submute" word mutes it again, now in a Mute Grp; each a step.
TEST(Mixview, SolosMutesAndClears) {
  device_run r =
      run(join({{"until strip track 1 ~ users=1", "mod-page-text selected=T01"},
                kShiftB3,
                {"until audio 1 ; strip track 2 ~ silent=1", "undo-name"},
                kShiftB3,
                {"until audio 1 ; strip track 2 ~ silent=0", "undo-name", "cc 100 1", "cc 100 1", "cc 100 1", "cc 100 1",
                 "mod-page-text selected=Mst", "cc 100 127", "mod-page-text selected=Sub1"},
                kShiftB3,
                {"until strip track 1 ~ solo=1", "undo-name", "note 14 127", "note 14 0",
                 "until strip submix 1 ~ mute=1", "undo-name"},
                kShiftB2,
                {"until strip submix 1 ~ mute=0", "strip track 1", "undo-name", "mod-sidecar submixgrp 1 3", "put /tmp/brakmod.cmd submute 1",
                 "until strip submix 1 ~ mute=1", "undo-name", "undo", "strip submix 1"}}),
          "track drum A\\nroute 1 0 3 0 1 1\\ntrack drum B\\ncurrent 0\\n", {"BRAKMOD_SYNTH=1"});  // the word's file
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::vector<std::string> names;
  for (int i = 0; !answer(r.out, "undo-name ", i).empty(); i++) names.push_back(answer(r.out, "undo-name ", i));
  const std::vector<std::string> want = {"undo-name \"Solo\xC2\xA0T01 \"",   "undo-name \"Unsolo\xC2\xA0T01 \"",
                                         "undo-name \"Solo Submix 1\"",        "undo-name \"Mute\xC2\xA0Submix\xC2\xA0" "1 \"",
                                         "undo-name \"Clear\xC2\xA0Mutes/Solos \"", "undo-name \"Mute\xC2\xA0Submix\xC2\xA0" "1 \""};
  EXPECT_EQ(names, want) << r.out;
  EXPECT_TRUE(contains(last_answer(r.out, "strip track mute="), " solo=0 ")) << "cleared: " << r.out;
  EXPECT_TRUE(contains(last_answer(r.out, "strip submix mute="), "mute=0 ")) << "undone: " << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "mixmeter: Solo Submix 1: 1 targets, 1 writes in one group\n")) << log;
  EXPECT_TRUE(contains(log, "mixmeter: Clear M/S (view 1): 2 writes in one group\n")) << log;
  EXPECT_TRUE(contains(log, "mixmeter: submix 1 mute on\n")) << "B3, no Mute Grp: " << log;
  EXPECT_TRUE(contains(log, "mixmeter: submix 1 mute on with Mute Grp 3\n")) << "the word, in Mute Grp 3: " << log;
}

// On the Pad Mixer B3 mutes the focused pad as a step; ERASE + B3 with "All" on erases every
// automation point of the pad in the sequence as "Erase Automation".
TEST(Mixview, PadMuteAndEraseAllOfAPad) {
  device_run r = run({"event-add 1 1 auto 526 40 0 1", "event-add 1 1 auto 518 40 10 1", "note 13 127", "note 13 0", kPadMixer,
                      "pad 4 127", "pad 4 0", "mod-page-text selected=A05", "note 14 127", "note 14 0",
                      "until strip track 1 5 ~ mute=1", "undo-name", "note 9 127", "note 14 127", "note 14 0", "note 9 0",
                      "mod-page-text ERASE PAD AUTOMATION|Pad A05/Seq A01|Mute", "note 13 127", "note 13 0",
                      "mod-page-text ALL automation of this pad", "note 14 127", "note 14 0",
                      "wait-log mixmeter: erase strip 3/4 param 526 (All): 2 events", "idle", "events 1 1",
                      "undo-name"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_EQ(answer(r.out, "undo-name ", 0), "undo-name \"Mute\xC2\xA0" "A05 \"") << r.out;
  EXPECT_EQ(answer(r.out, "undo-name ", 1), "undo-name \"Erase Automation\"") << r.out;
  EXPECT_EQ(answer(r.out, "events 1 1 count=").substr(0, 19), "events 1 1 count=1 ") << r.out;  // the kick alone
}

// A sequence change while the erase question is open closes it: nothing is erased.
TEST(Mixview, SequenceChangeClosesTheEraseQuestion) {
  device_run r = run({"event-add 1 1 auto 526 40 0 1", "note 13 127", "note 13 0", kPadMixer, "pad 4 127", "pad 4 0",
                      "mod-page-text selected=A05", "note 9 127", "note 14 127", "note 14 0", "note 9 0",
                      "mod-page-text ERASE PAD AUTOMATION|Pad A05/Seq A01", "sequence 2",
                      "wait-log dialog: \"ERASE PAD AUTOMATION\" closed by a screen change", "sequence 1",
                      "mod-page-text selected=A05", "idle", "events 1 1"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_EQ(answer(r.out, "events 1 1 count=").substr(0, 19), "events 1 1 count=2 ") << r.out;
  EXPECT_FALSE(contains(r.log(), "mixmeter: erase strip")) << r.log();
}

// The Ch. Mixer (input, T01 routed to Submix 1, Submix 1, master) with its meters at rest and
// T01 focused, then the Pad Mixer of T01 with A05 selected.
TEST(MixviewFrame, ChMixerAndPadMixer) {
  device_run r = run({"until strip track 1 ~ users=1", "wait-log mixmeter: view 1: 4 strips", "mod-page-text selected=T01",
                      "flips 8", "frame /tmp/chmixer.png", "note 13 127", "note 13 0", kPadMixer, "pad 4 127", "pad 4 0",
                      "mod-page-text Pad Mixer|selected=A05", "flips 8", "frame /tmp/padmixer.png"},
                     "track drum A\\nroute 1 0 3 0 1 1\\n");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  expect_frame(panel_part(r, "chmixer.png"), "mixview_chmixer");
  expect_frame(panel_part(r, "padmixer.png"), "mixview_padmixer");
}
