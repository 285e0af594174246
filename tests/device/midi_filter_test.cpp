// The filter on incoming MIDI: program changes follow the stock's receive channel.
#include "tests/device/device.h"

// Receive channel 10: a program change on channel 10 passes, one on channel 1 is dropped, and a
// controller on channel 1 still passes; the DIN socket is filtered too. Channel 0: all pass.
TEST(MidiFilter, ProgramChangesOffTheReceiveChannelAreDropped) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run_device({"wait-log context: AC50FileManagement @", "pc-channel 10", "trace", "midi-in 1 c0 05",
                             "midi-in 1 c9 06", "midi-in 1 b0 07 40", "midi-in 0x7ffffff6 c1 07", "trace",
                             "pc-channel 0", "midi-in 1 c0 08", "trace", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.log(), "pcchan: wrap installed")) << r.log();
  EXPECT_TRUE(contains(r.out, "trace end\nmidi-in 0x00000001 c9 06\nmidi-in 0x00000001 b0 07 40\ntrace end\n"
                              "midi-in 0x00000001 c0 08\ntrace end\n"))
      << r.out;
}

// A transport stop with nothing sounding skips the stock scan; with a note on it runs and ends it.
TEST(NotesOff, TransportStopScansOnlyWhenANoteSounds) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run_device({"wait-log context: Sequencer @", "trace", "transport 0 1 0 0", "transport 0 0 0 0",
                             "trace", "note-state 3 60 on", "transport 0 1 0 0", "transport 0 0 0 0", "trace",
                             "lights", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.log(), "notes_off: wrap installed")) << r.log();
  EXPECT_TRUE(contains(r.out, "trace end\ntrace end\nnotes-off scan 1\ntrace end\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "lights midi-out: 82 3C 00\n")) << r.out;
}
