// Opening, reading and replacing files where a link, a FIFO or a folder may have been planted.
#include "core/safefile.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

struct Folder {
  std::string path;
  Folder() {
    // A writable array, because mkdtemp puts the chosen name in place of the X characters.
    char tmpl[] = "/tmp/safefile.XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~Folder() { system(("rm -rf " + path).c_str()); }
  std::string operator/(const char* name) const { return path + "/" + name; }
};

void put(const std::string& path, const std::string& text, mode_t mode = 0644) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
  // The umask cuts the mode given to open, for example 0666 to 0644 under umask 022, and an
  // existing file keeps its old mode. Setting it again gives the group and world write bits that
  // the control channel cases depend on.
  fchmod(fd, mode);
  close(fd);
}

// Reads with a bound of 256 bytes and returns a failure as the error's text in angle brackets, so
// contents and errors can be compared the same way.
std::string get(const std::string& path) {
  char buf[256];
  long n = safefile_read(path.c_str(), buf, sizeof buf);
  return n < 0 ? "<" + std::string(strerror(errno)) + ">" : std::string(buf, size_t(n));
}

bool fill_text(FILE* f, void* ctx) { return fputs(static_cast<const char*>(ctx), f) >= 0; }
// fputs succeeds, so the comparison gives false: the fill reports failure after it has already
// written part of the text.
bool fill_fails(FILE* f, void*) { return fputs("half", f) < 0; }

}  // namespace

TEST(SafefileOpen, KeepsOnlyRegularFiles) {
  Folder d;
  put(d / "file", "x");
  symlink((d / "file").c_str(), (d / "link").c_str());
  mkfifo((d / "fifo").c_str(), 0644);
  mkdir((d / "folder").c_str(), 0755);
  struct {
    const char* name;
    int flags;
    int err;  // 0: opened
  } cases[] = {
      {"file", O_RDONLY, 0},          {"link", O_RDONLY, ELOOP},
      {"fifo", O_RDONLY, EINVAL},     {"fifo", O_WRONLY, ENXIO},  // no reader: never blocks
      {"folder", O_RDONLY, EINVAL},   {"missing", O_RDONLY, ENOENT},
  };
  for (const auto& c : cases) {
    // Cleared so that an error left by the case before cannot pass for this one's.
    errno = 0;
    int fd = safefile_open((d / c.name).c_str(), c.flags, 0);
    if (c.err == 0) {
      EXPECT_GE(fd, 0) << c.name;
      close(fd);
    } else {
      EXPECT_EQ(fd, -1) << c.name;
      EXPECT_EQ(errno, c.err) << c.name;
    }
  }
}

TEST(SafefileOpen, ControlChannelNeedsAPrivateModeAndOneLink) {
  Folder d;
  put(d / "open", "", 0666);
  put(d / "group", "", 0620);
  put(d / "private", "", 0644);
  put(d / "linked", "", 0644);
  // The second name raises the link count to 2, which alone gets "linked" refused: its mode is the
  // same 0644 as that of "private", which opens.
  link((d / "linked").c_str(), (d / "second").c_str());
  for (const char* name : {"open", "group", "linked"}) {
    errno = 0;
    EXPECT_EQ(safefile_open((d / name).c_str(), O_RDONLY, 0, kSafefileControl), -1) << name;
    EXPECT_EQ(errno, EPERM) << name;
  }
  // The same 0666 file that was refused above opens once the control flag is left out.
  int fd = safefile_open((d / "open").c_str(), O_RDONLY, 0);
  EXPECT_GE(fd, 0) << "a plain file may be shared";
  close(fd);
  fd = safefile_open((d / "private").c_str(), O_RDONLY, 0, kSafefileControl);
  EXPECT_GE(fd, 0);
  close(fd);
}

TEST(SafefileRead, WholeFilesUpToTheBound) {
  Folder d;
  put(d / "fits", std::string(256, 'a'));
  // One byte over the 256 that get allows, so it must fail with EFBIG and not come back cut.
  put(d / "over", std::string(257, 'a'));
  put(d / "empty", "");
  EXPECT_EQ(get(d / "fits"), std::string(256, 'a'));
  EXPECT_EQ(get(d / "over"), "<" + std::string(strerror(EFBIG)) + ">");
  EXPECT_EQ(get(d / "empty"), "");
  char head[4];
  put(d / "long", "abcdef");
  EXPECT_EQ(safefile_read((d / "long").c_str(), head, sizeof head), -1);
  EXPECT_EQ(std::string(head, 4), "abcd") << "a file over the bound leaves its first bytes";
}

TEST(SafefileReplace, ReplacesWholeAndLeavesNothingBehind) {
  Folder d;
  std::string path = d / "conf";
  put(path, "old\n");
  // A leftover under the temporary name must neither stop the replacement nor end up in the new
  // contents.
  put(path + ".new", "stale half write");
  char text[] = "new\n";
  ASSERT_EQ(safefile_replace(path.c_str(), 0644, fill_text, text), 0);
  EXPECT_EQ(get(path), "new\n");
  EXPECT_NE(access((path + ".new").c_str(), F_OK), 0);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // The fill fails after writing "half", so this covers both the old contents staying and the
  // partial temporary file being removed.
  EXPECT_EQ(safefile_replace(path.c_str(), 0644, fill_fails, nullptr), -1);
  EXPECT_EQ(get(path), "new\n") << "a failed write keeps the old file";
  EXPECT_NE(access((path + ".new").c_str(), F_OK), 0);
}

TEST(SafefileReplace, NeverWritesThroughAPlantedLink) {
  Folder d;
  std::string path = d / "conf";
  put(d / "target", "keep");
  // The link sits at the temporary name; opening that name without removing the link first would
  // put the new text into "target".
  symlink((d / "target").c_str(), (path + ".new").c_str());
  char text[] = "mine";
  ASSERT_EQ(safefile_replace(path.c_str(), 0644, fill_text, text), 0);
  EXPECT_EQ(get(d / "target"), "keep");
  EXPECT_EQ(get(path), "mine");

  // The successful replace above freed this name. With a folder there the temporary file cannot be
  // made, so the call must fail and leave "mine" in place.
  mkdir((path + ".new").c_str(), 0755);  // a folder in the way cannot be unlinked
  EXPECT_EQ(safefile_replace(path.c_str(), 0644, fill_text, text), -1);
  EXPECT_EQ(get(path), "mine");
}
