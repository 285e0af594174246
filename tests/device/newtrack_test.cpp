// Drum tracks made, deleted, moved and duplicated as named undo steps on the simulated device,
// and the undo groups that gather stock commands into one step.
#include "tests/device/device.h"

namespace {
const char kTwoTracks[] = "printf 'vaz-project 1\\ntrack drum T1\\ntrack drum T2\\n' > /data/two.xpj";
}

// Two stock commands inside a group (and a nested one) are one step for Undo and Redo.
TEST(NewTrack, AnUndoGroupUndoesAndRedoesItsCommandsAsOneStep) {
  device_options opt;
  opt.pre = {kTwoTracks};
  device_run r = run_device({"wait-log context: Sequencer", "project-load /data/two.xpj", "mod-group open Clear|S1-2",
                             "seq-clear 1", "mod-group open Inner|x", "seq-clear 2", "mod-group close",
                             "mod-group close", "undo-name", "clips 1", "clips 2", "undo", "clips 1", "clips 2", "redo",
                             "clips 1", "clips 2", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Clear\xc2\xa0S1-2 \"\n")) << r.out;
  const std::string cleared = "clips 1 \"Sequence 01\" T1=103/0 T2=104/0\nclips 2 \"Sequence 02\" T1=107/0 T2=108/0\n";
  EXPECT_TRUE(contains(r.out, cleared + "undo 0 1\nclips 1 \"Sequence 01\" T1=101/1 T2=102/1\n"
                                        "clips 2 \"Sequence 02\" T1=105/2 T2=106/2\nredo 1 0\n" + cleared))
      << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "newtrack: group \"Clear S1-2\" open, depth 1\n")) << log;
  EXPECT_TRUE(contains(log, "newtrack: group \"Inner x\" open, depth 2\n")) << log;
}
