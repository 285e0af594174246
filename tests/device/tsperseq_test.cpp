// A time signature per sequence: with "Time Sig" on Per Seq a sequence's change stays its own,
// and the Looper reads the playing sequence's time signature.
#include "tests/device/device.h"

namespace {

device_options per_seq() {
  device_options opt;
  opt.pre = {"printf 'timesig=1\\n' > /media/VAZSD/brakmod.conf",
             "printf 'vaz-project 1\\ntrack drum A\\n' > /data/one.xpj"};
  return opt;
}

}  // namespace

// Sequence 2 in 3/4 leaves sequences 1 and 3 in 4/4, also after a load's new sequences; the
// Looper follows sequence 2 once it plays.
TEST(TimeSigPerSeq, PerSeqKeepsSequenceOne) {
  device_run r = run_device({"wait-log tsperseq: Per Seq at app start", "wait-log context: 32 of 32 stock screens found",
                             "time-sig 2 3 960", "time-sig 1", "time-sig 3", "sequence 2", "idle", "audio 1",
                             "looper-ts", "project-load /data/one.xpj", "time-sig 3 7 480", "time-sig 1", "time-sig 2", "time-sig 3",
                             "quit"},
                            per_seq());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "time-sig 2 3/960@0 shared=1\ntime-sig 1 4/960@0 shared=1\ntime-sig 3 4/960@0 shared=1\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "time-sig 1 4/960@0 shared=1\ntime-sig 2 4/960@0 shared=1\ntime-sig 3 7/480@0 shared=1\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "looper-ts 3/960\n")) << r.out;
  EXPECT_TRUE(contains(r.log(), "tsperseq: Looper time signature read -> audio-thread copy\n")) << r.log();
}
