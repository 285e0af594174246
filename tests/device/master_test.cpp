// The Out 1/2 master's eight insert slots.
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
  EXPECT_EQ(count_of(log, " out12=0 inserts=0x"), 1u) << log;
  EXPECT_FALSE(contains(log, "WARNING")) << log;

  device_options stock_alone;
  stock_alone.mod = false;
  device_run s = run_device({"masters", "quit"}, stock_alone);
  ASSERT_EQ(s.status, 0) << s.out;
  EXPECT_TRUE(contains(s.out, "master out12 \"Master\" slots=4\n")) << s.out;
}
