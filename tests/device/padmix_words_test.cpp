// Pad Mix's developer command words from /tmp/brakmod.cmd, and the guard in front of the stock's
// insert commands: a stale Q-Link X refuses them, and the old build's unset reference is mended
// before the first one.
#include "tests/device/device.h"

namespace {

// The strips and the insert guard read the parameter writer, which may be found a pass after the
// screens.
const std::vector<std::string> kReady = {"wait-log context: 32 of 32 stock screens found", kSetterFound,
                                         "wait-log padmix: PAD FX wrap installed", "project-load /data/p.xpj"};
// Each level's strip shows before a word acts on it.
const std::vector<std::string> kOpenPad = {"note 1 127", "note 1 0", "mod-page-text Pad FX, Pad|> Pad A01"};
const std::vector<std::string> kToTrack = {"note 12 127", "note 12 0", "mod-page-text Pad FX, Track|> T01 Kit"};

// The command file is read in debug mode.
device_options options() {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\n' > /data/p.xpj"};
  return opt;
}

device_run run(std::vector<std::string> middle, bool reload_stale = false) {
  device_options opt = options();
  std::vector<std::string> steps = kReady;
  if (reload_stale) append(steps, {"qlink stale", "project-load /data/p.xpj"});
  append(steps, kOpenPad);
  append(steps, kToTrack);
  append(steps, middle);
  steps.push_back("quit");
  return run_device(steps, opt);
}

}  // namespace

// On the Track level "pmload" puts effect id 12 (Delay) into slot 2, "pmset" sets its parameter
// 3 to 0.75 and "pmparams" lists it; numbers out of range and an empty slot change nothing.
TEST(PadmixWords, SlotWordsLoadSetAndListTheShownStrip) {
  std::vector<std::string> steps;
  append(steps, command_word("pmset 5 0 100"));
  append(steps, command_word("pmload 12 2"));
  append(steps, {"wait-log padmix: Track slot 2 := effect id 12", "idle", "chain track 1", "mod-page-text Delay"});
  append(steps, command_word("pmset 2 3 750"));
  append(steps, {"wait-log padmix: set slot 2 param 3 := 0.750", "idle", "fx-param track 1 1 3"});
  append(steps, command_word("pmset 1 0 1000"));
  append(steps, command_word("pmparams 1"));
  append(steps, {"wait-log padmix: params: slot 1 empty"});
  append(steps, command_word("pmparams 2"));
  append(steps, {"wait-log padmix: params: slot 2 ", "idle"});
  append(steps, command_word("pmmode"));
  append(steps, {"wait-log padmix: pmmode: base 0x"});
  device_run r = run(steps);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << log;
  EXPECT_TRUE(contains(r.out, "chain track 1 on=1 count=4 0=- 1=12'ADly'")) << r.out;
  EXPECT_TRUE(contains(r.out, "fx-param track 1 1 3 0.750000\n")) << r.out;
  EXPECT_EQ(count_of(log, "padmix: set slot"), 1u) << "slot 5 and the empty slot 1 write nothing\n" << log;
  EXPECT_TRUE(contains(log, "padmix: params:   3 \"")) << log;
  EXPECT_TRUE(contains(log, "\" = 0.7500 \"")) << log;
  EXPECT_FALSE(contains(log, "synth: bad cmd")) << log;
}

// "pmhide" moves the Pad FX of master slot 1 into its hidden home (slot 5); "pminput" switches
// the input target and "mmxget" dumps the (empty) Multi Select set of the Track level.
TEST(PadmixWords, HideInputAndDumpWords) {
  std::vector<std::string> steps = {"insert master 0 1", "idle", "chain master"};
  append(steps, command_word("pmhide 1"));
  append(steps, {"until chain master ~ 4=1'", "idle"});
  append(steps, command_word("pminput 1"));
  append(steps, {"wait-log padmix: dev input target on (input prog 0x"});
  append(steps, command_word("pminput 0"));
  append(steps, {"wait-log padmix: dev input target off"});
  append(steps, command_word("mmxget"));
  append(steps, {"wait-log mselmix: items level 1 |"});
  device_run r = run(steps);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << log;
  EXPECT_TRUE(contains(r.out, "chain master on=1 count=8 0=1'PCtl' 1=- 2=- 3=- 4=- ")) << r.out;
  EXPECT_TRUE(contains(r.out, "chain master on=1 count=8 0=- 1=- 2=- 3=- 4=1'PCtl'")) << r.out;
  EXPECT_TRUE(contains(log, "mselmix: items level 1 |\n")) << "no selection, no items\n" << log;
  EXPECT_TRUE(contains(log, "mselmix: get on 0 level 0 page 1 ")) << log;
}

