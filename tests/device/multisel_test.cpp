// Multi Select on the simulated device: SAMPLE + pad held turns it on and its bar shows the
// count; a stock focus move goes back to the pad added last.
#include "tests/device/device.h"

TEST(MultiSelect, HoldTurnsItOnAndTheFocusComesBack) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum T1\\nsample 0\\n' > /data/kit.xpj"};
  device_run r = run_device({"wait-log context: 32 of 32 stock screens found", "project-load /data/kit.xpj",
                             "note 6 127", "note 6 0", "idle", "note 6 127", "pad 3 100",
                             "wait-log multisel: on, pad 3", "pad 3 0", "note 6 0", "mod-page-text MULTI SELECT: 1 PADS",
                             "note 6 127", "pad 6 100", "pad 6 0", "note 6 0", "wait-log multisel: pad 6 in (2 pads)",
                             "mod-page-text MULTI SELECT: 2 PADS", "pad 9 100", "pad 9 0",
                             "wait-log multisel: focus -> pad 6", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "MULTI SELECT: 2 PADS\npage text end")) << r.out;
  EXPECT_TRUE(contains(r.log(), "multisel: SAMPLE + pad 3 held: on\n")) << r.log();
}

// The developer commands: "msel 1" turns it on with the focus pad, "mselget" logs the selection
// and the pads' values of one parameter.
TEST(MultiSelect, DeveloperCommandsTurnItOnAndReadValues) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum T1\\nsample 0\\n' > /data/kit.xpj"};
  opt.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run_device({"wait-log context: 32 of 32 stock screens found", "project-load /data/kit.xpj",
                             "note 6 127", "note 6 0", "idle", "pad 2 100", "pad 2 0", "idle",
                             "put /tmp/brakmod.cmd msel 1", "wait-log multisel: on, pad 2",
                             "put /tmp/brakmod.cmd mselget 1043 1 3", "wait-log multisel: get 0x413", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.log(), "multisel: get 0x413 on 1 focus 2 n 1 mask 00000004000000000000000000000000 |"
                                " 1:0.5000 2:0.5000 3:0.5000\n"))
      << r.log();
}
