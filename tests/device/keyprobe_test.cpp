// The key probes with verbose logging: the keys probe's note-off and message captures (the
// message capture stands aside while MIDI learn wraps the MIDI-in dispatch), and the k5 probe's
// 16 Levels pad and note-off lines; neither changes what the stock plays.
#include "tests/device/device.h"

namespace {

// Entries in `more` go after BRAKMOD_DEBUG=1, so a test can add variables and still have debug on.
device_options verbose(std::vector<std::string> more = {}) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  opt.env.insert(opt.env.end(), more.begin(), more.end());
  return opt;
}

}  // namespace

TEST(KeyProbes, NoteOffIsLoggedAndTheMessageCaptureStandsAsideForMidiLearn) {
  device_run r = run_device({kScreensFound, "wait-log keysprobe-off: capture installed", "midi-in 1 90 3C 40",
                             "midi-in 1 81 3C 00", "wait-log keys: OFF tid=", "trace", "quit"},
                            verbose());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "keysprobe-msg: skipped (midilearn-in wraps the MIDI-in dispatch)\n")) << log;
  // The values come from the second midi-in line: port 1, status byte 0x81 whose low nibble gives
  // ch=1, and 0x3C, which is 60.
  EXPECT_TRUE(contains(log, " note=60 port=0x1 ch=1 seq=0x")) << log;
  EXPECT_FALSE(contains(log, "keys: MSG")) << log;
}

// BRAKMOD_ONLY names context and keys but not midilearn-in, so nothing wraps the dispatch and the
// message capture installs.
TEST(KeyProbes, WithoutMidiLearnEachMessageIsLogged) {
  device_run r = run_device({kScreensFound, "wait-log keysprobe-msg: capture installed", "midi-in 7 90 3C 40",
                             "wait-log keys: MSG tid=", "quit"},
                            verbose({"BRAKMOD_ONLY=context,keys"}));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  // Three bytes were sent, hence size=3, and port 0x7 is midi-in's first argument.
  EXPECT_TRUE(contains(r.log(), " bytes=90 3c 40 size=3 x2=0x0 x3=0x0 port=0x7\n")) << r.log();
}

TEST(KeyProbes, K5LogsThe16LevelsPadAndTheNoteOffOnlyWhenVerbose) {
  const std::vector<std::string> steps = {kScreensFound, "l16 button", "l16-pad 5 100",
                                          "midi-in 1 80 3C 00", "trace", "quit"};
  std::vector<std::string> on = steps;
  // end() - 2 puts the waits before "trace" and "quit", after the pad and note-off that cause the
  // lines. `steps` itself stays without them, since the quiet run would wait for lines it must not
  // log.
  on.insert(on.end() - 2, {"wait-log k5: 16L tid=", "wait-log k5: OFF tid="});
  device_run r = run_device(on, verbose());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "k5-16l: wrap installed")) << log;
  // The pad's velocity 100 is logged as a fraction of 127: 100 / 127 = 0.787.
  EXPECT_TRUE(contains(log, " pad=5 vel=0.787\n")) << log;
  EXPECT_TRUE(contains(log, " note=60 track=0x")) << log;
  EXPECT_TRUE(contains(r.out, "pad-event ")) << "the pad still plays\n" << r.out;

  device_run quiet = run_device(steps);
  ASSERT_EQ(quiet.status, 0) << quiet.out;
  EXPECT_FALSE(contains(quiet.log(), "k5")) << quiet.log();
}
