// The UI-thread watchdog on an injected clock: arming, late answers, hangs, giving a ping up,
// and the test file that blocks the UI thread.
#include "ui/uiping.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/bklog.h"

namespace {

// Flushes first so that lines still held by the logger are in the file when it is read.
std::string log_text() {
  bklog_flush();
  std::ifstream in("/tmp/brakmod.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The counts cover the whole log, so a test needs one free of other tests' lines:
// AnswerAfterAHangNeedsNoNewPost expects no "post again", which the hang test before it writes.
size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

void put(const char* path, const char* text, mode_t mode = 0600) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, text, strlen(text)), ssize_t(strlen(text)));
  // open() applies the umask to the mode and ignores it for an existing file, so 0666 could end up
  // as 0644 without this.
  fchmod(fd, mode);
  close(fd);
}

}  // namespace

TEST(Uiping, ArmsOnTheFirstAnswerAndLogsLateAnswers) {
  uiping_watch w;
  uiping_posted(w, 10'000);
  EXPECT_EQ(uiping_check(w, 0, 10'500), kUipingWait);
  EXPECT_EQ(uiping_check(w, 0, 11'001), kUipingRepost) << "not armed: given up after a second, silently";
  EXPECT_FALSE(w.armed);
  uiping_posted(w, 11'001);
  // Answered after 39 ms, which arms the watch and logs no late line.
  EXPECT_EQ(uiping_check(w, w.seq, 11'040), kUipingAnswered);
  EXPECT_TRUE(w.armed);
  uiping_posted(w, 12'000);
  EXPECT_EQ(uiping_check(w, w.seq - 1, 12'150), kUipingWait) << "an older answer does not count";
  // 301 ms after the post, so it is logged as late; the log gives the time of the post, 12.000,
  // not of the answer.
  EXPECT_EQ(uiping_check(w, w.seq, 12'301), kUipingAnswered);
  std::string log = log_text();
  EXPECT_EQ(count(log, "uiping: first answer: armed\n"), 1u);
  EXPECT_EQ(count(log, "uiping: late "), 1u);
  EXPECT_TRUE(log.find("uiping: late 301 ms at 12.000\n") != std::string::npos) << log;
}

TEST(Uiping, HangOnceThenPostAgainAfterAMinute) {
  uiping_watch w;
  uiping_posted(w, 0);
  // Only an armed watch reports hangs, so one ping is answered first.
  uiping_check(w, w.seq, 10);
  uiping_posted(w, 100'123);
  EXPECT_EQ(uiping_check(w, w.seq - 1, 105'000), kUipingWait);
  // 5001 ms after the post the hang is logged, yet the ping stays open. The check at 130'000 must
  // not log it again, and only at 60'001 ms is it given up.
  EXPECT_EQ(uiping_check(w, w.seq - 1, 105'124), kUipingWait);
  EXPECT_EQ(uiping_check(w, w.seq - 1, 130'000), kUipingWait);
  EXPECT_EQ(uiping_check(w, w.seq - 1, 160'124), kUipingRepost);
  EXPECT_FALSE(w.armed) << "an abandoned ping disarms";
  std::string log = log_text();
  EXPECT_EQ(count(log, "uiping: hang at 100.123: no answer for 5000 ms\n"), 1u);
  EXPECT_EQ(count(log, "uiping: no answer for 60000 ms (since 100.123): post again\n"), 1u);
}

TEST(Uiping, AnswerAfterAHangNeedsNoNewPost) {
  uiping_watch w;
  uiping_posted(w, 0);
  uiping_check(w, w.seq, 10);
  uiping_posted(w, 1000);
  // 6000 ms without an answer is already a hang, but the late answer to the same ping still
  // counts.
  uiping_check(w, 0, 7000);
  EXPECT_EQ(uiping_check(w, w.seq, 7100), kUipingAnswered);
  EXPECT_EQ(count(log_text(), "post again"), 0u);
}

TEST(Uiping, BlockRequestIsReadOnceFromAPrivateFile) {
  const char* path = "/tmp/brakmod.uiblock";
  // 20000 is the highest value taken. Anything else that is no number from 1 up gives 0, as does a
  // file others may write.
  struct {
    const char* text;
    mode_t mode;
    unsigned want;
  } cases[] = {
      {"300\n", 0600, 300}, {"20000", 0600, 20000}, {"20001", 0600, 0}, {"0", 0600, 0},
      {"-5", 0600, 0},      {"x", 0600, 0},         {"", 0600, 0},      {"300", 0666, 0},
  };
  for (const auto& c : cases) {
    put(path, c.text, c.mode);
    EXPECT_EQ(uiping_block_request(path), c.want) << c.text;
    EXPECT_NE(access(path, F_OK), 0) << c.text << ": read or refused, the file is gone";
  }
  // The loop's last call removed the file, so the name is free. The target gets valid text and a
  // private mode, so the 0 can come only from refusing the link.
  symlink("/tmp/elsewhere", path);
  put("/tmp/elsewhere", "300");
  EXPECT_EQ(uiping_block_request(path), 0u);
  EXPECT_EQ(access("/tmp/elsewhere", F_OK), 0) << "a link's target stays";
  EXPECT_EQ(uiping_block_request(path), 0u) << "no file";
  EXPECT_NE(log_text().find("uiping: /tmp/brakmod.uiblock refused ("), std::string::npos);
}
