// Stock 1.3.0 keeps a time-signature list in every sequence: with "Time Sig" on Per Seq a load,
// a sequence copy and a K2 edit leave each sequence its own; on All they stay stock.
#ifdef DEVICE_STOCK_130
#include "tests/device/device.h"

namespace {

const char* const kProject = "printf 'vaz-project 1\\ntrack drum A\\ntimesig 1 3/960 5/480 7/240\\ntimesig 2 6/480\\n' > /data/ts.xpj";
const char* const kBar1Only = "tsperseq: copy of a sequence with more time signatures: bar 1 only\n";

device_run run_with(const char* conf, const std::vector<std::string>& steps) {
  device_options opt;
  opt.pre = {std::string("printf '") + conf + "' > /media/VAZSD/brakmod.conf", kProject};
  std::vector<std::string> script = {"wait-log tsperseq: Looper time signature read",
                                     "wait-log context: 32 of 32 stock screens found", "project-load /data/ts.xpj"};
  script.insert(script.end(), steps.begin(), steps.end());
  script.push_back("quit");
  return run_device(script, opt);
}

}  // namespace

// Each sequence shows its own first time signature after the load; a copy from a sequence of
// three gives the first alone (said once); a K2 edit changes the current sequence only.
TEST(TimeSigPerSeq130, PerSeqKeepsEachSequencesOwn) {
  device_run r = run_with("timesig=1\\n", {"ts-own 1", "ts-own 2", "ts-own 3", "seq-copy 1 3", "idle", "ts-own 3",
                                           "seq-copy 1 2", "idle", "ts-own 2", "sequence 4", "idle", "ts-edit 5 480",
                                           "ts-own 4", "ts-own 1", "ts-own 2"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "ts-own 1 3/960 5/480 7/240 shown=3/960\nts-own 2 6/480 shown=6/480\n"
                              "ts-own 3 4/960 shown=4/960\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "ts-own 3 3/960 shown=3/960\nts-own 2 3/960 shown=3/960\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "ts-own 4 5/480 shown=5/480\nts-own 1 3/960 5/480 7/240 shown=3/960\n"
                              "ts-own 2 3/960 shown=3/960\n")) << r.out;
  EXPECT_EQ(count_of(r.log(), kBar1Only), 1u) << r.log();
  EXPECT_FALSE(contains(r.log(), "tsperseq: veneer failed")) << r.log();
  EXPECT_TRUE(contains(r.log(), "tsperseq: Looper time signature read -> audio-thread copy\n")) << r.log();
}

// On All the load gives every sequence the first one's time signature, a copy takes the whole
// list and a K2 edit reaches every sequence.
TEST(TimeSigPerSeq130, AllStaysStock) {
  device_run r = run_with("timesig=0\\n", {"ts-own 2", "seq-copy 1 3", "idle", "ts-own 3", "sequence 4", "idle",
                                           "ts-edit 5 480", "ts-own 4", "ts-own 1", "ts-own 2"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "ts-own 2 3/960 shown=3/960\nts-own 3 3/960 5/480 7/240 shown=3/960\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "ts-own 4 5/480 shown=5/480\nts-own 1 5/480 5/480 7/240 shown=5/480\n"
                              "ts-own 2 5/480 shown=5/480\n")) << r.out;
  EXPECT_FALSE(contains(r.log(), kBar1Only)) << r.log();
}
#endif
