// Pad Mix's insert-slot functions on the simulated device: a slot copy lands the effect with its
// values and enable state, and the automation mode of the current program reaches the submix and
// the other drum programs.
#include "tests/device/device.h"

namespace {

// The strips, the slot copy and the mode's current program read the parameter writer, which may
// be found a pass after the screens (kSetterFound).
const char kObjectsReady[] = "wait-log context: 32 of 32 stock screens found";
const std::vector<std::string> kB2 = {"note 13 127", "note 13 0", "idle"}, kB3 = {"note 14 127", "note 14 0", "idle"};

device_run run(const std::string& project, std::vector<std::string> steps) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\n" + project + "' > /data/p.xpj"};
  opt.env = {"BRAKMOD_DEBUG=1"};
  steps.insert(steps.begin(),
               {kObjectsReady, kSetterFound, "wait-log padmix: PAD FX wrap installed", "project-load /data/p.xpj"});
  steps.push_back("quit");
  return run_device(steps, opt);
}

void add(std::vector<std::string>& a, const std::vector<std::string>& b) { a.insert(a.end(), b.begin(), b.end()); }

}  // namespace

// Dup To Submix copies both slots of the track onto Submix 1: the effects, the values set on the
// source, and the second slot switched off on Pad Mix (ENCODER PUSH on its row) stays off on the
// copy; one Undo (the switch is a step of its own) empties the submix again.
TEST(PadmixSlots, ASlotCopyCarriesTheValuesAndTheEnableState) {
  std::vector<std::string> steps = {"insert 1 0 5", "insert 1 1 12", "fx-param track 1 0 2 0.75",
                                    "fx-param track 1 1 3 0.3",
                                    // Pad Mix's Track level: row 2, ENCODER PUSH switches its effect off; closed again
                                    "note 1 127", "note 1 0", "wait-log padmix: opened on Pad", "note 12 127",
                                    "note 12 0", "wait-log padmix: B1 -> Track",
                                    "mod-page-text Pad FX, Track|selected=1 | ",  // a turn before it is lost
                                    "cc 100 1", "mod-page-text > Delay",
                                    "note 111 127", "note 111 0", "wait-log padmix: slot 2 enable toggled",
                                    "note 1 127", "note 1 0", "wait-log padmix: closed", "chain track 1",
                                    "call explode_ask 0", "mod-page-text Dup. Track: copy the track"};
  add(steps, kB2);
  add(steps, {"mod-page-text Events: Off"});
  add(steps, kB3);
  add(steps, {"mod-page-text To Sub 1: 2 FX (less CPU)"});
  add(steps, kB3);
  add(steps, {"wait-log explode: Dup To Submix 1", "chain submix 1", "fx-param submix 1 0 2", "fx-param submix 1 1 3",
              "fx-param submix 1 1 4", "undo", "chain submix 1"});
  device_run r = run("track drum Kit\\n", steps);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << log;
  EXPECT_TRUE(contains(r.out, "fx-param track 1 0 2 0.750000\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "chain track 1 on=1 count=4 0=5'")) << r.out;
  EXPECT_TRUE(contains(r.out, " 1=12'ADly'off 2=- 3=-\n")) << r.out;
  size_t copied = r.out.find("chain submix 1 on=1 count=4 0=5'");
  ASSERT_NE(copied, std::string::npos) << r.out << log;
  std::string after = r.out.substr(copied);
  EXPECT_TRUE(contains(after, "' 1=12'ADly'off 2=- 3=-\nfx-param submix 1 0 2 0.750000\n"
                              "fx-param submix 1 1 3 0.300000\nfx-param submix 1 1 4 0.500000\n"))
      << r.out;
  EXPECT_TRUE(contains(after, "undo 1 1\nchain submix 1 on=1 count=4 0=- 1=- 2=- 3=-\n")) << r.out;
  EXPECT_TRUE(contains(log, "padmix: slot 1 (id 5) -> 0x")) << log;
  EXPECT_TRUE(contains(log, ": 16 params, enable 1, all on 1\n")) << log;  // id 5, the parametric EQ
  EXPECT_TRUE(contains(log, "padmix: slot 2 (id 12) -> 0x")) << log;
  EXPECT_TRUE(contains(log, ": 8 params, enable 0, all on 1\n")) << log;
}

// The mode of the current track's program goes to the submix programs of the project's bus
// tracks and the other drum programs after the stock's mute entry (as after every load); mode 0
// changes nothing. The stock's project has the one bus track of Submix 1: Submix 8, a bus the
// library adds, has none yet and keeps its mode.
TEST(PadmixSlots, TheBusAutomationModeFollowsTheCurrentProgram) {
  const std::vector<std::string> shown = {"automode track 2", "automode track 3", "automode submix 1",
                                          "automode submix 8"};
  std::vector<std::string> steps = {"automode track 1 2", "mute-entry reset", "idle"};
  add(steps, shown);
  add(steps, {"automode track 1 0", "automode track 2 1", "mute-entry reset", "idle"});
  add(steps, shown);
  add(steps, {"automode track 1 1", "mute-entry reset", "idle"});
  add(steps, shown);
  device_run r = run("track drum One\\ntrack drum Two\\ntrack drum Three\\n", steps);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "automode track 2 2\nautomode track 3 2\nautomode submix 1 2\nautomode submix 8 0\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "automode track 2 1\nautomode track 3 2\nautomode submix 1 2\nautomode submix 8 0\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "automode track 2 1\nautomode track 3 1\nautomode submix 1 1\nautomode submix 8 0\n"))
      << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "padmix: submix program 0x")) << log;
  EXPECT_TRUE(contains(log, " automation mode 2\n")) << log;
  EXPECT_TRUE(contains(log, "padmix: drum program 0x")) << log;
}
