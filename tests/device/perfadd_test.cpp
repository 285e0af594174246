// The effect-add prompts and the Input FX shortcut on the simulated device: KNOB FX without a
// Knob FX on the master asks to add it, a full master offers the hidden slot, an effect screen
// opened while its effect is off asks to add it, and SHIFT+B2 on Sample Record opens Input FX.
#include "tests/device/device.h"

namespace {
const std::vector<std::string> kKnobFx = {"note 0 127", "note 0 0"};
const std::vector<std::string> kB2 = {"note 13 127", "note 13 0"}, kB3 = {"note 14 127", "note 14 0"};

std::vector<std::string> with(std::vector<std::string> steps) {
  // the Knob FX is Delay's row (the row it adds back), then taken off the master
  steps.insert(steps.begin(), {kScreensFound, kPopupsReady, "wait-log context: AC50KnobFxInserts @", "fx-select 0",
                               "insert master 3 0"});
  steps.push_back("quit");
  return steps;
}
void add(std::vector<std::string>& to, const std::vector<std::string>& more) { to.insert(to.end(), more.begin(), more.end()); }

// The four visible master slots taken, KNOB FX, "Insert", then `answer` to "MASTER FULL".
std::vector<std::string> master_full(const std::vector<std::string>& answer) {
  std::vector<std::string> s = {"insert master 0 12", "insert master 1 12", "insert master 2 12", "insert master 3 12"};
  add(s, kKnobFx);
  s.push_back("mod-page-text ADD KNOB FX?");
  add(s, kB3);
  s.push_back("mod-page-text MASTER FULL|Use Hidden|Mixer");
  add(s, answer);
  return s;
}
}  // namespace

// "Insert" puts the Knob FX into the free visible slot, and the press that asked is carried out.
TEST(Perfadd, KnobFxInsert) {
  std::vector<std::string> s = {"idle", "trace"};
  add(s, kKnobFx);
  s.push_back("mod-page-text ADD KNOB FX?|Insert|Hidden");
  add(s, kB3);
  s.insert(s.end(), {"until trace ~ knobfx-button", "chain master"});
  device_run r = run_device(with(s));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.log(), "perfadd: KNOB FX with no Knob FX -- asked (tid ")) << r.log();
  EXPECT_TRUE(contains(r.out, "chain master on=1 count=8 0=- 1=- 2=- 3=12'ADly' 4=-")) << r.out;
}

// With the four visible slots taken "Insert" offers "MASTER FULL"; "Use Hidden" adds it hidden.
TEST(Perfadd, MasterFullUsesTheHiddenSlot) {
  std::vector<std::string> s = master_full(kB2);
  s.insert(s.end(), {"until trace ~ knobfx-button", "chain master"});
  device_run r = run_device(with(s));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, " 3=12'ADly' 4=- 5=- 6=- 7=12'ADly'\n")) << r.out;
}

// With the four visible slots taken "Insert" offers "MASTER FULL"; "Mixer" opens the Pad Mix on
// the Master.
TEST(Perfadd, MasterFullOpensTheMixer) {
  std::vector<std::string> s = master_full(kB3);
  s.insert(s.end(), {"mod-page-text Pad FX, Master", "chain master"});
  device_run r = run_device(with(s));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, " 3=12'ADly' 4=- 5=- 6=- 7=-\n")) << "nothing added\n" << r.out;
}

// SHIFT+KNOB FX with no Knob FX asks; "Insert" adds it and the shifted press is carried out: FX
// Select opens.
TEST(Perfadd, ShiftedKnobFxInsertOpensFxSelect) {
  std::vector<std::string> s = {"idle", "note 49 127"};
  add(s, kKnobFx);
  s.insert(s.end(), {"note 49 0", "mod-page-text ADD KNOB FX?|Insert|Hidden"});
  add(s, kB3);
  s.insert(s.end(), {"until mode ~ 8357", "chain master"});
  device_run r = run_device(with(s));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.log(), "perfadd: KNOB FX (SHIFT) with no Knob FX -- asked (tid ")) << r.log();
  EXPECT_TRUE(contains(r.out, "chain master on=1 count=8 0=- 1=- 2=- 3=12'ADly' 4=-")) << r.out;
}

// The Flex Beat screen opened with Flex Beat off in the side file asks once; "Insert" puts Flex
// Beat into its own visible slot, 2.
TEST(Perfadd, FlexBeatIsOff) {
  std::vector<std::string> s = {"mod-sidecar row 2 0", "go FlexBeatScreen", "mod-page-text FLEX BEAT IS OFF|Flex Beat is off."};
  add(s, kB3);
  s.push_back("until chain master ~ 1=2'FLBP'");
  device_run r = run_device(with(s));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_EQ(count_of(r.log(), "perfadd: Flex Beat screen with the effect off -- asked\n"), 1u) << r.log();
  EXPECT_TRUE(contains(r.out, "chain master on=1 count=8 0=- 1=2'FLBP' 2=- 3=- 4=-")) << r.out;
}

// SHIFT+B2 on Sample Record opens the Pad Mix's Input FX page; the stock never gets that B2.
TEST(Recfx, ShiftB2OpensInputFx) {
  device_run r = run_device({kScreensFound, kPopupsReady, "note 6 127", "note 6 0", "until mode ~ base 8360", "mode 8361",
                             "until mode ~ base 8361", "wait-log context: Sample Record screen @", "wait-log recfx: init",
                             "idle", "trace", "note 49 127", "note 13 127", "note 13 0", "note 49 0",
                             "mod-page-text screen=Input FX", "trace", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  size_t last = r.out.rfind("trace end");
  size_t before = r.out.rfind("trace end", last - 1);
  ASSERT_NE(before, std::string::npos) << r.out;
  EXPECT_FALSE(contains(r.out.substr(before, last - before), "note 13")) << r.out;
}
