// The pad chain and the SEQ and PAD BANK picks on the simulated device: what reaches the stock
// pad and note handlers.
#include "tests/device/device.h"

namespace {
const char kReady[] = "wait-log context: PadBankControls";
}

// Two presses a few milliseconds apart with a 30 ms guard: the second and its release never
// reach the stock; a press 40 ms later sounds.
TEST(Pads, ADoubleHitIsSwallowedWithItsRelease) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  opt.pre = {"echo padguard=2 > /media/VAZSD/brakmod.conf"};
  device_run r = run_device({kReady, "trace", "pad 2 100", "pad 2 0", "pad 2 90", "pad 2 0", "idle", "wait 40",
                             "pad 2 80", "pad 2 0", "trace", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "trace end\npad 2 100\npad 2 0\npad 2 80\npad 2 0\ntrace end\n")) << r.out;
  EXPECT_TRUE(contains(r.log(), "padguard: pad 3 press after ")) << r.log();
}

TEST(Pads, SeqReachesTheStockAsATapOrBeforeTheButtonThatEndsItsHold) {
  device_run r = run_device({kReady, "note 6 127", "note 6 0", "trace", "note 7 127", "trace", "note 7 0", "trace",
                             "note 6 127", "note 6 0", "note 7 127", "note 82 127", "note 82 0", "note 7 0", "trace",
                             "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  // held on the Sample screen, SEQ waits; its release taps it into the stock
  EXPECT_TRUE(contains(r.out, "note 6 0\ntrace end\ntrace end\nnote 7 127\nnote 7 0\ntrace end\n")) << r.out;
  // PLAY during the hold: the stock gets SEQ first, then PLAY, and SEQ's release as it comes
  EXPECT_TRUE(contains(r.out, "note 7 127\nnote 82 127\nnote 82 0\nnote 7 0\ntrace end\n")) << r.out;
}

TEST(Pads, PadBankWithShiftTakesThePadAndAloneLetsTheStockPickABank) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run_device({kReady, "trace", "note 35 127", "pad 1 100", "pad 1 0", "note 49 127", "pad 13 100",
                             "pad-pressure 13 40", "pad 13 0", "note 49 0", "note 35 0", "trace", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "note 35 127\npad 1 100\npad 1 0\nnote 49 127\nnote 49 0\nnote 35 0\ntrace end\n"))
      << r.out;
  EXPECT_TRUE(contains(r.log(), "trksel: SHIFT+PAD BANK+pad 14\n")) << r.log();
  EXPECT_TRUE(contains(r.log(), "trksel_pad: capture installed")) << r.log();
}

// Bank B, then SEQ + pad 3 on the Sample screen while the transport plays: sequence 19 waits for
// the next bar; with the transport stopped a pick is at once.
TEST(Pads, SeqAndAPadQueueASequenceUntilTheNextBar) {
  device_run r = run_device({kReady, "note 35 127", "pad 1 100", "pad 1 0", "note 35 0", "transport 0 1 0 0",
                             "note 6 127", "note 6 0", "note 7 127", "pad 2 100", "pad 2 0", "note 7 0", "idle",
                             "wait-log trksel: SEQ + pad: sequence S19", "sequence", "bar", "idle",
                             "wait-log trksel: queued S19 plays now", "sequence", "transport 0 0 0 0", "note 7 127",
                             "pad 3 100", "pad 3 0", "note 7 0", "idle", "sequence", "trace", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "wait-log timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.log(), "trksel: SEQ + pad: sequence S19 (from S01) queued\n")) << r.log();
  EXPECT_TRUE(contains(r.out, "sequence current=1 pending=19\nsequence current=19 pending=0\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "sequence current=20 pending=0\n")) << r.out;
  EXPECT_TRUE(contains(r.log(), "trksel: SEQ + pad: sequence S20 (from S20)\n")) << r.log();
  // the picks' pads and SEQ itself never reached the stock
  EXPECT_FALSE(contains(r.out, "pad 2 100")) << r.out;
  EXPECT_FALSE(contains(r.out, "note 7 127")) << r.out;
}
