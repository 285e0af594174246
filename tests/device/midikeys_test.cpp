// The MIDI keyboard on the selected pad: a note from an outside keyboard plays the selected pad
// transposed by its distance from the pad's root, or one of its slices; a pad whose root is Off
// is played by note as the stock does.
#include <cmath>
#include <cstring>

#include "tests/device/sox_reference.h"

namespace {

device_options keyboard_device() {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum A\\n' > /data/p.xpj"};
  return opt;
}

// A sine at C4 (261.63 Hz), the pad's sample.
std::string c4_tone(int seconds) {
  const std::string tone = test_dir() + "/c4.wav";
  return run("sox -q -n -r 44100 -b 16 -c 1 " + shell_quote(tone) + " synth " + std::to_string(seconds) +
             " sine 261.63 vol 0.5")
             ? tone
             : "";
}

std::vector<std::string> with_pad(const std::string& tone, std::vector<std::string> then) {
  std::vector<std::string> steps = {kScreensFound, kSetterFound, "project-load /data/p.xpj", "pad-load 1 1 " + tone,
                                    "select-pad 0", "current-pad 0", "wait-log keys-evin: wrap installed"};
  steps.insert(steps.end(), then.begin(), then.end());
  steps.push_back("quit");
  return steps;
}

// The codec's left channel, from its first sounding frame: the frequency its zero crossings give.
double heard_frequency(const std::string& raw) {
  std::vector<double> x;
  for (size_t f = 0; (f + 1) * 8 <= raw.size(); f++) {
    int32_t s;
    memcpy(&s, &raw[f * 8], 4);
    x.push_back(s / 2147483648.0);
  }
  size_t start = 0;
  while (start < x.size() && std::fabs(x[start]) < 1e-3) start++;
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = start + 64; i + 1 < x.size() && i < start + 40000; i++)
    if (x[i] < 0 && x[i + 1] >= 0) {
      double at = double(i) + x[i] / (x[i] - x[i + 1]);
      if (first < 0) first = at;
      last = at;
      crossings++;
    }
  return crossings > 1 ? (crossings - 1) * 44100.0 / (last - first) : 0;
}

TEST(MidiKeys, AKeyboardNotePlaysTheSelectedPadFromItsRoot) {
  const std::string tone = c4_tone(3);
  ASSERT_FALSE(tone.empty());
  device_run r = run_device(with_pad(tone, {"pad-root 0 61", "trace", "midi-in 1 90 40 64", "audio 1", "voices",
                                            "midi-in 1 90 30 64", "audio 1", "voices", "trace"}),
                            keyboard_device());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "pad-event 64 100 tune=4 slice=-1 src=0x1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "pad-event 48 100 tune=-12 slice=-1 src=0x1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "voice pad=1 layer=1 from=0 at=")) << r.out;
  EXPECT_TRUE(contains(r.out, "tune=4 slice=-1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "tune=-12 slice=-1\n")) << r.out;
}

// With the root at C3 (60) a C4 sample sounds each keyboard note's distance from the root above
// or below C4.
TEST(MidiKeys, TheTunedPadSoundsAtItsNewPitch) {
  const std::string tone = c4_tone(3);
  ASSERT_FALSE(tone.empty());
  struct Case {
    const char* note;
    double hz;
  } cases[] = {{"43", 392.0}, {"40", 261.63 * std::pow(2.0, 4 / 12.0)}, {"30", 261.63 / 2}};
  for (const Case& c : cases) {
    device_run r = run_device(with_pad(tone, {"pad-root 0 61", std::string("midi-in 1 90 ") + c.note + " 64", "audio 400"}),
                              keyboard_device());
    ASSERT_EQ(r.status, 0) << r.out;
    double f = heard_frequency(r.file("tmp/codec_out.raw"));
    EXPECT_NEAR(f, c.hz, c.hz * 0.005) << "note 0x" << c.note << "\n" << r.out;
  }
}

TEST(MidiKeys, SlicesPlayByNoteAndRootOffPlaysByNote) {
  const std::string tone = c4_tone(3);
  ASSERT_FALSE(tone.empty());
  std::string slices = "pad-slices 1 1 0 80000";
  for (int s = 0; s < 8; s++) slices += " " + std::to_string(s * 10000) + ":" + std::to_string(s * 10000 + 10000);
  device_run r = run_device(with_pad(tone, {slices, "pad-root 0 61", "trace", "midi-in 1 90 43 64", "audio 1",
                                            "voices", "midi-in 1 90 44 64", "midi-in 1 90 3b 64", "pad-root 0 1",
                                            "midi-in 1 90 40 64", "trace"}),
                            keyboard_device());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "pad-event 67 100 tune=0 slice=7 src=0x1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "voice pad=1 layer=1 from=70000 at=")) << r.out;
  EXPECT_TRUE(contains(r.out, "pad-event 68 0 tune=0 slice=-1 src=0x1\n")) << "past the last slice: silent\n" << r.out;
  EXPECT_TRUE(contains(r.out, "pad-event 59 0 tune=0 slice=-1 src=0x1\n")) << "below the root: silent\n" << r.out;
  EXPECT_TRUE(contains(r.out, "pad-event 64 100 tune=0 slice=-1 src=0x1\n")) << "root Off: by note\n" << r.out;
}

// With verbose logging the keys probe logs each keyboard note and each remapped note call, and
// its developer file sets the selected pad's root; a link in its place is refused.
TEST(MidiKeys, TheProbeLogsNotesAndItsFileSetsTheRoot) {
  const std::string tone = c4_tone(1);
  ASSERT_FALSE(tone.empty());
  device_options opt = keyboard_device();
  opt.env = {"BRAKMOD_DEBUG=1"};
  opt.pre.push_back("echo 70 > /tmp/target && ln -s /tmp/target /tmp/brakmod.keysroot && ln -s /tmp/target /tmp/brakmod.keyssmode");
  device_run r = run_device(with_pad(tone, {"wait-log keys: dev root -2", "pad-root 0 61", "midi-in 1 90 40 64",
                                            "audio 1", "wait-log keys: PROGNOTE tid=", "put /tmp/brakmod.keysroot 64",
                                            "wait-log keys: pad value set to 65 (root 64)", "put /tmp/brakmod.keyssmode 1",
                                            "wait-log keys: smode=0x", "cat /tmp/target"}),
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "keys: tid=")) << log;
  EXPECT_TRUE(contains(log, " note=64 vel=0.787 ")) << log;
  EXPECT_TRUE(contains(log, "/tmp/brakmod.keysroot refused")) << "a link is refused\n" << log;
  EXPECT_TRUE(contains(log, "keys: dev root 64 for the selected pad (now 60)\n")) << log;
  EXPECT_FALSE(contains(log, "pad value set to 71")) << log;
  EXPECT_TRUE(contains(r.out, "70\n")) << "the link's target is left alone\n" << r.out;
  size_t smode = log.find("keys: smode=");
  EXPECT_EQ(log.find("keys: smode=", smode + 1), std::string::npos) << "the linked smode file is not obeyed\n" << log;
}

}  // namespace

