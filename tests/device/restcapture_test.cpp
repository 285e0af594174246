// The rest value of a plain volume lane is the level the track had while a sequence without a
// curve played, not the value the stock restore starts the next sequence's curve at.
#include "tests/device/panel.h"

namespace {

device_options two_tracks() {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum T1\\ntrack drum T2\\n' > /data/p.xpj"};
  return opt;
}

}  // namespace

// S01 has volume curves starting at 0.9, S02 none. On S02, T1's level is set by hand (an undo
// step) and T2's moved live; back on S01 the curves start at 0.9, and on S02 again the levels
// set there come back.
TEST(RestCapture, TheLevelBeforeACurveComesBackAfterIt) {
  device_run r = run_device({"wait-log context: PadBankControls", kSetterFound, "project-load /data/p.xpj",
                             "wait-log trkmute: perseq: on", "wait-log autoseq: on",
                             "event-add 1 1 typed 2 7 257 0 0.9", "event-add 1 2 typed 2 7 257 0 0.9",
                             "mod-rest 1 7 0.5", "mod-rest 2 7 0.5", "sequence 2", "program-param 1 7 0.4",
                             "program-param 2 7 0.3 live", "sequence 1", "program-param 1 7", "program-param 2 7",
                             "sequence 2", "program-param 1 7", "program-param 2 7", "mod-rest 1 7", "mod-rest 2 7",
                             "quit"},
                            two_tracks());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "sequence current=1 pending=0\nprogram-param 1 0x7 0.9000\nprogram-param 2 0x7 0.9000\n"))
      << "the stock restore starts the curves\n" << r.out;
  EXPECT_TRUE(contains(r.out, "sequence current=2 pending=0\nprogram-param 1 0x7 0.4000\nprogram-param 2 0x7 0.3000\n"
                              "mod-rest 1 0x7 1 0.4000\nmod-rest 2 0x7 1 0.3000\n"))
      << r.out;
}
