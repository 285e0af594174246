// Leaving Chop mode on the device: the stock's write is answered at once and made on the UI
// thread by the table (write-and-reopen, or the stock writer); on a full card the popup tells.
#include "tests/device/device.h"

namespace {

// The pad's sample changed (a slice type set) unless `change` is off; then the steps, `chop WORD`
// and the write's end.
device_run chop_off(std::vector<std::string> before_leave, std::vector<std::string> after, bool change = true,
                    const std::string& leave = "leave") {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Clicks\\n' > /data/Song.xpj",
             std::string(SOX_PATH) + " -D -n -r 44100 -c 2 -b 16 /media/VAZSD/Clicks.wav synth 0.005 sine 1000 pad 0 0.02 repeat 9"};
  std::vector<std::string> script = {kScreensFound, kSetterFound, kPopupsReady, "wait-log chopfix-stop: call hook installed",
                                     "project-load /data/Song.xpj", "current-pad 0", "sample-load /media/VAZSD/Clicks.wav",
                                     "go SampleScreen", "until objects ~ shown SampleScreen", "chop enter",
                                     "until chop-state ~ ready=1"};
  if (change) script.insert(script.end(), {"cc 18 0", "until chop-state ~ type=1"});
  script.insert(script.end(), before_leave.begin(), before_leave.end());
  script.push_back("chop " + leave);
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

// The stock writer's paths: an unchanged sample (nothing reaches the card), a changed one whose
// other holders let it go before the job runs, and a caller context of another shape, written on
// the leaving thread as the stock would, logged the first time only.
TEST(Chopfix, TheStockWriterPaths) {
  struct {
    const char* name;
    bool change;
    const char* leave;
    std::vector<std::string> after;
    const char* log;
    bool sliced;
  } cases[] = {
      {"unchanged", false, "leave", {"wait-log chopfix: CHOP off: Clicks.wav: "},
       "chopfix: CHOP off: Clicks.wav: no change, stock write (nothing written) (error 0,", false},
      {"held by the job alone", true, "leave alone", {"wait-log chopfix: CHOP off: Clicks.wav: "},
       "chopfix: CHOP off: Clicks.wav: stock write (sample not in use) (error 0,", true},
      {"context not as expected", true, "leave odd",
       {"chop enter", "until chop-state ~ ready=1", "chop leave odd", "until chop-writes ~ done=2", "idle"},
       "chopfix: CHOP off: task not as expected (task ", true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> after = c.after;
    after.insert(after.end(), {"idle", "chop-writes"});
    device_run r = chop_off({}, after, c.change, c.leave);
    ASSERT_EQ(r.status, 0) << c.name << r.out;
    EXPECT_FALSE(contains(r.out, "timeout")) << c.name << r.out;
    std::string log = r.log();
    EXPECT_EQ(count_of(log, c.log), 1u) << c.name << log;
    EXPECT_TRUE(contains(r.out, "resource-writes=0 reopens=0")) << c.name << r.out;
    EXPECT_TRUE(contains(r.out, " last=0 ")) << c.name << r.out;
    EXPECT_EQ(contains(r.file("card/Clicks.wav"), "slic"), c.sliced) << c.name;
    if (!strcmp(c.leave, "leave odd")) EXPECT_FALSE(contains(log, "chopfix: CHOP off: Clicks.wav: ")) << log;
  }
}
