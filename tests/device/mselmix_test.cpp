// Multi Select of Pad Mix strips on the simulated device: PAD FX held with a pad held for a
// second selects that pad's strip, a tap adds another, and the bar counts them.
#include "tests/device/device.h"

TEST(Mselmix, HoldThenTapSelectsTwoStrips) {
  device_run r = run_device({kScreensFound, "wait-log padmix: PAD FX wrap installed", kSetterFound,
                             "until mode ~ base 8362 top 12416", "note 1 127", "wait-log padmix: opened on Pad",
                             "pad 0 100", "wait-log mselmix: on, level 0 item 0", "pad 0 0", "pad 1 100", "pad 1 0",
                             "mod-page-text MULTI SELECT: 2 PADS", "note 1 0", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.log(), "mselmix: item 1 in (2 items)\n")) << r.log();
}
