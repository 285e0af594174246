// The Knob FX model on the Out 1/2 master: the slot dump, adding performance effects, moving them
// to their hidden homes and back with their settings and side-file keys, and a move whose load
// fails giving the effect back.
#include "tests/device/device.h"

namespace {

const char kObjectsReady[] = "wait-log context: 32 of 32 stock screens found";

device_run run(std::vector<std::string> steps, device_options opt = {}) {
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\n' > /data/p.xpj"};
  // the moves need the Knob FX object, and Pad Mix's actions the stock controller
  steps.insert(steps.begin(), {kObjectsReady, "wait-log context: AC50KnobFxInserts @", kSetterFound,
                               "project-load /data/p.xpj"});
  steps.push_back("quit");
  return run_device(steps, opt);
}

// Pad Mix opened from SEQ, B1 up to the master strip, the encoder down to the row that shows the
// effect's name, then SHIFT+B3 with "Use Hidden" on: the removal question's Remove hides it.
std::vector<std::string> hide_row(const std::string& name, const std::string& title, const std::string& done,
                                  int row = 0) {
  std::vector<std::string> steps = {"wait-log padmix: PAD FX wrap installed", "until mode ~ base 8362 top 12416",
                                    "note 1 127", "wait-log padmix: opened on Pad", "note 1 0"};
  for (const char* level : {"Track", "Submix", "Master"})
    steps.insert(steps.end(), {"note 12 127", "note 12 0", std::string("wait-log padmix: B1 -> ") + level});
  // the level's first row is focused once its page is built: a turn before that is lost
  steps.push_back("mod-page-text Pad FX, Master|selected=1 | ");
  for (int i = 0; i < row; i++) steps.push_back("cc 100 1");
  steps.push_back("mod-page-text Pad FX, Master|selected=" + std::to_string(row + 1) + " | " + name);
  steps.insert(steps.end(), {"note 49 127", "note 14 127", "note 14 0", "note 49 0",
                             "wait-log dialog: \"" + title + "\" open", "note 13 127", "note 13 0",
                             "wait-log dialog: \"" + title + "\" B2 on", "note 14 127", "note 14 0",
                             "wait-log " + done, "idle"});
  return steps;
}

// The compressor screen opened with Color Comp off in the side file asks to add it; "Hidden"
// puts it into its home slot.
const std::vector<std::string> kColorCompHidden = {"mod-sidecar row 3 0", "mode 8356",
                                                   "mod-page-text COLOR COMP. IS OFF|Hidden", "note 13 127",
                                                   "note 13 0", "until chain master ~ 6=3'CCMP'", "mode 8360"};

// Then B3 on that row, now empty, lists the effects with the hidden one first, and ENCODER PUSH
// brings it back there.
const std::vector<std::string> kUnhideFirstRow = {"note 14 127", "note 14 0", "mod-page-text Select Effect",
                                                  "note 111 127", "note 111 0"};

}  // namespace

// "mslots" dumps the eight slots of the master from the UI thread, with the Knob FX slot at its
// default and no side-file keys yet (the command file is read in debug mode).
TEST(Knobfx, MslotsDumpsTheEightSlots) {
  device_options debug;
  debug.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run({"insert master 1 12", "put /tmp/brakmod.cmd mslots", "wait-log knobfx: mslots:   slot 8 "}, debug);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "knobfx: mslots: 8 slots, Knob FX slot 3, keys padfx -2 flexbeat -2 colorcomp -2 kfx -2 (tid "))
      << log;
  EXPECT_TRUE(contains(log, " uid 0x41446c79 enable 1 params 8\n")) << log;  // the Delay in slot 2
  EXPECT_EQ(count_of(log, " uid 0x00000000 enable 0 params 0\n"), 7u) << log;
}

// The prompts of effects that are off add them: Color Comp's "Hidden" into its home slot, with
// the side file following; Flex Beat's "Insert" into its own free row.
TEST(Knobfx, PromptsAddTheEffectsTheyAskFor) {
  std::vector<std::string> steps = {"insert master 2 12"};
  steps.insert(steps.end(), kColorCompHidden.begin(), kColorCompHidden.end());
  steps.insert(steps.end(), {"mod-sidecar row 2 0", "go FlexBeatScreen", "mod-page-text FLEX BEAT IS OFF|Insert",
                             "note 14 127", "note 14 0", "until chain master ~ 1=2'FLBP'", "chain master", "mod-sidecar"});
  device_run r = run(steps);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "chain master on=1 count=8 0=- 1=2'FLBP' 2=12'ADly' 3=- 4=- 5=- 6=3'CCMP' 7=-\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "colorcomp=hidden\ncolorcomp.en=1\n")) << r.out;
}

