// MIDI learn on the simulated device: learning an outside controller, playing mapped notes into
// the stock, and the ports that are never looked up.
#include "tests/device/device.h"

// SHIFT+PAD 6 turns Learn mode on and off by default, as a user does, once the pads are hooked.
#define SHIFT_PAD6 "note 49 127", "pad 5 100", "pad 5 0", "note 49 0"
const char kShortcuts[] = "wait-log trksel_pad: capture installed";
const char kLearnOn[] = "wait-log midilearn: Learn mode on";

// K1 touched in Learn mode, then CC 7 from an outside port: the popup, the file's line, and
// once another control moved, CC 7 turns K1; the same message on an internal port reaches the
// stock unchanged.
TEST(MidiLearn, AnOutsideControllerLearnedAsK1) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run_device({"wait-log context: Message popup @", kPopupsReady, kShortcuts, SHIFT_PAD6, kLearnOn, "cc 16 5",
                             "mod-page-text K1", "midi-in 1 b0 07 40", "wait-log midilearn: learned ",
                             "mod-page-text K1 = CC 7 ch1", "objects", SHIFT_PAD6, "wait-log midilearn: Learn mode off",
                             // another control ends the learned gesture's guard
                             "midi-in 1 b0 08 00", "trace", "midi-in 1 b0 07 50",
                             "wait-log midilearn: map 0 target 2 arg 0x0 val 80", "midi-in 0x7ffffff0 b0 07 51",
                             "wait-log midilearn: MIDI in port 0x7ffffff0", "trace", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "midilearn: Learn mode on\n")) << log;
  EXPECT_TRUE(contains(log, "midilearn: MIDI in port 0x00000001 (external)\n")) << log;
  EXPECT_TRUE(contains(log, "midilearn: MIDI in port 0x7ffffff0 (internal)\n")) << log;
  EXPECT_TRUE(contains(log, "midilearn: learned K1 = CC 7 ch1 (map 0)\n")) << log;
  EXPECT_TRUE(contains(r.out, "popup \"MIDI Learn\" \"K1 = CC 7 ch1\"")) << r.out;
  EXPECT_TRUE(contains(page_text(r, 0), "MIDI Learn")) << page_text(r, 0);
  EXPECT_EQ(r.file("card/brakmod-midi.txt"),
            "# Brakken MIDI Learn: <cc|note> <ch> <num> <button|knob|pad|cmd> <arg> <hold|tap>\n"
            "cc 1 7 knob 0 hold\n");
  EXPECT_TRUE(contains(r.out, "trace end\ncc 16 80\nmidi-in 0x7ffffff0 b0 07 51\ntrace end\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "cc 16 5\n")) << "the touch that chose the target is consumed";
}

// Started again with a learned controller: it turns K1 from its first message, before any
// control of the device was touched and before the locator's passes reached the control parser.
TEST(MidiLearn, ALearnedControllerWorksBeforeAnyControlIsTouched) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  opt.pre = {"printf 'cc 1 7 knob 0\\n' > /media/VAZSD/brakmod-midi.txt"};
  device_run r = run_device({"wait-log midilearn: 1 mapping(s) from", "wait-log midilearn-in: wrap installed", "trace",
                             "midi-in 1 b0 07 40",
                             "wait-log midilearn: map 0 target 2 arg 0x0 val 64", "idle", "trace", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "trace end\ncc 16 64\ntrace end\n")) << r.out;
  EXPECT_FALSE(contains(r.log(), "no parser yet")) << r.log();
}

// Notes mapped to pads from the file: hold presses and releases, tap plays a whole press for
// every message.
TEST(MidiLearn, NotesPlayPadsInHoldAndTap) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  opt.pre = {"printf 'note 1 60 pad 1\\nnote 1 61 pad 2 tap\\n' > /media/VAZSD/brakmod-midi.txt"};
  device_run r = run_device({"wait-log midilearn: 2 mapping(s) from", "wait-log midilearn-in: wrap installed",
                             "cc 1 0", "idle", "trace", "midi-in 1 90 3c 64", "wait-log val 100",
                             "midi-in 1 80 3c 00", "wait-log val 0", "idle", "trace", "midi-in 1 90 3d 64",
                             "wait-log arg 0x2 val 100", "midi-in 1 90 3d 00", "wait-log arg 0x2 val 0", "idle",
                             "trace", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "trace end\npad 0 100\npad 0 0\ntrace end\npad 1 100\npad 1 0\npad 1 1\npad 1 0\n"
                              "trace end\n"))
      << r.out;
}

