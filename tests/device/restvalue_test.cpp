// Rest values on the simulated device: a lane's value comes back where a sequence has no curve for
// it, hand changes of the volume and of an LP Filter's frequency become the rest, a deleted
// track's lanes are parked and bound again by its Undo, and the restore is skipped when its
// players are decoys. Volume lanes enter the registry through the ramps; filter lanes through the
// stand-in's hook until a ramp can write them.
#include "tests/device/rest_project.h"

namespace {

const char kLpFilter[] = "insert 1 0 45";  // the LP Filter, whose parameter 12 is its frequency
const char kFilterCurve[] = "event-add 1 1 typed 2 24588 257 0 0.9";  // 0x600c: slot 0's parameter 12

}  // namespace

// A ramp in S01 makes 0.5 the rest: leaving S01 puts it back; a second ramp, in S02 at 0.9, keeps
// it (S03 gets 0.5 again); between two sequences without a curve the value stays, and the value
// they leave is the rest that comes back after S01.
TEST(RestValue, ComesBackWhereASequenceHasNoCurve) {
  device_run r = run_device(
      rest_script({kVolumeHalf, kVolumeRamp, "program-param 1 7 0.9 live", "sequence 2", "program-param 1 7",
                   "program-param 1 7 0.9 live", kVolumeRamp, "sequence 3", "program-param 1 7", "program-param 1 7 0.3 live",
                   "sequence 4", "program-param 1 7", "sequence 1", "program-param 1 7 0.9 live", "sequence 3",
                   "program-param 1 7", "program-param 2 7"}),
      two_tracks());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(count_of(r.out, "mod-ramp 7\n"), 2u) << r.out;
  EXPECT_TRUE(contains(r.out, "sequence current=2 pending=0\nprogram-param 1 0x7 0.5000\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "sequence current=3 pending=0\nprogram-param 1 0x7 0.5000\n"))
      << "the second ramp keeps the first rest\n" << r.out;
  EXPECT_TRUE(contains(r.out, "sequence current=4 pending=0\nprogram-param 1 0x7 0.3000\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "sequence current=3 pending=0\nprogram-param 1 0x7 0.3000\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "program-param 2 0x7 0.7079\n")) << "another track's volume stays\n" << r.out;
  EXPECT_TRUE(contains(r.log(), "autoseq: T 0x")) << r.log();
  EXPECT_TRUE(contains(r.log(), "(known: rest kept)")) << r.log();
}

// Where the sequence has no curve, the user's volume move (Undo and Redo too) and the LP Filter's
// frequency turned on its screen become the values that come back after a sequence with a curve.
TEST(RestValue, HandChangesBecomeTheRest) {
  device_run r = run_device(
      rest_script({kVolumeHalf, kVolumeRamp, kLpFilter, kFilterCurve, "mod-rest 1 24588 0.25", "sequence 2",
                   "program-param 1 7 0.4", "undo", "mod-rest 1 7", "redo", "mod-rest 1 7", "fx-param track 1 0 12 0.6",
                   "sequence 1", "program-param 1 7 0.9 live", "program-param 1 24588 0.9 live",
                   "fx-param track 1 0 12 0.8", "sequence 2", "program-param 1 7", "program-param 1 24588"}),
      two_tracks());
  ASSERT_EQ(r.status, 0) << r.out;
  // the registry follows each step at once, before the sequence is left
  EXPECT_TRUE(contains(r.out, "undo 2 1\nmod-rest 1 0x7 1 0.5000\nredo 3 0\nmod-rest 1 0x7 1 0.4000\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "sequence current=2 pending=0\nprogram-param 1 0x7 0.4000\nprogram-param 1 0x600c 0.6000\n"))
      << "a turn while the curve plays is no rest value\n" << r.out;
  EXPECT_TRUE(contains(r.log(), "autoseq: volume step: T 0x")) << r.log();
}

// Deleting T1 parks its lanes by name and frees them; Undo brings back a rebuilt track with its
// events, and the Undo's history notice binds the parked values to it by name: the volume left in
// S02 comes back there after S01 played its curve.
TEST(RestValue, DeleteThenUndoRebinds) {
  device_run r = run_device(rest_script({kVolumeHalf, kVolumeRamp, kLpFilter, kFilterCurve, "mod-rest 1 24588 0.25",
                                         "sequence 2", "call newtrack_delete_post 0", "wait-log newtrack: deleted", "tracks",
                                         "undo", "tracks", "events 1 1", "mod-rest 1 7", "mod-rest 1 24588", "sequence 1",
                                         "program-param 1 7 0.9 live", "sequence 2", "program-param 1 7", "restores"}),
                            two_tracks());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "tracks 1 current 1: \"T2\"/000000\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo 2 1\ntracks 2 current 1: \"T1\"/000000 \"T2\"/000000\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "value=0.9 param=24588\n")) << "the rebuilt track keeps its clips\n" << r.out;
  EXPECT_TRUE(contains(r.out, "mod-rest 1 0x7 1 0.5000\nmod-rest 1 0x600c 1 0.2500\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "sequence current=2 pending=0\nprogram-param 1 0x7 0.5000\n")) << r.out;
  EXPECT_TRUE(contains(r.out, " faults=0\n")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "autoseq: parked \"T1\" param 0x600c rest 0.2500\n")) << log;
  EXPECT_TRUE(contains(log, "autoseq: parked \"T1\" param 0x7 rest 0.5000\n")) << "the volume S02 left\n" << log;
  EXPECT_TRUE(contains(log, "autoseq: undo: T01 \"T1\" param 0x7 curve here 0 rest 0.5000 (parked)\n")) << log;
}

// Decoys where the players should be: the stock restore reads them (a fault the device would die
// of); with the library the guard skips those restores instead.
TEST(RestValue, TheGuardSkipsARestoreThroughDecoys) {
  struct {
    const char* decoys;
    bool mod;
    const char* want;
  } cases[] = {{"track", false, "faults=2\n"}, {"clip", false, "faults=2\n"}, {"track", true, "faults=0\n"},
               {"clip", true, "faults=0\n"}};
  for (const auto& c : cases) {
    device_options opt = two_tracks();
    opt.env.push_back(std::string("SIM_RESTORE_DECOYS=") + c.decoys);
    opt.mod = c.mod;
    device_run r = c.mod ? run_device(rest_script({"sequence 2", "restores", "call cpguard_skips"}), opt)
                         : run_device({"project-load /data/p.xpj", "sequence 2", "restores", "quit"}, opt);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, c.want)) << c.decoys << " " << c.mod << "\n" << r.out;
    if (c.mod) {
      EXPECT_TRUE(contains(r.out, "cpguard_skips -> 2\n")) << c.decoys << "\n" << r.out;
    }
  }
}

// With the per-sequence mutes turned off the current build's restore asks for no restore, so the
// rest stays out; stock 1.3.0's restore has no such flag and the rest comes back.
TEST(RestValue, WithoutPerSequenceMutes) {
  device_run r = run_device(rest_script({"put /tmp/brakmod.cmd tmpsq 0", "wait-log trkmute: tmpsq: set 0", kVolumeHalf,
                                         kVolumeRamp, "program-param 1 7 0.9 live", "sequence 2", "program-param 1 7"}),
                            two_tracks());
  ASSERT_EQ(r.status, 0) << r.out;
#ifdef DEVICE_STOCK_130
  EXPECT_TRUE(contains(r.out, "sequence current=2 pending=0\nprogram-param 1 0x7 0.5000\n")) << r.out;
#else
  EXPECT_TRUE(contains(r.out, "sequence current=2 pending=0\nprogram-param 1 0x7 0.9000\n")) << r.out;
#endif
}
