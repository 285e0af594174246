// The unmount fix: the mount table's escapes, the retry and the notice on a fake unmount, the
// interposer on real mounts of the test's own namespace, and the folders an eject leaves.
#include "files/ejectfix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/core/card.h"
#include "tests/core/log_capture.h"

namespace {

// Checks the unmount code in steps: the decoder of mount-table escapes alone, the retry around a
// counted fake unmount, then the real umount call and the clean-up after an eject, both on tmpfs
// mounts. The fake's counters and the title seen by the dialog hook are globals, so each table row
// sets them again before its call. sdaccess_use installs that hook, and the test on real mounts
// passes nullptr before it unmounts anything. Log lines are counted as exact text, so a new
// wording in the log needs a change here too.
bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

int calls, busy_calls;
std::string asked_title;
// The first busy_calls calls fail with EBUSY and later ones succeed: with busy_calls 1 the second
// call returns 0.
int fake_umount(const char*) {
  calls++;
  if (calls <= busy_calls) {
    errno = EBUSY;
    return -1;
  }
  return 0;
}

}  // namespace

TEST(Sdaccess, TheMountTablesEscapesDecodeWithinTheirBounds) {
  std::string long_name(500, 'a');
  // An escape is a backslash and three octal digits: \040 is 32, a space, and \134 is 92, a
  // backslash. The result is 0 both for a path with nothing to decode and for a bad escape, such
  // as \08x, where 8 is no octal digit, or \04, which ends early.
  struct {
    std::string path;
    int decoded;
    std::string want;
  } cases[] = {
      {"/media/VAZ\\040SD", 1, "/media/VAZ SD"},
      {"/media/VAZSD", 0, ""},
      {"/media/a\\134b\\011c", 1, "/media/a\\b\tc"},
      {"/media/a\\400", 0, ""},  // the first digit is 0 to 3
      {"/media/a\\08x", 0, ""},
      {"/media/a\\04", 0, ""},
      {"/media/" + long_name + "\\040" + std::string(2, 'b'), 1, "/media/" + long_name + " bb"},  // 510 bytes
      {"/media/" + long_name + "\\040" + std::string(3, 'b'), 0, ""},                            // 511 bytes
  };
  for (const auto& c : cases) {
    char out[512];
    ASSERT_EQ(sdaccess_decode(c.path.c_str(), out), c.decoded) << c.path;
    if (c.decoded) {
      EXPECT_EQ(out, c.want);
    }
  }
}

TEST(Sdaccess, ABusyDriveIsTriedOnceMoreAndExplained) {
  // Returning -1 plays another dialog being open, which only the row with busy 9 does. The title
  // is noted before that, so this row still counts as a notice asked for.
  sdaccess_use([](const dialog_spec* d) {
    asked_title = d->title;
    EXPECT_STREQ(d->lines[0], "SD card is busy.");
    EXPECT_STREQ(d->lines[1], "Do not copy files.");
    EXPECT_STREQ(d->lines[2], "Press Exit, try again.");
    EXPECT_STREQ(d->b3_label, "OK");
    return busy_calls > 5 ? -1 : 0;
  });
  struct {
    int busy;
    int result, calls;
    bool notice;
  } cases[] = {{0, 0, 1, false}, {1, 0, 2, false}, {2, -1, 2, true}, {9, -1, 2, true}};
  for (const auto& c : cases) {
    calls = 0, busy_calls = c.busy;
    asked_title.clear();
    // Cleared so that an EBUSY seen afterwards comes from this call.
    errno = 0;
    EXPECT_EQ(sdaccess_umount(fake_umount, "/media/VAZ\\040SD"), c.result) << c.busy;
    if (c.result) {
      EXPECT_EQ(errno, EBUSY) << c.busy;
    }
    EXPECT_EQ(calls, c.calls) << c.busy;
    EXPECT_EQ(asked_title, c.notice ? "SD CARD ACCESS" : "") << c.busy;
  }
  std::string log = log_text();
  // Rows 0 and 1 end well and rows 2 and 9 fail, so each result appears twice: one line per
  // request, not per try.
  EXPECT_EQ(count_of(log, "sdaccess: umount /media/VAZ\\040SD as /media/VAZ SD -> ok\n"), 2);
  EXPECT_EQ(count_of(log, "sdaccess: umount /media/VAZ\\040SD as /media/VAZ SD -> Device or resource busy\n"), 2);
  EXPECT_EQ(count_of(log, "sdaccess: busy notice not shown (another dialog is open)\n"), 1);
}