// A pad pressed in Learn mode becomes the target and never sounds; the next note is learned
// for it.
TEST(MidiLearn, APadPressedInLearnModeIsTheTarget) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run_device({"wait-log context: Message popup @", kPopupsReady, kShortcuts, SHIFT_PAD6, kLearnOn, "idle", "trace",
                             "pad 2 100", "pad 2 0", "idle", "midi-in 1 90 40 64", "wait-log midilearn: learned ", "idle",
                             "trace", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.log(), "midilearn: learned PAD 3 = Note 64 ch1 (map 0)\n")) << r.log();
  EXPECT_TRUE(contains(r.out, "trace end\ntrace end\n")) << r.out;
}

namespace {

// One control moved by hand, then by its learned controller, then by hand again.
void hand_learned_hand(std::vector<std::string>& script, int controller, int map, int first, int learned, int last) {
  char line[96];
  script.push_back("cc " + std::to_string(controller) + " " + std::to_string(first));
  script.push_back("idle");
  snprintf(line, sizeof line, "midi-in 1 b0 %02x %02x", 7 + map, learned);
  script.push_back(line);
  snprintf(line, sizeof line, "wait-log midilearn: map %d target 2 arg 0x%x val %d", map, map, learned);
  script.push_back(line);
  script.push_back("cc " + std::to_string(controller) + " " + std::to_string(last));
  script.push_back("idle");
}

}  // namespace

// Each stock takeover record keeps a position per source: a learned controller starts from
// where it left the control (nowhere, the first time), not from the physical knob's position,
// so neither catches the parameter by jumping over it. Every one of the nine stock takeover
// functions is fed: K1 to K3 on the main, Knob FX and Pad Mix screens, and the fader.
TEST(MidiLearn, LearnedAndPhysicalKnobsKeepTheirOwnTakeover) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  opt.pre = {"printf 'cc 1 7 knob 0\\ncc 1 8 knob 1\\ncc 1 9 knob 2\\ncc 1 10 knob 3\\n' > "
             "/media/VAZSD/brakmod-midi.txt"};
  std::vector<std::string> script = {"wait-log midilearn: 4 mapping(s) from", "wait-log midilearn-in: wrap installed",
                                     "wait-log context: Message popup @", kPopupsReady};
  for (int k = 0; k < 4; k++) hand_learned_hand(script, k == 3 ? 20 : 16 + k, k, 38, 89, 51);
  // the learned controller catches the parameter on its own path: 0.701, 0.598, 0.449 crosses 0.5
  script.insert(script.end(), {"midi-in 1 b0 07 4c", "wait-log arg 0x0 val 76", "midi-in 1 b0 07 39",
                               "wait-log arg 0x0 val 57", "go KnobFxScreen"});
  for (int k = 0; k < 3; k++) hand_learned_hand(script, 16 + k, k, 37, 90, 50);
  script.push_back("go PadMixScreen");
  for (int k = 0; k < 2; k++) hand_learned_hand(script, 16 + k, k, 36, 91, 49);
  script.insert(script.end(), {"takeover", "quit"});
  device_run r = run_device(script, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  for (const char* line : {"takeover float caught=1 last=0.449 second=0.598 value=0.449\n",
                           "takeover double caught=0 last=0.402 second=0.402 value=0.500\n",
                           "takeover int caught=0 last=0.402 second=0.402 value=0.504\n",
                           "takeover a0 caught=0 last=0.394 second=0.394 value=0.500\n",
                           "takeover e0 caught=0 last=0.394 second=0.394 value=0.500\n",
                           "takeover c0 caught=0 last=0.394 second=0.394 value=0.500\n",
                           "takeover 70 caught=0 last=0.386 second=0.386 value=0.500\n",
                           "takeover 68 caught=0 last=0.386 second=0.386 value=0.500\n",
                           "takeover pair.1 caught=0 last=0.402 second=0.402 value=0.500\n",
                           "takeover pair.2 caught=0 last=0.402 second=0.402 value=0.250\n"})
    EXPECT_TRUE(contains(r.out, line)) << line << r.out;
  std::string log = r.log();
#ifdef DEVICE_STOCK_130
  // its float takeover has an owner: the second wrap goes by that
  const char* float_hook = "midilearn-st-fader";
  EXPECT_FALSE(contains(log, "midilearn-st-f:")) << log;
#else
  const char* float_hook = "midilearn-st-f";
#endif
  for (const char* hook : {"midilearn-st-i", float_hook, "midilearn-st-d", "midilearn-st-a0", "midilearn-st-e0",
                           "midilearn-st-c0", "midilearn-st-70", "midilearn-st-68", "midilearn-st-158"})
    EXPECT_TRUE(contains(log, std::string(hook) + ": wrap installed")) << hook;
  EXPECT_TRUE(contains(log, "midilearn: takeover 0x")) << log;
}

