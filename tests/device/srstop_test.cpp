// STOP on the Sample Record screen: with the library it stops the pad recording and the screen
// stays; the stock alone leaves for the Sample screen with the recording still running.
#include <algorithm>

#include "tests/device/device.h"

namespace {

const char kScreensBuilt[] = "until objects ~ object SampleRecordScreen";
const std::vector<std::string> kStopWhileRecording = {kScreensBuilt, "go SampleRecordScreen", "pad-record start",
                                                      "note 81 127", "note 81 0", "idle", "pad-record", "objects",
                                                      "quit"};

// What the run answered after the last `pad-record`: the screens shown at the end.
std::string after_stop(const std::string& out) { return out.substr(std::min(out.rfind("pad-record recording="), out.size())); }

}  // namespace

TEST(SampleRecordStop, StopEndsTheRecordingAndStaysOnSampleRecord) {
  std::vector<std::string> script = {"wait-log srstop: installed at"};
  script.insert(script.end(), kStopWhileRecording.begin(), kStopWhileRecording.end());
  device_run r = run_device(script);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "pad-record recording=0 stops=1")) << r.out;
  EXPECT_TRUE(contains(after_stop(r.out), "shown SampleRecordScreen")) << r.out;
  EXPECT_FALSE(contains(after_stop(r.out), "shown SampleScreen")) << r.out;

  device_options stock;
  stock.mod = false;
  device_run s = run_device(kStopWhileRecording, stock);
  ASSERT_EQ(s.status, 0) << s.out;
  EXPECT_TRUE(contains(s.out, "pad-record recording=1 stops=0")) << s.out;
  EXPECT_TRUE(contains(after_stop(s.out), "shown SampleScreen")) << "the stock's own STOP\n" << s.out;
  EXPECT_FALSE(contains(after_stop(s.out), "shown SampleRecordScreen")) << s.out;
}

TEST(SampleRecordStop, StopWithoutARecordingSaysSoAndStays) {
  device_run r = run_device({"wait-log srstop: installed at", kScreensBuilt, "go SampleRecordScreen", "note 81 127",
                             "note 81 0", "wait-log srstop: no PadRecordMode", "idle", "pad-record", "objects", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(count_of(r.log(), "srstop: no PadRecordMode ((nil)) -- recording not stopped\n"), 1u) << r.log();
  EXPECT_TRUE(contains(after_stop(r.out), "shown SampleRecordScreen")) << r.out;
}
