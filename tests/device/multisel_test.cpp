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
