// One swing across the drum tracks: the RT Swing screen's change of one drum track, and its
// undo, reach every other drum track of that sequence; a keygroup track's change stays its own.
#include "tests/device/device.h"

namespace {

const char kProject[] =
    "printf 'vaz-project 1\\ntrack drum A\\ntrack drum B\\ntrack drum C\\ntrack keygroup K\\n' > /data/four.xpj";

device_run run(const std::vector<std::string>& steps) {
  // the setter first, so the load meets the library ready, as a user's load does
  std::vector<std::string> script = {"wait-log context: AutomationParameterSetter", "project-load /data/four.xpj",
                                     "swing 1 2 2 0.5 0.25", "swing 2 1"};
  script.insert(script.end(), steps.begin(), steps.end());
  script.push_back("quit");
  device_options opt;
  opt.pre = {kProject};
  return run_device(script, opt);
}

}  // namespace

// Track B's swing goes to A and C, not to the keygroup track nor to sequence 2; Undo gives every
// drum track B's old swing.
TEST(RtSwing, AChangeAndItsUndoReachEveryDrumTrackOfTheSequence) {
  device_run r = run({"swing-cmd 1 2 0.75 4", "idle", "swing 1 1", "swing 1 3", "swing 1 4", "swing 2 1", "undo",
                      "swing 1 1", "swing 1 2", "swing 1 3", "swing 1 4"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "swing 1 1 4 0.75 0\nswing 1 3 4 0.75 0\nswing 1 4 0 0 0\nswing 2 1 0 0 0\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "swing 1 1 2 0.5 0\nswing 1 2 2 0.5 0.25\nswing 1 3 2 0.5 0\nswing 1 4 0 0 0\n"))
      << r.out;
  EXPECT_TRUE(contains(r.log(), "rtswing: perform: strength 0.75 pulses 4 to 2 other track(s), 2 read back\n")) << r.log();
  EXPECT_TRUE(contains(r.log(), "rtswing: undo: strength 0.50 pulses 2 to 2 other track(s), 2 read back\n")) << r.log();
}

TEST(RtSwing, AKeygroupTracksChangeStaysItsOwn) {
  device_run r = run({"swing-cmd 1 4 0.6 3", "idle", "swing 1 1", "swing 1 2", "swing 1 4"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "swing 1 1 0 0 0\nswing 1 2 2 0.5 0.25\nswing 1 4 3 0.6 0\n")) << r.out;
  EXPECT_TRUE(contains(r.log(), " not in a drum track -- nothing\n")) << r.log();
}