// The Pad FX the user chose, shown on its screen, goes to its home from the master strip (SHIFT+B3,
// "Use Hidden", Remove) and back from the effect list: no stock object reads it after it left,
// and the side file follows.
TEST(Knobfx, PadFxGoesHomeWithoutAStaleRead) {
  std::vector<std::string> steps = {"insert master 0 1", "fx-screen 0", "fx-param master 0 5 0.75"};
  for (const std::string& step : hide_row("Pad FX", "REMOVE PAD FX?", "knobfx: row 1 hidden in slot 5")) steps.push_back(step);
  steps.insert(steps.end(), {"chain master", "masters", "mod-sidecar"});
  steps.insert(steps.end(), kUnhideFirstRow.begin(), kUnhideFirstRow.end());
  steps.insert(steps.end(), {"wait-log knobfx: hidden 1 moved to row 1", "idle", "chain master", "fx-param master 0 5",
                             "masters"});
  device_run r = run(steps);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "chain master on=1 count=8 0=- 1=- 2=- 3=- 4=1'PCtl' 5=- 6=- 7=-\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "padfx=hidden\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "chain master on=1 count=8 0=1'PCtl' 1=- 2=- 3=- 4=- 5=- 6=- 7=-\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "fx-param master 0 5 0.750000\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "stock-fault ")) << r.out;
  EXPECT_EQ(count_of(r.out, "stock-faults 0\n"), 2u) << r.out;
}

// A hidden Color Comp keeps its parameters and its enable in the side file, refreshed at each save,
// and brings them back.
TEST(Knobfx, ColorCompHiddenKeepsItsSettingsInTheSideFile) {
  std::vector<std::string> steps = {"insert master 0 3", "fx-param master 0 2 0.75"};
  for (const std::string& step : hide_row("Color Comp.", "REMOVE COLOR COMP?", "knobfx: row 1 hidden in slot 7")) steps.push_back(step);
  // a change of the hidden effect reaches the side file when the project is saved
  steps.insert(steps.end(), {"fx-param master 6 2", "mod-sidecar", "fx-param master 6 3 0.5",
                             "project-save /data/p.xpj", "cat /data/p_[ProjectData]/.brakken"});
  steps.insert(steps.end(), kUnhideFirstRow.begin(), kUnhideFirstRow.end());
  steps.insert(steps.end(), {"wait-log knobfx: hidden 3 moved to row 1", "idle", "chain master", "fx-param master 0 2"});
  device_run r = run(steps);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "fx-param master 6 2 0.750000\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "colorcomp=hidden\ncolorcomp.en=1\ncolorcomp.p0=0\ncolorcomp.p1=0.125\ncolorcomp.p2=0.75\n"
                             "colorcomp.p3=0.375\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "colorcomp.p2=0.75\ncolorcomp.p3=0.5\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "chain master on=1 count=8 0=3'CCMP' 1=- 2=- 3=- 4=- 5=- 6=- 7=-\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "fx-param master 0 2 0.750000\n")) << r.out;
}

// A move whose load fails puts the effect back where it was, with its parameters: a Color Comp,
// and the Knob FX (the Delay in slot 4), which comes back through the Knob FX object's row load,
// so the KNOB FX screen's K1 drives the effect that came back.
TEST(Knobfx, AFailedLoadGivesTheEffectBack) {
  struct move_case {
    std::vector<std::string> steps;
    const char* chain;
    const char* param;
    const char* driven;
  };
  std::vector<std::string> from_strip = {"insert master 0 3", "fx-param master 0 2 0.75", "load-fail 1"};
  for (const std::string& step : hide_row("Color Comp.", "REMOVE COLOR COMP?", "knobfx: kind 3 back in slot 1"))
    from_strip.push_back(step);
  from_strip.insert(from_strip.end(), {"chain master", "fx-param master 0 2"});
  std::vector<std::string> knobfx_row = {"fx-select 0", "fx-param master 3 2 0.75", "load-fail 1"};
  for (const std::string& step : hide_row("(Knob FX) Delay", "REMOVE KNOB FX?", "knobfx: kind 4 back in slot 4", 3))
    knobfx_row.push_back(step);
  knobfx_row.insert(knobfx_row.end(), {"chain master", "fx-param master 3 2", "go KnobFxScreen", "cc 16 127", "idle",
                                       "fx-param master 3 0"});
  const move_case cases[] = {
      {from_strip, "chain master on=1 count=8 0=3'CCMP' 1=- 2=- 3=- 4=- 5=- 6=- 7=-\n",
       "fx-param master 0 2 0.750000\n", ""},
      {knobfx_row, "chain master on=1 count=8 0=- 1=- 2=- 3=12'ADly' 4=- 5=- 6=- 7=-\n", "fx-param master 3 2 0.750000\n",
       "fx-param master 3 0 1.000000\n"},
  };
  for (const move_case& c : cases) {
    device_run r = run(c.steps);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
    EXPECT_TRUE(contains(r.out, c.chain)) << r.out;
    EXPECT_TRUE(contains(r.out, c.param)) << r.out;
    EXPECT_TRUE(contains(r.log(), "load into slot ")) << r.log();
    EXPECT_TRUE(contains(r.log(), " back in slot ")) << r.log();
    EXPECT_TRUE(contains(r.out, c.driven)) << r.out;
  }
}