// Needs root in its own mount namespace (nsrun), as on the device.
TEST(Sdaccess, TheInterposerUnmountsTheRealPathAndKeepsTheRealErrors) {
  mount_drives();
  sdaccess_use(nullptr);
  make_dir("/media/VAZ SD");
  ASSERT_EQ(mount("/dev/mmcblk1p1", "/media/VAZ SD", "tmpfs", 0, nullptr), 0);
  // The open file keeps the mount busy until close(fd), so the first umount must fail and the
  // second can succeed.
  int fd = open("/media/VAZ SD/take.wav", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  errno = 0;
  EXPECT_EQ(umount("/media/VAZ\\040SD"), -1);
  EXPECT_EQ(errno, EBUSY);
  EXPECT_EQ(count_of(log_text(), " -> /media/VAZ SD/take.wav\n"), 1) << log_text();
  close(fd);
  EXPECT_EQ(umount("/media/VAZ\\040SD"), 0);
  struct stat card, media;
  ASSERT_EQ(stat("/media/VAZ SD", &card), 0);
  ASSERT_EQ(stat("/media", &media), 0);
  EXPECT_EQ(card.st_dev, media.st_dev) << "no longer a mount point";

  // The raw system call goes round the interposed umount and gives the kernel's own result and
  // errno, which must come through unchanged for a path without escapes.
  for (const char* path : {"/nowhere/at/all", "/etc", "/media/none"}) {
    errno = 0;
    long want = syscall(SYS_umount2, path, 0);
    int want_errno = errno;
    errno = 0;
    EXPECT_EQ(umount(path), want) << path;
    EXPECT_EQ(errno, want_errno) << path;
  }
  EXPECT_EQ(count_of(log_text(), "sdaccess: umount /nowhere"), 0) << "passed straight on";
}

TEST(Ejectfix, OnlyEmptyStockFoldersAndTheirEmptyMountPointsGo) {
  mount_drives();
  // A holds only empty stock folders, B a project folder, C gets a file beside its stock folder, D
  // has no stock folder and E gets a mount.
  for (const char* d : {"/media/A", "/media/A/VAZ-Sample", "/media/A/VAZ-Sample/Samples", "/media/A/VAZ-Sample/Projects",
                        "/media/B", "/media/B/VAZ-Sample", "/media/B/VAZ-Sample/Projects", "/media/B/VAZ-Sample/Projects/Song",
                        "/media/C", "/media/C/VAZ-Sample", "/media/.hidden", "/media/.hidden/VAZ-Sample", "/media/D",
                        "/media/E", "/media/E/VAZ-Sample"})
    make_dir(d);
  write_text("/media/C/readme.txt", "x");
  // The mount hides the VAZ-Sample made in E before, so the next one lies on the mounted file
  // system.
  ASSERT_EQ(mount("/dev/mmcblk1p1", "/media/E", "tmpfs", 0, nullptr), 0);
  make_dir("/media/E/VAZ-Sample");  // a card still in: its own folders stay
  ejectfix_after_eject("/media");
  EXPECT_FALSE(exists("/media/A"));
  EXPECT_TRUE(exists("/media/B/VAZ-Sample/Projects/Song")) << "a project kept";
  EXPECT_TRUE(exists("/media/C/readme.txt"));
  EXPECT_FALSE(exists("/media/C/VAZ-Sample"));
  EXPECT_TRUE(exists("/media/.hidden/VAZ-Sample"));
  EXPECT_TRUE(exists("/media/D")) << "no stock folder, nothing removed";
  EXPECT_TRUE(exists("/media/E/VAZ-Sample"));
  std::string log = log_text();
  EXPECT_EQ(count_of(log, "ejectfix: removed the stock folders on the mount point /media/A\n"), 1) << log;
  EXPECT_EQ(count_of(log, "ejectfix: removed the stock folders on the mount point /media/C (mount point kept: not empty)\n"), 1)
      << log;
  // The shorter text matches the lines for A and C, so a total of 2 shows that no other removal
  // was logged.
  EXPECT_EQ(count_of(log, "ejectfix: removed"), 2) << log;
  umount2("/media/E", MNT_DETACH);
}
