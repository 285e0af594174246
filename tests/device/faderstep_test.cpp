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

// Nudge and Zoom (the default) leave the stock's switch: in Step Edit the step fader takes the
// fader, and a fader move leaves the kit and the track at their levels.
TEST(FaderStep, NudgeAndZoomLeaveTheStockSwitch) {
  for (const char* setting : {"faderstep=0", "faderstep=2"}) {
    device_options opt;
    opt.pre = {conf(setting)};
    device_run r = run_device(
        with(with({kScreens, "level 1"}, kShiftSeq), {"cc 20 100", "idle", "responders", "level 1", "quit"}), opt);
    ASSERT_EQ(r.status, 0) << setting << r.out;
    EXPECT_TRUE(contains(r.out, "responders fader=0 step-fader=1 note-repeat=1 label=- kit=1.000")) << setting << r.out;
    size_t before = r.out.find("level 1 position="), after = r.out.find("level 1 position=", before + 1);
    ASSERT_NE(after, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(after, r.out.find('\n', after) - after),
              r.out.substr(before, r.out.find('\n', before) - before))
        << setting << ": the track keeps its level\n"
        << r.out;
#ifdef DEVICE_STOCK_130
    EXPECT_TRUE(contains(r.out, "level=0.708\n")) << setting << ": the level the fader shows is the track's\n" << r.out;
#endif
  }
}

// SHIFT+SAMPLE opens Step Edit by default and Input Config when the setting says so at start.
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

// The setting changed on the settings screen of a running device rewrites the stock word at
// once: from Input Config at start, SHIFT+SAMPLE opens Step Edit once it is set so, and Input
// Config again once it is set back.
TEST(FaderStep, ShiftSampleFollowsTheSettingWhileRunning) {
  // SHIFT+PAD 8 and B2 open the settings list; SYSTEM opens once, then stays open
  const std::vector<std::string> settings = {"note 49 127", "pad 7 100",   "pad 7 0", "note 49 0",
                                             "idle",        "note 13 127", "note 13 0"};
  const std::vector<std::string> first = {"cc 100 5", "note 111 127", "note 111 0", "cc 100 1", "note 111 127",
                                          "note 111 0"};
  const std::vector<std::string> again = {"cc 100 6", "note 111 127", "note 111 0"};
  // in Shortcuts, Shift+Sample is 13 rows down (the headers count); B1 twice leaves the settings
  auto set_to = [](int step, const char* value) {
    return std::vector<std::string>{
        "flips 3", "mod-page-text SHIFT + PAD", "cc 100 13", "flips 3", "mod-page-text > Shift+Sample",
        "note 111 127", "note 111 0", "cc 100 " + std::to_string(step), "note 111 127", "note 111 0",
        std::string("wait-log settings: Shift+Sample = ") + value, "note 12 127", "note 12 0", "note 12 127",
        "note 12 0", "idle"};
  };
  std::vector<std::string> cmds = {kScreens, "wait-log context: MIDI Config screen @"};
  cmds = with(with(with(cmds, settings), first), set_to(1, "Pad View"));
  cmds = with(cmds, {"wait-log stepmap: SHIFT+SAMPLE = Step Edit"});
  cmds = with(cmds, with(kShiftSample, {"mode"}));
  cmds = with(with(with(cmds, settings), again), set_to(127, "Input Config"));
  cmds = with(cmds, {"wait-log stepmap: SHIFT+SAMPLE = Input Config"});
  cmds = with(cmds, with(kShiftSample, {"mode", "quit"}));
  device_options opt;
  opt.pre = {conf("shiftsample=0")};
  device_run r = run_device(cmds, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  size_t step = r.out.find("mode 8366 base 8366 top 12416\n"), input = r.out.find("top 12533\n", step);
  EXPECT_NE(step, std::string::npos) << r.out;
  EXPECT_NE(input, std::string::npos) << "Input Config after Step Edit\n" << r.out;
  EXPECT_EQ(count_of(r.log(), "stepmap: SHIFT+SAMPLE = "), 2u) << "one write each way\n" << r.log();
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
