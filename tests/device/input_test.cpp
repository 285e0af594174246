// Control input on the simulated device: what the chains pass on to the stock handlers.
#include "tests/device/device.h"

// With debug on, every note offered to the chain is logged as "note: 0x.. vel=..".
TEST(Input, ShiftReachesTheStockAfterTheChain) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run_device({"note 49 127", "idle", "call shift_held", "note 49 0", "idle", "call shift_held",
                             "cc 16 5", "trace", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "shift_held -> 1\nshift_held -> 0\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "note 49 127\nnote 49 0\ncc 16 5\ntrace end\n")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "note: 0x31 vel=127 shift=0\n")) << log;
  EXPECT_TRUE(contains(log, "note: 0x31 vel=0 shift=1\n")) << log;
}

TEST(Input, ButtonToStockPassesNoModule) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run_device({"note 12 127", "idle", "to-stock 14 127", "to-stock 14 0", "trace", "quit"}, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "note 12 127\nnote 14 127\nnote 14 0\ntrace end\n")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "note: 0x0c vel=127")) << log;
  EXPECT_FALSE(contains(log, "note: 0x0e")) << log;
}

TEST(Input, PadMessagesNeverEnterTheNoteChain) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run_device({"pad 3 100", "pad-pressure 3 60", "pad 3 0", "trace", "quit"}, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "pad 3 100\npad-pressure 3 60\npad 3 0\ntrace end\n")) << r.out;
  EXPECT_FALSE(contains(r.log(), "\nnote: ")) << r.log();  // the chain's own lines
}
