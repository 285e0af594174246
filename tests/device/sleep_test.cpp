// Screen sleep on the simulated device: the backlight goes dark after the test timeout and the
// first pad press only wakes the device.
#include "tests/device/device.h"

TEST(ScreenSleep, APadPressOnlyWakesTheDevice) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1", "BRAKMOD_SLEEP_SEC=2"};
  const char* level = "cat /sys/class/backlight/backlight/brightness";
  device_run r = run_device({"wait-log sleep: on (backlight was ", level, "idle", "trace", "pad 0 100", "pad 0 0",
                             "wait-log sleep: off", "idle", "trace", level, "pad 1 100", "pad 1 0", "idle", "trace",
                             "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  // dark; the waking press and its release reach nothing; the next press plays
  EXPECT_TRUE(contains(r.out, "0\ntrace end\ntrace end\n6\npad 1 100\npad 1 0\ntrace end\n")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "sleep: test timeout 2 s\n")) << log;
  EXPECT_TRUE(contains(log, "sleep: parser dispatch via midilearn-disp\n")) << log;
}