namespace {

const char kLearnHeader[] = "# Brakken MIDI Learn: <cc|note> <ch> <num> <button|knob|pad|cmd> <arg> <hold|tap>\n";

// PAD 3 as the target, then note 64 learned for it.
void learn_pad3(std::vector<std::string>& script) {
  script.insert(script.end(), {kShortcuts, SHIFT_PAD6, kLearnOn, "pad 2 100", "pad 2 0", "idle", "midi-in 1 90 40 64",
                               "wait-log midilearn: learned ", "quit"});
}

}  // namespace

// The card at start holds no learn file; another goes in with four mappings: learning a fifth
// keeps them.
TEST(MidiLearn, ACardPutInAfterStartKeepsItsMappings) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  opt.pre = {"mkdir -p /run/next-card && printf 'cc 1 1 knob 0\\ncc 1 2 knob 1\\ncc 1 3 knob 2\\ncc 1 4 knob 3\\n' > "
             "/run/next-card/brakmod-midi.txt"};
  // the worker's port line comes once its start-up read is over
  std::vector<std::string> script = {"wait-log context: Message popup @", kPopupsReady, "midi-in 1 b0 08 00",
                                     "wait-log midilearn: MIDI in port 0x00000001", "card out",
                                     "card in /run/next-card"};
  learn_pad3(script);
  device_run r = run_device(script, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout") || contains(r.out, "error:")) << r.out;
  EXPECT_EQ(r.file("card/brakmod-midi.txt"), std::string(kLearnHeader) +
                                                 "cc 1 1 knob 0 hold\ncc 1 2 knob 1 hold\ncc 1 3 knob 2 hold\n"
                                                 "cc 1 4 knob 3 hold\nnote 1 64 pad 3 hold\n");
}

// A file as a text editor on another computer writes it: a byte-order mark and CRLF line ends.
// Both mappings are read, and the rewrite keeps its comment where it stood.
TEST(MidiLearn, AFileWithAByteOrderMarkAndCrlfLineEnds) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  opt.pre = {"printf '\\xef\\xbb\\xbfcc 1 7 knob 0\\r\\n# my pads\\r\\nnote 10 36 pad 1 tap\\r\\n' > "
             "/media/VAZSD/brakmod-midi.txt"};
  std::vector<std::string> script = {"wait-log midilearn: 2 mapping(s) from", "wait-log context: Message popup @", kPopupsReady};
  learn_pad3(script);
  device_run r = run_device(script, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_FALSE(contains(r.log(), "ignored")) << r.log();
  EXPECT_EQ(r.file("card/brakmod-midi.txt"), std::string(kLearnHeader) +
                                                 "cc 1 7 knob 0 hold\nnote 1 64 pad 3 hold\n# my pads\n"
                                                 "note 10 36 pad 1 tap\n");
}
