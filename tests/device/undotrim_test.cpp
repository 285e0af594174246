// Undo trimming on the device: a stock that keeps every undo step, sample edits that write files
// into the working project's folder, and /data or the RAM running short.
#include "tests/device/device.h"

namespace {

const std::string kFolder = "data/TempProjects/Temp-Project_[ProjectData]/";

std::string edit_file(int n, int pad) {
  char name[48];
  snprintf(name, sizeof name, "Edit_%03d_pad%d.wav", n, pad + 1);
  return kFolder + name;
}

// Edit 1 on pad 0 (which keeps using it), then edits of pad 1 up to `steps`; the one at
// `path_step` (from 1) names its file by path.
std::vector<std::string> edits(int steps, int path_step = 0) {
  std::vector<std::string> s = {kScreensFound, "wait-log undotrim: on", "sample-edit 0"};
  for (int i = 2; i <= steps; i++) s.push_back(i == path_step ? "sample-edit 1 path" : "sample-edit 1");
  return s;
}

device_options keeps_every_step() {
  device_options opt;
  opt.env = {"SIM_UNDO_LIMIT=0"};
  return opt;
}

TEST(UndoTrim, LowSpaceKeepsHalfAndDeletesOnlyTheUnusedFilesOfTheStepsThatWent) {
  std::vector<std::string> s = edits(40);
  for (const char* line : {"undo-steps", "data-room 500", "wait-log undotrim: free", "undo-steps", "quit"}) s.push_back(line);
  device_run r = run_device(s, keeps_every_step());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-steps size=40 index=40 engine=1 samples=40")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-steps size=20 index=20 engine=1 samples=21")) << r.out;
  EXPECT_FALSE(contains(r.out, "stock: undo trim while the engine runs")) << r.out;
  EXPECT_TRUE(contains(r.log(), "undo history 40 -> 20 steps (index 20), 19 files deleted")) << r.log();
  EXPECT_TRUE(contains(r.log(), "undotrim: keep /" + edit_file(1, 0) + " (use 1)")) << r.log();
  // the file a pad still plays and the kept steps' files stay; the others of the deleted steps go
  EXPECT_TRUE(r.has_file(edit_file(1, 0)));
  for (int n = 2; n <= 20; n++) EXPECT_FALSE(r.has_file(edit_file(n, 1))) << n;
  for (int n = 21; n <= 40; n++) EXPECT_TRUE(r.has_file(edit_file(n, 1))) << n;
}

TEST(UndoTrim, AKeptStepThatNamesItsFileByPathKeepsEveryFile) {
  std::vector<std::string> s = edits(40, 30);
  for (const char* line : {"data-room 500", "wait-log undotrim: free", "undo-steps", "quit"}) s.push_back(line);
  device_run r = run_device(s, keeps_every_step());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-steps size=20 index=20 engine=1")) << r.out;
  EXPECT_TRUE(contains(r.log(), "reads files by path: no file deleted")) << r.log();
  EXPECT_TRUE(contains(r.log(), "undo history 40 -> 20 steps (index 20), 0 files deleted")) << r.log();
  for (int n = 2; n <= 20; n++) EXPECT_TRUE(r.has_file(edit_file(n, 1))) << n;
}

#ifndef DEVICE_STOCK_130
// While the sequencer plays only the RAM trim runs, one step at a time until the level is below
// 70 %; the free-space trim follows once it stops.
TEST(UndoTrim, RamTrimWhilePlayingAndTheFreeSpaceTrimAfterStop) {
  std::vector<std::string> s = edits(20);
  for (const char* line : {"note 82 127", "note 82 0", "until transport ~ running=1", "data-room 500", "mem-total =0.75",
                           "wait-log undotrim: RAM", "mem-level", "undo-steps", "note 81 127", "note 81 0",
                           "wait-log undotrim: free", "undo-steps", "quit"})
    s.push_back(line);
  device_run r = run_device(s, keeps_every_step());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::string log = r.log();
  size_t ram = log.find("undotrim: RAM 75.0% -> "), free = log.find("undotrim: free");
  ASSERT_NE(ram, std::string::npos) << log;
  EXPECT_LT(ram, free) << log;
  double after;
  long before, steps, index;
  ASSERT_EQ(sscanf(log.c_str() + ram, "undotrim: RAM 75.0%% -> %lf%%: undo history %ld -> %ld steps (index %ld)", &after,
                   &before, &steps, &index),
            4)
      << log;
  EXPECT_LT(after, 70.0);
  EXPECT_EQ(before, 20);
  EXPECT_GE(steps, 17);  // only what the level needed
  EXPECT_LT(steps, 20);
  EXPECT_EQ(index, steps);
  EXPECT_TRUE(contains(log, "undo history " + std::to_string(steps) + " -> 10 steps (index 10)")) << log;
  EXPECT_TRUE(contains(r.out, "undo-steps size=10 index=10 engine=1")) << r.out;
}
#else
// That stock has no memory monitor: only the free-space trim runs, and the engine's state
// record gives its reference back.
TEST(UndoTrim, OnlyTheFreeSpaceTrimAndTheEngineRecordReleased) {
  std::vector<std::string> s = edits(20);
  for (const char* line : {"mem-total =0.75", "put /tmp/brakmod.cmd ramlevel 1", "wait-log undotrim: RAM level 1%", "data-room 500", "wait-log undotrim: free", "undo-steps", "quit"})
    s.push_back(line);
  device_options opt = keeps_every_step();
  opt.env.push_back("BRAKMOD_SYNTH=1");  // the developer command file
  device_run r = run_device(s, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "mem-total level=-1.000")) << r.out;
  EXPECT_TRUE(contains(r.log(), "undotrim: RAM level 1% (test), now -100.0%")) << r.log();
  EXPECT_FALSE(contains(r.log(), "undotrim: RAM 1")) << r.log();
  EXPECT_TRUE(contains(r.log(), "undo history 20 -> 10 steps (index 10), 9 files deleted")) << r.log();
  EXPECT_TRUE(contains(r.out, "undo-steps size=10 index=10 engine=1 samples=11 changed=1 engine-refs=0")) << r.out;
}
#endif

}  // namespace
