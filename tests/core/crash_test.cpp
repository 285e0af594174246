/*
 * Crashes a child process on purpose and then reads, in the parent, the report that the crash
 * handler left in /tmp/brakmod-crash.txt. EXPECT_EXIT runs crash_with in the child, so the
 * handler's state dies with it and the files in /tmp carry the result back. The tests vary the
 * stock base and the debug flag, then check whether addresses are given as offsets into the
 * library ("mod") or into the stock ("stock"). The last test needs no crash: it sends report lines
 * through a pipe.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/bklog.h"
#include "core/crashlog.h"
#include "tests/core/log_capture.h"

namespace {

// Volatile keeps the compiler from seeing a constant bad address and dropping the store. The value
// 16 is the "addr 0x10" expected in the report.
volatile uintptr_t bad_address = 16;

// Laid out ahead of the rest of .text: the report counts the library's first 4 MiB as its own,
// and this test binary is larger than that under the sanitizers.
__attribute__((noinline, no_sanitize_address, section(".text.hot.crash_here"))) void crash_here() { *reinterpret_cast<volatile int*>(bad_address) = 1; }

uintptr_t crash_fn() { return reinterpret_cast<uintptr_t>(&crash_here); }

// dladdr gives the base of the module that holds the handler; offsets marked "mod" are compared
// with addresses taken from this base.
uintptr_t own_load_address() {
  Dl_info info;
  dladdr(reinterpret_cast<void*>(&crashlog_on_signal), &info);
  return reinterpret_cast<uintptr_t>(info.dli_fbase);
}

void crash_with(uintptr_t stock_base, int debug) {
  prctl(PR_SET_NAME, "crasher");
  // With no umask bits, the mode of the report file is the one the handler asked for.
  umask(0);
  bkn_log("t: logged before the crash\n");
  crashlog_init(stock_base, debug);
  crash_here();
}

// The hexadecimal values of the report lines "<head>...<marker>0x<hex>", the part between
// head and marker being a frame number when head is "  #".
std::vector<uintptr_t> values_after(const std::string& report, const std::string& head, const std::string& marker) {
  std::vector<uintptr_t> found;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(head, 0) != 0) continue;
    size_t mid = head.size();
    // For "  #3 mod 0x1a2b" with marker " mod ", mid starts at 3, steps over the digit to 4,
    // matches " mod 0x" there and parses "1a2b" from 11.
    if (head == "  #")
      while (mid < line.size() && isdigit(static_cast<unsigned char>(line[mid]))) ++mid;
    if (line.compare(mid, marker.size() + 2, marker + "0x") != 0) continue;
    found.push_back(std::stoull(line.substr(mid + marker.size() + 2), nullptr, 16));
  }
  return found;
}

bool any_within(const std::vector<uintptr_t>& values, uintptr_t lo, uintptr_t hi) {
  for (uintptr_t v : values)
    if (v >= lo && v < hi) return true;
  return false;
}

constexpr uintptr_t kCrashFnSize = 0x100;  // generous: the faulting store lies near the start

}  // namespace

TEST(CrashLogDeathTest, CrashInLibraryReportsModuleOffsets) {
  // The whole window searched below, not just the function's start, has to lie within the first 4
  // MiB.
  ASSERT_LT(crash_fn() - own_load_address(), 0x400000u - kCrashFnSize) << "test layout: crash_here too far in";
  EXPECT_EXIT(crash_with(0x1000, 0), testing::KilledBySignal(SIGSEGV), "");

  std::string report = read_file("/tmp/brakmod-crash.txt");
  const std::string signal_line = "signal 11 addr 0x10 thread \"crasher\" tid ";
  ASSERT_EQ(report.rfind(signal_line, 0), 0u) << report;
  // stol stops at the first character that is not a digit, so the rest of the report does no harm.
  EXPECT_GT(std::stol(report.substr(signal_line.size())), 0);
  uintptr_t off = crash_fn() - own_load_address();
  EXPECT_TRUE(any_within(values_after(report, "  pc", " mod "), off, off + kCrashFnSize)) << report;
#if defined(__aarch64__)
  EXPECT_EQ(values_after(report, "  lr", " mod ").size(), 1u) << report;
#endif
  EXPECT_NE(report.find("\n  fp "), std::string::npos) << report;
  EXPECT_EQ(report.find("  #"), std::string::npos) << "backtrace only in debug mode";

  EXPECT_NE(read_file("/tmp/brakmod.log").find("t: logged before the crash\n"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat("/tmp/brakmod-crash.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(CrashLogDeathTest, DebugBacktraceReportsLibraryFramesAsModuleOffsets) {
  EXPECT_EXIT(crash_with(0x1000, 1), testing::KilledBySignal(SIGSEGV), "");

  std::string report = read_file("/tmp/brakmod-crash.txt");
  uintptr_t off = crash_fn() - own_load_address();
  // The backtrace holds other frames too, so one frame inside crash_here is enough.
  EXPECT_TRUE(any_within(values_after(report, "  #", " mod "), off, off + kCrashFnSize)) << report;
}

TEST(CrashLogDeathTest, CrashInStockRangeReportsStockOffsets) {
  // Both bases lie below the faulting pc and the stock's is the nearer one, so the expected offset
  // is 0x40 plus a few bytes.
  const uintptr_t below = 0x40;
  EXPECT_EXIT(crash_with(crash_fn() - below, 1), testing::KilledBySignal(SIGSEGV), "");

  std::string report = read_file("/tmp/brakmod-crash.txt");
  EXPECT_TRUE(any_within(values_after(report, "  pc", " stock "), below, below + kCrashFnSize)) << report;
  EXPECT_TRUE(any_within(values_after(report, "  #", " stock "), below, below + kCrashFnSize))
      << "debug backtrace shows the stock frame\n"
      << report;
}

// Under an emulator the library loads a few MiB above the stock, inside the stock's span: its
// frames still read as its own.
TEST(CrashLogDeathTest, ALibraryLoadedAboveTheStockReportsModuleOffsets) {
  // The stock's base is now 1 MiB below the library's, which makes the library's the nearer one.
  const uintptr_t stock = own_load_address() - 0x100000;
  EXPECT_EXIT(crash_with(stock, 1), testing::KilledBySignal(SIGSEGV), "");

  std::string report = read_file("/tmp/brakmod-crash.txt");
  uintptr_t off = crash_fn() - own_load_address();
  EXPECT_TRUE(any_within(values_after(report, "  pc", " mod "), off, off + kCrashFnSize)) << report;
  EXPECT_TRUE(any_within(values_after(report, "  #", " mod "), off, off + kCrashFnSize)) << report;
}

TEST(CrashLogDeathTest, ReportIsNotWrittenThroughPlantedLink) {
  // symlink fails if the name exists, so no earlier report may be there.
  ASSERT_EQ(symlink("/tmp/victim", "/tmp/brakmod-crash.txt"), 0);
  EXPECT_EXIT(crash_with(0x1000, 0), testing::KilledBySignal(SIGSEGV), "");
  struct stat st;
  // The link's target did not exist before, and a write that followed the link would have created
  // it.
  EXPECT_NE(lstat("/tmp/victim", &st), 0);
}

TEST(CrashLogDeathTest, AbortHasNoFaultAddressAndStillDies) {
  EXPECT_EXIT(
      {
        prctl(PR_SET_NAME, "aborter");
        crashlog_init(0x1000, 0);
        abort();
      },
      testing::KilledBySignal(SIGABRT), "");
  EXPECT_EQ(read_file("/tmp/brakmod-crash.txt").rfind("signal 6 addr (nil) thread \"aborter\" tid ", 0), 0u);
}

// 200 characters come out as 159 and the newline, and the short line after it starts clean.
TEST(CrashLine, AFullLineKeepsItsNewline) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  crash_line line;
  crash_put(line, std::string(200, 'x').c_str());
  crash_emit(fds[1], line);
  crash_line short_line;
  crash_put(short_line, "pc");
  crash_emit(fds[1], short_line);
  close(fds[1]);
  char buf[512];
  ssize_t n = read(fds[0], buf, sizeof buf);
  close(fds[0]);
  // A failed read returns -1, which would turn into a huge length without the clamp.
  EXPECT_EQ(std::string(buf, size_t(std::max<ssize_t>(n, 0))), std::string(159, 'x') + "\npc\n");
}
