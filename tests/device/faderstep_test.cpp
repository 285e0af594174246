// The fader and shortcuts around Step Edit: with the Fader Menu setting the fader keeps its
// menu's mapping in Step Edit, where Kit Volume sets and names the current track's volume;
// SHIFT+SAMPLE opens Step Edit or Input Config by setting; quick sequence picks end on the last.
#include "tests/device/device.h"

namespace {

const char kScreens[] = "wait-log context: 32 of 32 stock screens found";
const std::vector<std::string> kShiftSeq = {"note 49 127", "note 7 127", "note 7 0", "note 49 0", "idle"};
const std::vector<std::string> kShiftSample = {"note 49 127", "note 6 127", "note 6 0", "note 49 0", "idle"};

std::string conf(const char* line) { return std::string("printf '") + line + "\\n' > /media/VAZSD/brakmod.conf"; }

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(FaderStep, TrackVolumeInStepEditFollowsTheFaderMenu) {
  device_options opt;
  opt.pre = {conf("faderstep=1")};
  device_run r = run_device(with(with({kScreens, "level 1"}, kShiftSeq),
                                 {"responders", "cc 20 100", "idle", "responders", "level 1", "quit"}),
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  // the stock switch would hand the fader to the step fader; the menu's responder keeps it
  EXPECT_TRUE(contains(r.out, "responders fader=1 step-fader=0 note-repeat=1 label=Track Volume kit=1.000")) << r.out;
  EXPECT_TRUE(contains(r.out, "level 1 position=0.7874")) << r.out;
#ifdef DEVICE_STOCK_130
  EXPECT_TRUE(contains(r.out, "level=0.787\n")) << r.out;  // the level the fader shows is the track's
  EXPECT_TRUE(contains(r.log(), "faderstep: kit volume -> strip vol, 3 of 3 patches\n")) << r.log();
#else
  EXPECT_TRUE(contains(r.out, "recorded=1")) << r.out;  // the move went through the recording routine
  EXPECT_TRUE(contains(r.log(), "faderstep: kit volume -> strip vol, 3 of 3 patches\n")) << r.log();
#endif
}

// Nudge and Zoom leave the stock's switch: the step fader takes the fader, the kit keeps its level.
TEST(FaderStep, NudgeLeavesTheStockSwitch) {
  device_options opt;
  opt.pre = {conf("faderstep=0")};
  device_run r = run_device(with(with({kScreens}, kShiftSeq), {"responders", "quit"}), opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "responders fader=0 step-fader=1 note-repeat=1 label=- kit=1.000")) << r.out;
}

// SHIFT+SAMPLE opens Step Edit by default and Input Config when set so; changing the setting
// back and forth rewrites the stock word once each way.
TEST(FaderStep, ShiftSampleOpensStepEditOrInputConfig) {
  device_run step = run_device(with({kScreens}, with(kShiftSample, {"mode", "quit"})));
  ASSERT_EQ(step.status, 0) << step.out;
  EXPECT_TRUE(contains(step.out, "mode 8366 base 8366 top 12416\n")) << step.out;
  EXPECT_EQ(count_of(step.log(), "stepmap: SHIFT+SAMPLE = Step Edit"), 1u) << step.log();

  device_options opt;
  opt.pre = {conf("shiftsample=0")};
  device_run input = run_device(with({kScreens}, with(kShiftSample, {"mode", "quit"})), opt);
  ASSERT_EQ(input.status, 0) << input.out;
  EXPECT_TRUE(contains(input.out, "top 12533\n")) << input.out;
  EXPECT_FALSE(contains(input.log(), "stepmap: SHIFT+SAMPLE")) << input.log();
}

// The stock re-asserts its first pick behind the second; with the library the last one stays.
TEST(FaderStep, QuickPicksEndOnTheLast) {
  const std::vector<std::string> picks = {"seq-request 2 3", "idle", "sequence", "quit"};
  device_run fixed = run_device(with({kScreens}, picks));
  ASSERT_EQ(fixed.status, 0) << fixed.out;
  EXPECT_TRUE(contains(fixed.out, "sequence current=4 ")) << fixed.out;
  EXPECT_TRUE(contains(fixed.log(), "selrace: dropped stale select of seq 2 (newest 3)\n")) << fixed.log();

  device_options stock;
  stock.mod = false;
  device_run raced = run_device(with({"until objects ~ object InputConfigScreen"}, picks), stock);
  ASSERT_EQ(raced.status, 0) << raced.out;
  EXPECT_TRUE(contains(raced.out, "sequence current=3 ")) << raced.out;
}
