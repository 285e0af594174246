/*
 * Opens, reads and replaces regular files. Reading goes through the checked open and returns the
 * whole content or an error, not a cut-off part. Replacing fills a sibling named path plus ".new",
 * syncs it and renames it over the path, so a reader finds the old content or the new.
 */
#include "core/safefile.h"

#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int safefile_open(const char* path, int flags, mode_t mode, safefile_kind kind) {
  // O_NONBLOCK keeps the open from waiting on a FIFO; the type is then checked on the descriptor
  // itself, so the path cannot change in between.
  int fd = open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  struct stat st;
  int err = 0;
  if (fstat(fd, &st) != 0)
    err = errno;
  else if (!S_ISREG(st.st_mode))
    err = EINVAL;
  else if (kind == kSafefileControl && (st.st_uid != geteuid() || (st.st_mode & 022) || st.st_nlink != 1))
    err = EPERM;
  if (err == 0) return fd;
  close(fd);
  errno = err;
  return -1;
}

long safefile_read(const char* path, char* buf, size_t cap) {
  int fd = safefile_open(path, O_RDONLY, 0);
  if (fd < 0) return -1;
  size_t len = 0;
  int err = 0;
  for (;;) {
    char probe;
    // one byte past the cap tells a file that fits exactly from one that does not
    char* to = len < cap ? buf + len : &probe;
    // With cap 4, a 4-byte file fills buf and the probe reads 0, returning 4; a fifth byte makes
    // the probe read 1, hence EFBIG.
    ssize_t n = read(fd, to, len < cap ? cap - len : 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    else if (n > 0 && len >= cap) err = EFBIG;
    if (n <= 0 || err) break;
    len += size_t(n);
  }
  close(fd);
  if (!err) return long(len);
  errno = err;
  return -1;
}

int safefile_sync_folder(const char* path) {
  char dir[4096];
  if (strlen(path) >= sizeof dir) return -1;
  // dirname may modify its argument, so it gets a copy.
  strcpy(dir, path);
  int fd = open(dirname(dir), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int rc = fsync(fd);
  close(fd);
  return rc;
}

bool safefile_temp_name(const char* path, const char* suffix, char* temp, size_t size) {
  int n = snprintf(temp, size, "%s%s", path, suffix);
  return n >= 0 && size_t(n) < size;
}

int safefile_create(const char* temp, mode_t mode) {
  // O_EXCL refuses an existing name, so a leftover temp file must go first.
  unlink(temp);
  return open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

int safefile_replace(const char* path, mode_t mode, bool (*fill)(FILE* f, void* ctx), void* ctx) {
  char temp[4096];
  if (!safefile_temp_name(path, ".new", temp, sizeof temp)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd = safefile_create(temp, mode);
  if (fd < 0) return -1;
  FILE* f = fdopen(fd, "w");
  if (!f) {
    int err = errno;
    close(fd);
    unlink(temp);
    errno = err;
    return -1;
  }
  bool ok = fill(f, ctx);
  int err = ok ? 0 : EIO;
  // Flush, then fsync, then rename: renaming earlier could leave incomplete content under the
  // final name after a crash. fclose runs even after an error, since f owns fd.
  if (fflush(f) != 0 && !err) err = errno;
  if (!err && fsync(fd) != 0) err = errno;
  if (fclose(f) != 0 && !err) err = errno;
  if (!err && rename(temp, path) != 0) err = errno;
  if (err) {
    unlink(temp);
    errno = err;
    return -1;
  }
  // The rename has already taken effect, so a failed folder sync still returns 0.
  safefile_sync_folder(path);
  return 0;
}
