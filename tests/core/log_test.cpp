#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/bklog.h"
#include "tests/core/log_capture.h"

namespace {

size_t count_lines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

// Fixed-length lines whose text says who wrote them and in which order.
std::string mt_line(int id, int n) {
  char line[64];
  snprintf(line, sizeof line, "mt: thread %d line %05d %-20s\n", id, n, std::string(size_t(id + 1), char('a' + id)).c_str());
  return line;
}

}  // namespace

TEST(BkLog, LongLineIsCutAndEmptyLineIsNotLogged) {
  bkn_log("%s", "");
  std::string long_line = std::string(599, 'x') + "\n";
  bkn_log("%s", long_line.c_str());
  bkn_log("t: exact %s\n", std::string(486, 'y').c_str());  // 496 bytes: kept whole

  std::string text = log_text();
  std::string cut = std::string(492, 'x') + "...\n";
  std::string whole = "t: exact " + std::string(486, 'y') + "\n";
  ASSERT_EQ(whole.size(), 496u);
  EXPECT_EQ(text, cut + whole);
}

TEST(BkLog, FullRingKeepsFirst512AndCountsTheRest) {
  for (int i = 0; i < 600; ++i) bkn_log("t: line %d\n", i);
  std::string text = log_text();

  std::string expected;
  for (int i = 0; i < 512; ++i) expected += "t: line " + std::to_string(i) + "\n";
  expected += "=== 88 log lines dropped ===\n";
  EXPECT_EQ(text, expected);

  // the ring is free again for the next lap
  bkn_log("t: after\n");
  EXPECT_EQ(log_text(), expected + "t: after\n");
}

TEST(BkLog, RotatesPast2MiBWithContinuationBanner) {
  int fd = open("/tmp/brakmod.log", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 2097152 - 20), 0);
  close(fd);

  bkn_log("t: fits below the limit\n");  // 24 bytes cross 2 MiB: last line of the old file
  bkn_log("t: first after rotation\n");
  std::string text = log_text();

  std::string old = read_file("/tmp/brakmod.log.1");
  EXPECT_EQ(old.size(), 2097152u - 20 + 24);
  EXPECT_EQ(old.substr(old.size() - 24), "t: fits below the limit\n");
  EXPECT_EQ(text, "=== brakmod log continued pid=" + std::to_string(getpid()) + " ===\n" +
                      "t: first after rotation\n");
}

TEST(BkLog, FileIsNotFollowedThroughLinkAndNotWorldWritable) {
  mode_t old_mask = umask(0);
  ASSERT_EQ(symlink("/tmp/victim", "/tmp/brakmod.log"), 0);
  bkn_log("t: must not reach the victim\n");
  bklog_flush();
  struct stat st;
  EXPECT_NE(lstat("/tmp/victim", &st), 0) << "log written through a planted link";

  ASSERT_EQ(unlink("/tmp/brakmod.log"), 0);
  bkn_log("t: real file\n");
  EXPECT_EQ(log_text(), "t: real file\n");
  ASSERT_EQ(stat("/tmp/brakmod.log", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  umask(old_mask);
}

// Producers stay within half a ring of the file, so no line may be dropped: every line must
// arrive once, whole, in its thread's order.
TEST(BkLog, WriterDrainsManyThreadsWithoutLossOrTearing) {
  constexpr int kThreads = 4, kPerThread = 2000;
  const size_t kLineLen = mt_line(0, 0).size();
  bklog_start();

  std::atomic<int> logged{0};
  auto written = [&] {
    struct stat st;
    return stat("/tmp/brakmod.log", &st) == 0 ? int(st.st_size / kLineLen) : 0;
  };
  auto producer = [&](int id) {
    for (int n = 0; n < kPerThread; ++n) {
      bkn_log("%s", mt_line(id, n).c_str());
      logged.fetch_add(1);
      if (n % 32 == 31)
        for (int waited = 0; logged.load() - written() > 128 && waited < 20000; ++waited) usleep(500);
    }
  };
  std::vector<std::thread> threads;
  for (int id = 0; id < kThreads; ++id) threads.emplace_back(producer, id);
  for (auto& t : threads) t.join();

  std::string text = log_text();
  ASSERT_EQ(text.find("dropped"), std::string::npos);
  ASSERT_EQ(count_lines(text), size_t(kThreads * kPerThread));
  int next[kThreads] = {};
  for (size_t pos = 0; pos < text.size(); pos += kLineLen) {
    std::string line = text.substr(pos, kLineLen);
    int id = line[11] - '0';
    ASSERT_TRUE(id >= 0 && id < kThreads) << line;
    ASSERT_EQ(line, mt_line(id, next[id]++));
  }
}

// Other threads keep claiming slots and may be preempted before their line is in: a flush still
// writes every line its caller logged before it, wherever the others are.
TEST(BkLog, AFlushWritesTheCallersLinesWhileOtherThreadsAreMidLine) {
  bklog_start();
  std::atomic<bool> stop{false};
  auto busy = [&](int id) {
    for (unsigned n = 0; !stop.load(std::memory_order_relaxed); ++n) {
      for (volatile int spin = 0; spin < 20000; spin = spin + 1) {
      }
      bkn_log("busy %d %u\n", id, n);
    }
  };
  std::vector<std::thread> threads;
  const int others = 4 * int(std::max(2u, std::thread::hardware_concurrency()));
  for (int id = 0; id < others; ++id) threads.emplace_back(busy, id);
  int missing = 0, checked = 0;
  for (int i = 0; i < 1000; ++i) {
    bkn_log("mark %d\n", i);
    bklog_flush();
    // The writer keeps logging the others' lines and may rotate at any time: the log is read
    // first, so a mark that leaves it between the two reads is in the rotated file by then.
    std::string text = read_file("/tmp/brakmod.log");
    text += read_file("/tmp/brakmod.log.1");
    if (text.size() > 65536 || text.find("dropped") != std::string::npos) {
      unlink("/tmp/brakmod.log.1");
      truncate("/tmp/brakmod.log", 0);
    }
    if (text.find("dropped") != std::string::npos) continue;  // a full ring may have dropped the mark
    checked++;
    if (text.find("mark " + std::to_string(i) + "\n") == std::string::npos) missing++;
  }
  stop = true;
  for (auto& t : threads) t.join();
  EXPECT_GT(checked, 0);
  EXPECT_EQ(missing, 0) << "of " << checked;
}