namespace {

// Note Repeat's sends take the mapping when the sender's table names a keyboard as the note's
// source; the pads' own notes and a sender without a table play by note.
TEST(MidiKeys, NoteRepeatSendsOfKeyboardNotesPlayFromTheRoot) {
  const std::string tone = c4_tone(3);
  ASSERT_FALSE(tone.empty());
  struct Case {
    const char* source;
    const char* traced;
  } cases[] = {{"1", "pad-event 64 100 tune=4 slice=-1 src=0x7ffffffc\n"},
               {"7ffffffd", "pad-event 64 100 tune=0 slice=-1 src=0x7ffffffc\n"},
               {"none", "pad-event 64 100 tune=0 slice=-1 src=0x7ffffffc\n"}};
  for (const Case& c : cases) {
    device_run r = run_device(with_pad(tone, {"pad-root 0 61", "wait-log keys-nrsend: call hook installed", "trace",
                                              std::string("nr-send 64 100 ") + c.source, "trace", "audio 1", "voices"}),
                              keyboard_device());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
    EXPECT_TRUE(contains(r.out, c.traced)) << c.source << "\n" << r.out;
    // the mapped send plays the selected pad
    EXPECT_EQ(contains(r.out, "tune=4 slice=-1\n"), c.source[0] == '1') << c.source << "\n" << r.out;
  }
}

// Recorded, a keyboard note keeps the pad's own note with its tune.
TEST(MidiKeys, AKeyboardNoteIsRecordedUnderThePadsNote) {
  const std::string tone = c4_tone(1);
  ASSERT_FALSE(tone.empty());
  device_run r = run_device(with_pad(tone, {"pad-root 0 61", "wait-log keys-evsetfind: wrap installed", "transport 480 1 0 0",
                                            "recwrite on", "midi-in 1 90 40 64", "until recwrite ~ pending=1",
                                            "recwrite off", "transport 480 0 0 0", "events 1 1"}),
                            keyboard_device());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  size_t at = r.out.find("event 480 kind=3 ");
  ASSERT_NE(at, std::string::npos) << r.out;
  std::string line = r.out.substr(at, r.out.find('\n', at) - at);
  EXPECT_TRUE(contains(line, " note=36 ") && contains(line, " tune=124 ")) << line;  // +4 semitones
}

}  // namespace
