// Looper take playback on the device: its wraps on the stock Looper run with the audio, and a
// take ring prepared for a loop is released after about five seconds without a recording.
#include <fstream>

#include "tests/device/device.h"

TEST(Looper, OnAndAPreparedRingIsReleasedAfterAboutFiveSeconds) {
  std::string conf = test_dir() + "/brakmod.conf";
  std::ofstream(conf) << "toseq=1\noverdub=1\n";
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  opt.pre = {"cp " + shell_quote(conf) + " /media/VAZSD/brakmod.conf"};
  const std::string ring = "looper: ring 352802 frames (2.8 MB, L=352800)\n";
  device_run r = run_device({"wait-log looper: on", "wait-log settings: loaded", "looper rec", "audio 40", "looper stop",
                             "audio 4", "mod-looper-prepare 15360 120", "wait-log " + ring.substr(0, ring.size() - 1),
                             // a second preparation keeps it and logs nothing
                             "mod-looper-prepare 15360 120", "wait-log looper: ring off", "audio-state",
                             "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "wait-log timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "looper take=1 recording=1 frames=0\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "looper take=1 recording=0 frames=5120\n")) << "the stock Looper recorded through the wraps"
                                                                          << r.out;
  EXPECT_EQ(count_of(r.out, "looper prepare 1\n"), 2u) << r.out;
  EXPECT_TRUE(contains(r.out, "audio periods=44 ")) << r.out;
  std::string log = r.log();
  for (const char* wrap : {"looper_push: wrap installed", "looper_pulse: wrap installed", "looper_ar: wrap installed"})
    EXPECT_TRUE(contains(log, wrap)) << wrap << log;
  EXPECT_TRUE(contains(log, "looper: on\n")) << log;
  EXPECT_EQ(count_of(log, ring), 1u) << "a second preparation keeps the ring" << log;
  EXPECT_LT(log.find(ring), log.find("looper: ring off\n")) << log;
}
