// The Out 1/2 master's eight insert slots, and the performance-effect guard around changes of
// its slots: the stock objects that cache an effect never read one that left.
#include "tests/device/device.h"

namespace {

const char kObjectsReady[] = "wait-log context: 32 of 32 stock screens found";

device_run run(std::vector<std::string> steps, device_options opt = {}) {
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\n' > /data/p.xpj"};
  steps.insert(steps.begin(), kObjectsReady);
  steps.push_back("quit");
  return run_device(steps, opt);
}

}  // namespace

// Only the Out 1/2 master is built with 8 slots; the Out 3/4 master, the submixes and the drum
// programs, made before or after, keep the stock's 4. Without the library it has 4 too.
TEST(Master, TheOut12MasterHasEightSlots) {
  device_run r = run({"masters", "chain master", "chain submix 1", "project-load /data/p.xpj", "chain track 1",
                      "insert master 7 12", "chain master"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "master out12 \"Master\" slots=8\nmaster out34 \"Out 3/4\" slots=4\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "chain master on=1 count=8 0=- 1=- 2=- 3=- 4=- 5=- 6=- 7=-\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "chain submix 1 on=1 count=4 0=- 1=- 2=- 3=-\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "chain track 1 on=1 count=4 0=- 1=- 2=- 3=-\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "chain master on=1 count=8 0=- 1=- 2=- 3=- 4=- 5=- 6=- 7=12'ADly'\n")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "master: armed for Out 1/2 -> 8 slots\n")) << log;
  EXPECT_TRUE(contains(log, " out12=1 inserts=0x")) << log;
  EXPECT_EQ(count_of(log, "slots=8 hits=1 pid="), 1u) << log;
  // the Out 3/4 master, and the seven buses the submixes add as MasterPrograms
  EXPECT_EQ(count_of(log, " out12=0 inserts=0x"), 8u) << log;
  EXPECT_EQ(count_of(log, " type=8 arg4=0 out12=0 inserts=0x"), 7u) << log;
  EXPECT_FALSE(contains(log, "WARNING")) << log;

  device_options stock_alone;
  stock_alone.mod = false;
  device_run s = run_device({"masters", "quit"}, stock_alone);
  ASSERT_EQ(s.status, 0) << s.out;
  EXPECT_TRUE(contains(s.out, "master out12 \"Master\" slots=4\n")) << s.out;
}

namespace {
// Effects leave master slots through the guard that the Knob FX set-slot hook runs around the
// user's picks: the Pad FX (a second one waits in slot 5), a Color Comp whose COMPRESSOR screen
// is open, and row 2 replaced while the Flex Beat sits in slot 3; then nine effect screens open.
const std::vector<std::string> kMoves = {
    "insert master 5 1", "insert master 0 1", "insert master 0 0", "masters",
    "insert master 2 3", "fx-screen 2", "insert master 2 0", "masters",
    "insert master 2 2", "insert master 1 12", "masters", "trace"};
}  // namespace

TEST(Master, EffectsLeaveMasterSlotsWithoutStaleReads) {
  std::vector<std::string> steps = kMoves;
  for (int i = 0; i < 8; i++) steps.push_back("fx-screen 1");
  steps.insert(steps.end(), {"fx-screen close", "fx-screen close", "fx-screen 1", "masters"});
  device_run r = run(steps);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "stock-fault ")) << r.out;
  EXPECT_EQ(count_of(r.out, "stock-faults 0\n"), 4u) << r.out;
  // the properties let go of the Pad FX and found the other one; the meter let go of the Color
  // Comp and its screen shows the empty slot; the Flex Beat timer runs for slot 3
  EXPECT_TRUE(contains(r.out, "padfx-props fx=slot 5\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "compressor meter=-\nfx-screens 1\nfx-screen slot=2 fx=- shows=-\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "flexbeat fx=slot 2 timer=on slot=2\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "fx-screens 8\n")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "leaves master slot 1, caches cleared 0x1\n")) << log;
  EXPECT_TRUE(contains(log, "perffx: COMPRESSOR meter 0x")) << log;
  EXPECT_TRUE(contains(log, "perffx: row 2 changed, Flex Beat in slot 3: its timer restarted\n")) << log;
  EXPECT_EQ(count_of(log, "not tracked (list full)\n"), 1u) << log;
  EXPECT_EQ(count_of(log, "(uid 0x"), 9u) << log;  // eight, and the one that took a freed place
}

// The same moves with the guard not installed: the stock objects read the effects that left.
TEST(Master, WithoutTheGuardTheStockReadsDeadEffects) {
  device_options opt;
  opt.env = {"BRAKMOD_ONLY=context"};
  device_run r = run(kMoves, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "stock-fault PadFxProperties")) << r.out;
  EXPECT_TRUE(contains(r.out, "stock-fault CompressorMeter")) << r.out;
  EXPECT_TRUE(contains(r.out, "flexbeat fx=slot 2 timer=off slot=-1\n")) << r.out;
}
