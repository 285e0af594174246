// The Input page's rows on the simulated device: rows 1 to 3 are the input's slots 1 to 3, and
// ENCODER PUSH, the slot move and DELETE INSERT act on the slot behind the focused row.
#include "tests/device/device.h"

namespace {
const char* const kInstalled = "wait-log padmix: PAD FX wrap installed";
const char* const kScreens = "wait-log context: 32 of 32 stock screens found";
const char* const kProject = "printf 'vaz-project 1\\ntrack drum Track 1\\n' > /data/p.xpj";
}  // namespace

// Slot 1 holds Delay (row 1), slot 3 another effect (row 3): the push switches slot 1 off, "-"
// moves it to slot 2, and "Do It!" deletes it there.
TEST(PadmixInputRows, RowsActOnTheirSlots) {
  device_options opt;
  opt.pre = {kProject};
  device_run r = run_device({kInstalled, kScreens, kSetterFound, kPopupsReady, "project-load /data/p.xpj",
                             "go SampleRecordScreen", "until call context_sample_record_active ~ -> 1",
                             "insert input 1 12", "insert input 3 13", "idle", "call padmix_show_input",
                             "mod-page-text Input FX|> Delay", "note 111 127", "note 111 0",
                             "wait-log padmix: slot 2 enable toggled", "idle", "chain input", "note 55 127",
                             "note 55 0", "wait-log padmix: moved slot 1 -> 2", "idle", "chain input",
                             "note 49 127", "note 14 127", "note 14 0", "note 49 0", "mod-page-text DELETE INSERT|2 Delay",
                             "note 14 127", "note 14 0", "wait-log padmix: slot 3 deleted", "idle", "chain input",
                             "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, " 1=12'ADly'off 2=- 3=13'")) << r.out;
  EXPECT_TRUE(contains(r.out, " 1=- 2=12'ADly'off 3=13'")) << r.out;
  EXPECT_TRUE(contains(r.out, " 1=- 2=- 3=13'")) << r.out;
}