// "pmkilleq" on the Pad level finds no Kill EQ row: one line, and no insert list is left open.
TEST(PadmixWords, KillEqOnThePadLevelHasNoRow) {
  device_options opt = options();
  std::vector<std::string> steps = kReady;
  append(steps, kOpenPad);
  append(steps, command_word("pmkilleq 1"));
  append(steps, {"wait-log padmix: pmkilleq: no Kill EQ row on the ", "idle", "mod-page-text", "quit"});
  device_run r = run_device(steps, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << log;
  EXPECT_TRUE(contains(log, "padmix: pmkilleq: no Kill EQ row on the Pad level\n")) << log;
  std::string after = page_text(r, 1);
  ASSERT_FALSE(after.empty()) << r.out;
  EXPECT_FALSE(contains(after, "Select Effect")) << "no effect list shows\n" << r.out;
}

// "pmkilleq" on the Track level finds the Kill EQ row and inserts it at once into the slot; no
// insert list is left open.
TEST(PadmixWords, KillEqOnTheTrackLevelLandsInTheSlot) {
  device_options opt = options();
  std::vector<std::string> steps = kReady;
  append(steps, kOpenPad);
  append(steps, kToTrack);
  append(steps, command_word("pmkilleq 1"));
  append(steps, {"wait-log padmix: slot 1 := Kill EQ", "until chain track 1 ~ 'ACVg'", "mod-page-text screen=Kill EQ|Kill EQ  > T01 Kit  Slot 1",
                 "quit"});
  device_run r = run_device(steps, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "chain track 1 on=1 count=4 0=")) << r.out;
  EXPECT_FALSE(contains(r.out, "chain track 1 on=1 count=4 0=-")) << r.out;
  EXPECT_FALSE(contains(r.out, "Select Effect")) << "no effect list shows\n" << r.out;
}

// The next load leaves the Q-Link X object on the old project: "pmload" is refused by the guard
// and the slot stays empty, the stand-in alive.
TEST(PadmixWords, AStaleQLinkRefusesTheInsert) {
  std::vector<std::string> steps;
  append(steps, command_word("pmload 12 2"));
  append(steps, {"wait-log -- insert command refused", "idle", "chain track 1"});
  device_run r = run(steps, true);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << log;
  EXPECT_TRUE(contains(r.out, "stock: Q-Link X stays on the old project")) << r.out;
  EXPECT_TRUE(contains(log, "padmix: Q-Link X check failed (X 0x")) << log;
  EXPECT_TRUE(contains(r.out, "chain track 1 on=1 count=4 0=- 1=- 2=- 3=-\n")) << r.out;
}

#ifdef DEVICE_STOCK_130
// The old build never sets X's reference, which its insert commands read: the first passing
// guard points it at the zero block, once, and both inserts land.
TEST(PadmixWords, TheOldBuildMendsQLinkOnceAndInserts) {
  std::vector<std::string> steps;
  append(steps, command_word("pmload 12 2"));
  append(steps, {"wait-log padmix: Track slot 2 := effect id 12"});
  append(steps, command_word("pmload 5 3"));
  append(steps, {"wait-log padmix: Track slot 3 := effect id 5", "idle", "chain track 1"});
  device_run r = run(steps);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << log;
  EXPECT_EQ(count_of(log, " +0x90 -> zero block\n"), 1u) << log;
  EXPECT_TRUE(contains(log, "padmix: Q-Link fix: X 0x")) << log;
  EXPECT_TRUE(contains(r.out, " 1=12'ADly'")) << r.out;
  EXPECT_TRUE(contains(r.out, " 2=5'")) << r.out;
}
#endif
