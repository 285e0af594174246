// Stopping with the stock application, the temp-project folder, and a fault in stock code.
#include <regex>

#include "tests/device/device.h"

// quit runs the stock shut-down request, then the end of the UI dispatch loop: one stop line,
// and both stock functions still ran (the process ends cleanly).
TEST(Shutdown, QuitStopsTheModThreadsOnce) {
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug);
    device_options opt;
    if (debug) opt.env = {"BRAKMOD_DEBUG=1"};
    device_run r = run_device({"post-probe", "quit"}, opt);
    ASSERT_EQ(r.status, 0) << r.out;
    std::string log = r.log();
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(\nteardown: shutdown request -- mod threads stop tid=\d+\n)"))) << log;
    EXPECT_EQ(count_of(log, "mod threads stop"), 1u) << log;
    EXPECT_EQ(contains(log, "teardown: shutdown request (HowToShutDown set) tid="), debug) << log;
    EXPECT_EQ(contains(log, "teardown: stopDispatchLoop tid="), debug) << log;
  }
}

// Quit while the audio thread runs free, under glibc's malloc checker: the stand-in stops its
// audio thread before exit() destroys what that thread uses (it aborted in about half the runs).
TEST(Shutdown, AQuitWhileTheAudioRunsEndsCleanly) {
  device_options opt;
  opt.env = {"SIM_AUDIO=realtime", "LD_PRELOAD=libc_malloc_debug.so.0", "MALLOC_CHECK_=3"};
  for (int run = 0; run < 4; run++) {
    device_run r = run_device({"audio 5", "idle", "quit"}, opt);
    ASSERT_EQ(r.status, 0) << "run " << run << ": " << r.out;
  }
}

TEST(Shutdown, TempProjectFolder) {
  const struct {
    const char* name;
    std::vector<std::string> pre, env;
    const char* line;
    const char* saved;
  } cases[] = {
      {"folder", {"mkdir /data/BrakkenTemps"}, {}, "tempdir: Temp project in /data/BrakkenTemps\n",
       "data/BrakkenTemps/Temp-Project.xpj"},
      {"regular file", {"touch /data/BrakkenTemps"}, {}, "tempdir: no /data/BrakkenTemps, stock folder\n",
       "data/TempProjects/Temp-Project.xpj"},
      {"stock switch", {"mkdir /data/BrakkenTemps"}, {"BRAKMOD_STOCKTEMP=1"},
       "tempdir: BRAKMOD_STOCKTEMP=1, stock folder\n", "data/TempProjects/Temp-Project.xpj"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    device_options opt;
    opt.pre = c.pre;
    opt.env = c.env;
    device_run r = run_device({"temp-save", "quit"}, opt);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.log(), c.line)) << r.log();
    EXPECT_TRUE(contains(r.out, std::string("temp-save /") + c.saved + "\n")) << r.out;
    EXPECT_EQ(r.file(c.saved), "temp project\n");
  }
}

// The report names the fault by its offset in the stock program, inside the faulting function.
TEST(Shutdown, StockFaultIsReportedAtItsStockOffset) {
  device_run r = run_device({"crash"});
  EXPECT_EQ(r.status, 128 + 11);
  std::smatch fn, pc;
  ASSERT_TRUE(std::regex_search(r.out, fn, std::regex(R"(crash in stock_fault at stock 0x([0-9a-f]+)\n)"))) << r.out;
  std::string report = r.file("tmp/brakmod-crash.txt");
  ASSERT_TRUE(std::regex_search(report, pc, std::regex(R"(\n  pc stock 0x([0-9a-f]+)\n)"))) << report;
  unsigned long start = std::stoul(fn[1], nullptr, 16), at = std::stoul(pc[1], nullptr, 16);
  EXPECT_GE(at, start);
  EXPECT_LT(at, start + 32);  // the store, a few instructions in
}

// A FIFO planted at a fixed /tmp name never holds the device up: the log goes without its file
// and the device still quits; a fault still ends the process, without its report.
TEST(Shutdown, AFifoAtAFixedFileNeverHoldsTheExitUp) {
  {
    SCOPED_TRACE("log");
    device_options opt;
    opt.pre = {"mkfifo /tmp/brakmod.log"};
    device_run r = run_device({"post-probe", "quit"}, opt);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "post-probe ok")) << r.out;
  }
  {
    SCOPED_TRACE("crash report");
    device_options opt;
    opt.pre = {"mkfifo /tmp/brakmod-crash.txt"};
    device_run r = run_device({"crash"}, opt);
    EXPECT_EQ(r.status, 128 + 11) << r.out;
    EXPECT_TRUE(contains(r.log(), "crashlog: /tmp/brakmod-crash.txt is not a file that can be written, no report\n"))
        << r.log();
  }
}
