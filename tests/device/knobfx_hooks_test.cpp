// The stock Knob FX object on the master: FX Select loads into the Knob FX slot, Undo of a removal
// gives the slot back, a stock project's Knob FX moves from Submix 1 onto the master, and the
// undo popup shows the history's counts.
#include "tests/device/device.h"

namespace {

const char kObjectsReady[] = "wait-log context: 32 of 32 stock screens found";

device_run run(std::vector<std::string> steps, const std::string& project = "track drum Kit\\n",
               device_options opt = {}) {
  opt.pre = {"printf 'vaz-project 1\\n" + project + "' > /data/p.xpj"};
  steps.insert(steps.begin(), {kObjectsReady, "wait-log context: AC50KnobFxInserts @", kSetterFound,
                               "project-load /data/p.xpj"});
  steps.push_back("quit");
  return run_device(steps, opt);
}

}  // namespace

// The stock FX Select's row reaches master slot 3, and the Knob FX object drives it.
TEST(KnobfxHooks, FxSelectLoadsIntoMasterSlot3) {
  device_run r = run({"fx-select 0", "chain master", "chain submix 1", "kfx state"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "chain master on=1 count=8 0=- 1=- 2=- 3=12'ADly' 4=- 5=- 6=- 7=-\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "chain submix 1 on=1 count=4 0=- 1=- 2=- 3=-\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "kfx row=0 effect=master 3 listening=1 ")) << r.out;
  EXPECT_TRUE(contains(r.log(), "knobfx: effect loaded into master slot 3 (fx 0x")) << r.log();
}

// Removed from the master strip, the Knob FX is off; Undo puts the same effect back and the
// slot is the Knob FX's again, driven by the object.
TEST(KnobfxHooks, RemoveThenUndoReadopts) {
  std::vector<std::string> steps = {"fx-select 0", "wait-log padmix: PAD FX wrap installed",
                                    "until mode ~ base 8362 top 12416", "note 1 127", "wait-log padmix: opened on Pad",
                                    "note 1 0"};
  for (const char* level : {"Track", "Submix", "Master"})
    steps.insert(steps.end(), {"note 12 127", "note 12 0", std::string("wait-log padmix: B1 -> ") + level});
  steps.insert(steps.end(), {"cc 100 1", "cc 100 1", "cc 100 1", "mod-page-text selected=4 | (Knob FX) Delay",
                             "note 49 127", "note 14 127", "note 14 0", "note 49 0",
                             "wait-log dialog: \"REMOVE KNOB FX?\" open", "note 14 127", "note 14 0",
                             "wait-log padmix: slot 4 deleted", "idle", "chain master", "kfx state", "undo", "idle",
                             "chain master", "kfx state", "kfx bypass", "chain master"});
  device_run r = run(steps);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "3=- 4=- 5=- 6=- 7=-\nkfx row=0 effect=dead listening=0")) << r.out;
  EXPECT_TRUE(contains(r.out, "3=12'ADly' 4=- 5=- 6=- 7=-\nkfx row=0 effect=master 3 listening=1")) << r.out;
  // the stock bypass now switches the master slot
  EXPECT_TRUE(contains(r.out, "3=12'ADly'off 4=-")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "knobfx: Knob FX back in slot 4 by Undo (fx 0x")) << log;
  EXPECT_TRUE(contains(log, "knobfx: bypass 1 (master slot 3)\n")) << log;
}

// A stock project: its Knob FX in Submix 1 slot 0 and every pad of the drum track on Submix 1.
// After the load the effect is in master slot 3 with its parameters and enable, Submix 1 slot 0
// is empty and the pads go to their track; with only some pads there it comes over bypassed.
TEST(KnobfxHooks, StockProjectMigratesToTheMaster) {
  struct migrate_case {
    int pads;
    const char* master;
  };
  for (migrate_case c : {migrate_case{128, "3=12'ADly' 4=-"}, migrate_case{3, "3=12'ADly'off 4=-"}}) {
    std::string project = "track drum Kit\\nsubmix-fx 1 0 12 1 2=0.75\\n";
    for (int pad = 0; pad < c.pads; pad++) project += "pad-route " + std::to_string(pad) + " 1 0\\n";
    device_run r = run({"wait-log knobfx: migrate: ", "idle", "chain master", "chain submix 1", "fx-param master 3 2",
                        "project-save /data/q.xpj", "cat /data/q.xpj"},
                       project);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
    EXPECT_TRUE(contains(r.out, c.master)) << r.out;
    EXPECT_TRUE(contains(r.out, "chain submix 1 on=1 count=4 0=- 1=- 2=- 3=-\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "fx-param master 3 2 0.750000\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "pad-route 0 0 0\n")) << r.out;
    EXPECT_FALSE(contains(r.out, " 1 0\n")) << r.out;
    EXPECT_TRUE(contains(r.log(), "knobfx: migrate: " + std::to_string(c.pads) + " pad route(s) Submix 1 -> Track"))
        << r.log();
  }
}

// Ten steps, two undone: the third Undo's popup says three of ten steps lie after the position.
TEST(KnobfxHooks, UndoPopupShowsTheCounts) {
  std::vector<std::string> steps;
  for (int i = 0; i < 10; i++) steps.push_back("param 0 1043 0." + std::to_string(i + 1));
  steps.insert(steps.end(), {"undo", "undo", "undo popup", "objects", "redo popup", "objects"});
  device_run r = run(steps);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "popup \"UNDO 3/10\"")) << r.out;
  EXPECT_TRUE(contains(r.out, "popup \"REDO 2/10\"")) << r.out;
}
