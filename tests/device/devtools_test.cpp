// Developer tools on the simulated device: the command file and the UI-thread watchdog.
#include <cstdlib>

#include "tests/device/device.h"

// "tap 49" plays SHIFT through the stock dispatch, so the note chain sees it like a press.
TEST(CommandFile, TapPlaysANoteOnAndOffThroughTheChains) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run_device({"note 60 0", "idle", "trace", "put /tmp/brakmod.cmd tap 49",
                             "wait-log synth: dispatch 80 31 00", "idle", "trace", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "trace end\nnote 49 100\nnote 49 0\ntrace end\n")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "synth: watcher on /tmp/brakmod.cmd\n")) << log;
  EXPECT_TRUE(contains(log, "note: 0x31 vel=100 shift=0\n")) << log;
  EXPECT_FALSE(r.has_file("tmp/brakmod.cmd"));
  EXPECT_FALSE(r.has_file("tmp/brakmod.cmd.work"));
}

// "out" writes to the control port's device file, where the port's own bytes go too.
TEST(CommandFile, OutLandsInTheMidiDevice) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run_device({"idle", "lights", "put /tmp/brakmod.cmd out 90 3c 7f",
                             "wait-log synth: out fd=", "lights", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.log(), "len=3 wrote=3\n")) << r.log();
  size_t second = r.out.rfind("lights control:");
  ASSERT_NE(second, std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" 90 3C 7F", second), std::string::npos) << r.out;
}

// A command file anyone could have written, or a link to a file of ours, does nothing.
TEST(CommandFile, SharedOrLinkedFilesAreRefusedAndDeleted) {
  const char* plants[] = {
      "printf 'tap 49' > /tmp/brakmod.cmd && chmod 666 /tmp/brakmod.cmd",
      "printf 'tap 49' > /tmp/mine && chmod 600 /tmp/mine && ln /tmp/mine /tmp/brakmod.cmd",
  };
  for (const char* plant : plants) {
    device_options opt;
    opt.env = {"BRAKMOD_SYNTH=1"};  // the watcher runs without debug too
    opt.pre = {plant};
    device_run r = run_device({"note 60 0", "wait-log synth: /tmp/brakmod.cmd refused (", "idle", "trace", "quit"}, opt);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "note 49")) << plant << "\n" << r.out;
    EXPECT_FALSE(contains(r.log(), "synth: dispatch")) << plant;
    EXPECT_FALSE(r.has_file("tmp/brakmod.cmd")) << plant;
    EXPECT_FALSE(r.has_file("tmp/brakmod.cmd.work")) << plant;
  }
}

// A 300 ms block gives one late answer of at least 300 ms; a 6 s block a hang line, and then
// the ping is answered without being posted again.
TEST(Watchdog, LateAndHangLines) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run_device({"put /tmp/brakmod.uiping", "wait-log uiping: first answer: armed",
                             "put /tmp/brakmod.uiblock 300", "wait-log uiping: test block 300 ms posted",
                             "wait-log uiping: late ", "put /tmp/brakmod.uiblock 6000",
                             "wait-log uiping: test block 6000 ms posted", "wait-log uiping: hang at ",
                             "remove /tmp/brakmod.uiping", "wait-log uiping: off", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "uiping: init (flag /tmp/brakmod.uiping)\n")) << log;
  EXPECT_TRUE(contains(log, "uiping: on (late > 150 ms, hang > 5000 ms)\n")) << log;
  size_t late = log.find("uiping: late ", log.find("test block 300 ms posted"));
  ASSERT_NE(late, std::string::npos) << log;
  EXPECT_GE(atoi(log.c_str() + late + 13), 300) << log.substr(late, 60);
  EXPECT_TRUE(contains(log, ": no answer for 5000 ms\n")) << log;
  EXPECT_FALSE(contains(log, "post again")) << log;
}
