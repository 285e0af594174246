// Leaving Chop mode on the device: the stock's write is answered at once and made on the UI
// thread through the file management's write-and-reopen; on a full card the popup tells.
#include "tests/device/device.h"

namespace {

device_run chop_off(std::vector<std::string> before_leave, std::vector<std::string> after) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Clicks\\n' > /data/Song.xpj",
             std::string(SOX_PATH) + " -D -n -r 44100 -c 2 -b 16 /media/VAZSD/Clicks.wav synth 0.005 sine 1000 pad 0 0.02 repeat 9"};
  std::vector<std::string> script = {kScreensFound, kSetterFound, kPopupsReady, "wait-log chopfix-stop: call hook installed",
                                     "project-load /data/Song.xpj", "current-pad 0", "sample-load /media/VAZSD/Clicks.wav",
                                     "go SampleScreen", "until objects ~ shown SampleScreen", "chop enter",
                                     "until chop-state ~ ready=1", "cc 18 0", "until chop-state ~ type=1"};
  script.insert(script.end(), before_leave.begin(), before_leave.end());
  script.push_back("chop leave");
  script.push_back("until chop-writes ~ done=1");
  script.insert(script.end(), after.begin(), after.end());
  script.push_back("quit");
  return run_device(script, opt);
}

}  // namespace

TEST(Chopfix, AChangedSampleInUseIsWrittenAndReopenedOnTheUiThread) {
  device_run r = chop_off({}, {"wait-log chopfix: CHOP off: Clicks.wav: write + reopen (error 0,", "chop-writes", "trace"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "chop-writes started=1 done=1 last=0 resource-writes=1 reopens=1")) << r.out;
  EXPECT_TRUE(contains(r.file("card/Clicks.wav"), "slic")) << "the slices reached the card";
  EXPECT_FALSE(contains(r.out, "popup \"Sample not saved\"")) << r.out;
}

TEST(Chopfix, AFullCardShowsThePopup) {
  device_run r = chop_off({"card-full"}, {"until objects ~ popup \"Sample not saved\" \"Clicks.wav\""});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.log(), "chopfix: CHOP off: Clicks.wav: write + reopen (error 18446744073709551615,")) << r.log();
}
