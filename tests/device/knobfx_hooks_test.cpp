// The stock Knob FX object on the master: FX Select loads into the Knob FX slot, Undo of a removal
// gives the slot back, a stock project's Knob FX moves from Submix 1 onto the master, and the
// undo popup shows the history's counts.
#include "tests/device/device.h"

namespace {

const char kObjectsReady[] = "wait-log context: 32 of 32 stock screens found";

// `before_load` runs just before the project loads.
device_run run(std::vector<std::string> steps, const std::string& project = "track drum Kit\\n",
               device_options opt = {}, const std::vector<std::string>& before_load = {}) {
  opt.pre.insert(opt.pre.begin(), "printf 'vaz-project 1\\n" + project + "' > /data/p.xpj");
  steps.insert(steps.begin(), "project-load /data/p.xpj");
  steps.insert(steps.begin(), before_load.begin(), before_load.end());
  steps.insert(steps.begin(), {kObjectsReady, "wait-log context: AC50KnobFxInserts @", kSetterFound});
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
                             "chain master", "kfx state", "kfx bypass", "chain master", "project-save /data/p.xpj",
                             "cat /data/p_[ProjectData]/.brakken"});
  device_run r = run(steps);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "3=- 4=- 5=- 6=- 7=-\nkfx row=0 effect=dead listening=0")) << r.out;
  EXPECT_TRUE(contains(r.out, "3=12'ADly' 4=- 5=- 6=- 7=-\nkfx row=0 effect=master 3 listening=1")) << r.out;
  // the stock bypass now switches the master slot, and the saved project keeps the Knob FX on
  EXPECT_TRUE(contains(r.out, "3=12'ADly'off 4=-")) << r.out;
  EXPECT_FALSE(contains(r.out, "kfx=off")) << r.out;
  EXPECT_TRUE(contains(r.log(), "knobfx: bypass 1 (master slot 3)\n")) << r.log();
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
    EXPECT_FALSE(contains(r.out, "pad-route 0 ")) << "pad 1 on its track, the default\n" << r.out;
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

namespace {
// Every pad of the drum track on Submix 1, or only the first `pads`.
std::string pads_on_submix1(int pads) {
  std::string lines;
  for (int pad = 0; pad < pads; pad++) lines += "pad-route " + std::to_string(pad) + " 1 0\\n";
  return lines;
}
}  // namespace

// The KNOB FX screen's own actions reach the master's Knob FX: recording through it switches the
// input's slot 0 off, B3 bypasses the master slot, and the knobs still show the bypassed effect's
// values after a refresh.
TEST(KnobfxHooks, RecordBypassAndRefreshDriveTheMasterSlot) {
  device_run r = run({"insert input 0 12", "kfx record on", "chain input", "fx-select 0", "fx-param master 3 0 0.25",
                      "kfx bypass", "chain master", "kfx refresh", "kfx state"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "chain input on=0 count=4 0=12'ADly'off ")) << r.out;
  EXPECT_TRUE(contains(r.out, "chain master on=1 count=8 0=- 1=- 2=- 3=12'ADly'off 4=-")) << r.out;
  EXPECT_TRUE(contains(r.out, "kfx row=0 effect=master 3 listening=1 knobs=0.250,")) << r.out;
}

// The pad-set page takes every pad whatever it is given, and the stock route writers leave the
// routes the user made: Submix 1, the track, Master. A writer's pad is taken modulo 128.
TEST(KnobfxHooks, PadSetIsAllPadsAndRouteWritersKeepRoutes) {
  device_options debug;
  debug.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run({"kfx pads none", "kfx state", "kfx route v16 -127", "kfx route plv10 130", "outs 1"},
                     "track drum Kit\\npad-route 0 1 0\\npad-route 1 0 0\\npad-route 2 2 0\\n", debug);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, " pads=128\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "outs 1 program=2,0 A01=1,0 A03=2,0\n")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "knobfx: route writer (all pads) suppressed, 127 route(s) kept\n")) << log;
  EXPECT_TRUE(contains(log, "knobfx: route writer v16 pad 1 suppressed, 1 kept\n")) << log;
  EXPECT_TRUE(contains(log, "knobfx: route writer PL_v10 pad 2 suppressed, 1 kept\n")) << log;
}

