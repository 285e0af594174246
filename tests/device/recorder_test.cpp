// The stock recorder under the chord-tone wraps: without a chord pad every released pad is
// recorded once, as the stock records it.
#include "tests/device/device.h"

TEST(Recorder, PlainPadsRecordThroughTheWraps) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum T1\\n' > /data/one.xpj"};
  device_run r = run_device({"wait-log midiout_rel: wrap installed", "project-load /data/one.xpj", "recorder on",
                             "pad 0 100", "pad 2 90", "pad 0 0", "pad 2 0", "pad 0 100", "pad 0 0", "recorder", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.log(), "midiout_recjob: wrap installed")) << r.log();
  EXPECT_TRUE(contains(r.out, "recorded 36 tuned 0 slice -1\nrecorded 38 tuned 0 slice -1\n"
                              "recorded 36 tuned 0 slice -1\nrecorder end (0 pending)\n"))
      << r.out;
}
