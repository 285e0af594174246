// A tempo change of a sample leaves its file as it was, and each file skipped is logged once;
// the stock alone rewrites the file each time.
#include "tests/device/device.h"

namespace {

const std::vector<std::string> kPre = {"mkdir -p /media/VAZSD/Kits",
                                       "printf 'RIFF....' > /media/VAZSD/loop.wav",
                                       "printf 'RIFF....' > /media/VAZSD/Kits/kick.wav"};
// Two different tempos for loop.wav show that a repeat is not logged again, and kick.wav shows
// that the log is kept per file, not once for the run.
const std::vector<std::string> kChanges = {"sample-tempo /media/VAZSD/loop.wav 120",
                                           "sample-tempo /media/VAZSD/loop.wav 96",
                                           "sample-tempo /media/VAZSD/Kits/kick.wav 120", "quit"};

}  // namespace

TEST(TempoRewrite, SkippedAndLoggedOncePerFile) {
  device_options opt;
  opt.pre = kPre;
  std::vector<std::string> script = {"wait-log tempofix: call hook installed"};
  script.insert(script.end(), kChanges.begin(), kChanges.end());
  device_run r = run_device(script, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  // The 8 bytes are the length of "RIFF....", so all three changes succeed without the file
  // growing.
  EXPECT_EQ(count_of(r.out, "sample-tempo code=0 size=8"), 3u) << r.out;
  EXPECT_EQ(r.file("card/loop.wav"), "RIFF....");
  EXPECT_EQ(r.file("card/Kits/kick.wav"), "RIFF....");
  EXPECT_EQ(count_of(r.log(), "tempofix: skipped tempo rewrite of loop.wav\n"), 1u) << r.log();
  EXPECT_EQ(count_of(r.log(), "tempofix: skipped tempo rewrite of kick.wav\n"), 1u) << r.log();

  // The same options run again with the mod off, and kPre writes both files afresh. The script is
  // kChanges alone, without the wait for the hook's log line.
  opt.mod = false;
  device_run s = run_device(kChanges, opt);
  ASSERT_EQ(s.status, 0) << s.out;
  // From 8 bytes to 32: the file grew by 24.
  EXPECT_TRUE(contains(s.out, "sample-tempo code=0 size=32")) << "the stock wrote loop.wav twice\n" << s.out;
}
