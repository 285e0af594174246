// MIDI learn on the simulated device: learning an outside controller, playing mapped notes into
// the stock, and the ports that are never looked up.
#include "tests/device/device.h"

// K1 touched in Learn mode, then CC 7 from an outside port: the popup, the file's line, and
// from then on CC 7 turns K1; the same message on an internal port reaches the stock unchanged.
TEST(MidiLearn, AnOutsideControllerLearnedAsK1) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run_device({"wait-log context: Message popup @", "call midilearn_toggle", "cc 16 5",
                             "mod-page-text K1", "midi-in 1 b0 07 40", "wait-log midilearn: learned ",
                             "mod-page-text K1 = CC 7 ch1", "objects", "call midilearn_toggle", "wait 400", "trace", "midi-in 1 b0 07 50",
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
  device_run r = run_device({"wait-log context: Message popup @", "call midilearn_toggle", "idle", "trace",
                             "pad 2 100", "pad 2 0", "midi-in 1 90 40 64", "wait-log midilearn: learned ", "idle",
                             "trace", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.log(), "midilearn: learned PAD 3 = Note 64 ch1 (map 0)\n")) << r.log();
  EXPECT_TRUE(contains(r.out, "trace end\ntrace end\n")) << r.out;
}
