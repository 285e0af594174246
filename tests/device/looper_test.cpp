// Looper take playback on the device: its wraps on the stock Looper run with the audio; a take
// To Seq arms on the Sample Record screen gets a take ring sized for its loop, kept while the
// screen shows and released about five seconds after it went.
#include <fstream>

#include "tests/device/device.h"

TEST(Looper, OnAndATakeRingIsReleasedAboutFiveSecondsAfterTheScreen) {
  std::string conf = test_dir() + "/brakmod.conf";
  std::ofstream(conf) << "toseq=1\noverdub=1\n";
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  opt.pre = {"cp " + shell_quote(conf) + " /media/VAZSD/brakmod.conf",
             "printf 'vaz-project 1\\ntrack drum Track 1\\n' > /data/p.xpj"};
  const std::string ring = "looper: ring 352802 frames (2.8 MB, L=352800)\n";
  device_run r = run_device({"wait-log looper: on", "wait-log settings: loaded",
                             "wait-log context: 32 of 32 stock screens found", "project-load /data/p.xpj",
                             "looper rec", "audio 40", "looper stop", "audio 4", "go SampleRecordScreen",
                             "until call context_sample_record_active ~ -> 1", "transport 0 1 0 0", "take seq 1",
                             // cancelled before it records: the label shows again, nothing plays the ring;
                             // the recorder comes to state 1 from -2, or through 0 when a watch cycle
                             // saw it between
                             "take 0", "wait-log -> 1 (armed=", "take cancel",
                             "wait-log tseq: cancelled before the recording started",
                             "wait-log " + ring.substr(0, ring.size() - 1),
                             "screen SampleRecordScreen off",
                             "wait-log looper: ring off", "audio-state", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "wait-log timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "looper take=1 recording=0 frames=5120\n")) << "the stock Looper recorded through the wraps"
                                                                          << r.out;
  std::string log = r.log();
  for (const char* wrap : {"looper_push: wrap installed", "looper_pulse: wrap installed", "looper_ar: wrap installed"})
    EXPECT_TRUE(contains(log, wrap)) << wrap << log;
  EXPECT_TRUE(contains(log, "looper: on\n")) << log;
  EXPECT_EQ(count_of(log, ring), 1u) << "the ring is kept while the loop stays" << log;
  EXPECT_LT(log.find(ring), log.find("looper: ring off\n")) << log;
}
