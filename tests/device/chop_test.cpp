// Chop mode widened: K3's positions up to Regions 128 with their names, slices past the first
// bank, and the Threshold Max limit on threshold chopping.
#include "tests/device/device.h"

namespace {

// One drum track whose pad A01 holds 100 clicks 25 ms apart; thrmax the setting's index.
device_options clicks(int thrmax) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Clicks\\n' > /data/Song.xpj",
             std::string(SOX_PATH) + " -D -n -r 44100 -c 2 -b 16 /data/Clicks.wav synth 0.005 sine 1000 pad 0 0.02 repeat 99",
             "printf 'thrmax=" + std::to_string(thrmax) + "\\n' > /media/VAZSD/brakmod.conf"};
  return opt;
}

std::vector<std::string> in_chop(std::vector<std::string> steps) {
  std::vector<std::string> script = {"wait-log context: 32 of 32 stock screens found", kSetterFound,
                                     "project-load /data/Song.xpj", "current-pad 0", "sample-load /data/Clicks.wav",
                                     "go SampleScreen", "until objects ~ shown SampleScreen", "chop enter",
                                     "until chop-state ~ ready=1"};
  script.insert(script.end(), steps.begin(), steps.end());
  script.push_back("quit");
  return script;
}

}  // namespace

TEST(Chop, K3ReachesRegions128WithItsNameAndSlicesPastTheFirstBank) {
  device_run r = run_device(in_chop({"cc 18 108", "until chop-state ~ slices=128", "cc 18 127", "until chop-state ~ type=0"}),
                            clicks(3));
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "chop: slice limits: 17 of 17 words patched\n")) << log;
  EXPECT_TRUE(contains(log, "chop: K3 regions up to 128 (Manual = 7)\n")) << log;
  EXPECT_TRUE(contains(log, "chop: K3 names for 8 Chop Types\n")) << log;
  EXPECT_TRUE(contains(r.out, "type=2 k3=6 name=\"Regions 128\" slices=128 ")) << r.out;
  // position 7 is Manual: the slices stay
  EXPECT_TRUE(contains(r.out, "type=0 k3=7 name=\"Manual\" slices=128 ")) << r.out;
}

TEST(Chop, ThresholdMaxCapsThresholdSlices) {
  struct {
    int index, slices;
  } cases[] = {{2, 64}, {3, 100}};
  for (auto c : cases) {
    device_run r = run_device(in_chop({"cc 18 0", "until chop-state ~ type=1", "chop-state"}), clicks(c.index));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "name=\"Threshold\" slices=" + std::to_string(c.slices) + " ")) << c.index << "\n" << r.out;
    if (c.index == 2) EXPECT_TRUE(contains(r.log(), "chop: Threshold Max 64\n")) << r.log();
  }
}