// The stock's refill of the master's rows: Pad FX is on another row and Color Comp is hidden, so
// only Flex Beat comes back; the empty row 2 the refill reads first answers a zeroed record.
TEST(KnobfxHooks, RowRefillIsBlockedWhereTheEffectLivesElsewhere) {
  device_run r = run({"insert master 2 1", "mod-sidecar row 3 0", "mode 8356", "mod-page-text COLOR COMP. IS OFF",
                      "note 13 127", "note 13 0", "until chain master ~ 6=3'CCMP'", "mode 8360", "kfx refill",
                      "chain master", "trace"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "chain master on=1 count=8 0=- 1=2'FLBP' 2=1'PCtl' 3=- 4=- 5=- 6=3'CCMP' 7=-\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "refill row 2 sync 0/0\n")) << r.out;
  EXPECT_TRUE(contains(r.log(), "knobfx: refill of master row 1 blocked (sidecar 1, or on another row)\n")) << r.log();
}

// With the Knob FX taken off the master, B3 changes nothing; the same effect picked from the stock
// list into its old slot is an ordinary insert, not the Knob FX.
TEST(KnobfxHooks, WithoutTheKnobFxBypassChangesNothingAndAListPickStaysAnInsert) {
  device_run r = run({"fx-select 0", "insert master 3 0", "insert input 0 12", "kfx bypass", "chain master",
                      "chain input", "insert master 3 12", "kfx bypass", "chain master", "kfx bypassed"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "chain master on=1 count=8 0=- 1=- 2=- 3=- 4=-")) << r.out;
  EXPECT_TRUE(contains(r.out, "chain input on=0 count=4 0=12'ADly' ")) << r.out;
  EXPECT_TRUE(contains(r.out, "chain master on=1 count=8 0=- 1=- 2=- 3=12'ADly' 4=-")) << r.out;
  EXPECT_TRUE(contains(r.out, "kfx bypassed -> 1\n")) << r.out;
  EXPECT_EQ(count_of(r.log(), "knobfx: bypass: no Knob FX on the master\n"), 2u) << r.log();
}

// At load the side file brings back the hidden homes and the hidden Knob FX in slot 8 with its
// enable and values; the stock's LP Filter refill in Submix 1 goes only when the master has a
// Knob FX and every pad is on Submix 1 (those pads then go to their track).
TEST(KnobfxHooks, LoadRestoresHiddenEffectsAndRepairsTheLpFilter) {
  struct load_case {
    const char* side;
    int pads;
    const char* master;
    const char* submix1;
    const char* route0;  // null: pad 1 saved on its track, which the file leaves out
  };
  const char kHidden[] = "kfx=hidden\\nkfx.fx=0\\nkfx.en=0\\nkfx.p2=0.75\\npadfx=hidden\\ncolorcomp=hidden\\n"
                         "colorcomp.en=0\\ncolorcomp.p2=0.5\\n";
  const load_case cases[] = {
      {kHidden, 128, "0=- 1=- 2=- 3=- 4=1'PCtl' 5=- 6=3'CCMP'off 7=12'ADly'off\n", "0=- ", nullptr},
      {kHidden, 3, "7=12'ADly'off\n", "0=4'ACVb' ", "pad-route 0 1 0\n"},
      {"kfx=off\\n", 128, "0=- 1=- 2=- 3=- 4=- 5=- 6=- 7=-\n", "0=4'ACVb' ", "pad-route 0 1 0\n"},
  };
  for (const load_case& c : cases) {
    device_options opt;
    opt.pre = {"mkdir -p '/data/p_[ProjectData]' && printf 'v=1\\n" + std::string(c.side) +
               "' > '/data/p_[ProjectData]/.brakken'"};
    device_run r = run({"wait-log knobfx: repair: ", "idle", "chain master", "chain submix 1", "fx-param master 7 2",
                        "fx-param master 6 2", "kfx state", "project-save /data/q.xpj", "cat /data/q.xpj"},
                       "track drum Kit\\nsubmix-fx 1 0 4 1\\n" + pads_on_submix1(c.pads), opt);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
    EXPECT_TRUE(contains(r.out, c.master)) << c.side << c.pads << "\n" << r.out;
    EXPECT_TRUE(contains(r.out, std::string("chain submix 1 on=1 count=4 ") + c.submix1)) << c.side << c.pads << r.out;
    if (c.route0) EXPECT_TRUE(contains(r.out, c.route0)) << c.side << c.pads << "\n" << r.out;
    else EXPECT_FALSE(contains(r.out, "pad-route 0 ")) << "pad 1 on its track, the default\n" << r.out;
    if (c.side == kHidden) {
      EXPECT_TRUE(contains(r.out, "fx-param master 7 2 0.750000\nfx-param master 6 2 0.500000\n")) << r.out;
      EXPECT_TRUE(contains(r.out, "kfx row=0 effect=master 7 listening=1 ")) << r.out;
    }
  }
}

// A hidden Knob FX whose load fails at project load leaves the Knob FX off, not a Knob FX slot over
// an empty slot (FX Select then loads nothing); the side file keeps it for the next load.
TEST(KnobfxHooks, AHiddenKnobFxThatFailsToLoadIsOff) {
  device_options opt;
  opt.pre = {"mkdir -p '/data/p_[ProjectData]' && printf 'v=1\\nkfx=hidden\\nkfx.fx=0\\n' > "
             "'/data/p_[ProjectData]/.brakken'"};
  device_run r = run({"wait-log knobfx: hidden Knob FX row 0: load into slot 8 failed", "chain master", "kfx bypassed",
                      "project-save /data/q.xpj", "cat /data/q_[ProjectData]/.brakken", "fx-select 0", "idle",
                      "chain master"},
                     "track drum Kit\\n", opt, {"load-fail 1"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "kfx bypassed -> 1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "kfx=hidden\nkfx.fx=0\n")) << r.out;
  EXPECT_EQ(count_of(r.out, "chain master on=1 count=8 0=- 1=- 2=- 3=- 4=- 5=- 6=- 7=-\n"), 2u) << r.out;
  EXPECT_TRUE(contains(r.log(), "knobfx: no Knob FX on the master -- FX Select choice not loaded\n")) << r.log();
}
