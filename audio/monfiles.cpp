#include "audio/monfiles.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/safefile.h"

namespace {

constexpr off_t kTrimAbove = 32768;
constexpr size_t kKeep = 16384;

struct kept_tail {
  const char* text;
  size_t size;
  bool end_line;  // the kept bytes end inside a line: the next line starts on its own
};

bool write_tail(FILE* f, void* ctx) {
  auto* t = static_cast<kept_tail*>(ctx);
  return fwrite(t->text, 1, t->size, f) == t->size && (!t->end_line || fputc('\n', f) == '\n');
}

// The decimal number at *p (after blanks) when it lies in lo..hi; past it on success. A number
// too long for int is refused, never wrapped into range.
bool take_number(const char** p, long lo, long hi, int* out) {
  char* end;
  errno = 0;
  long v = strtol(*p, &end, 10);
  if (end == *p || errno == ERANGE || v < lo || v > hi) return false;
  *p = end;
  *out = int(v);
  return true;
}

}  // namespace

int monfile_switch_on(const char* path) {
  int fd = safefile_open(path, O_RDONLY, 0, kSafefileControl);
  if (fd < 0) return 0;
  close(fd);
  return 1;
}

int monfile_read_burn(const char* path, int* us, int* count) {
  char text[64];
  int found = 0;
  int fd = safefile_open(path, O_RDONLY, 0, kSafefileControl);
  if (fd >= 0) {
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    int a, b;
    if (n > 0) {
      text[n] = 0;
      const char* p = text;
      if (take_number(&p, 1, 20000, &a) && take_number(&p, 1, 1000, &b)) {
        *us = a;
        *count = b;
        found = 1;
      }
    }
  }
  unlink(path);  // a link, a folder entry we refused, or a file we read: never left for the next second
  return found;
}

int monfile_trim(const char* path) {
  int fd = safefile_open(path, O_RDONLY, 0);
  if (fd < 0) return 0;
  struct stat st;
  static char tail[kKeep];  // the monitor thread is the only caller
  ssize_t n = -1;
  if (fstat(fd, &st) == 0 && st.st_size > kTrimAbove) n = pread(fd, tail, kKeep, st.st_size - off_t(kKeep));
  close(fd);
  if (n <= 0) return 0;
  // the first line in the kept part is cut short: drop it
  const char* nl = static_cast<const char*>(memchr(tail, '\n', size_t(n)));
  // with no whole line after it the bytes are kept as they are: emptying the log would lose them all
  kept_tail keep = nl && nl + 1 < tail + n ? kept_tail{nl + 1, size_t(tail + n - (nl + 1)), false}
                                           : kept_tail{tail, size_t(n), tail[n - 1] != '\n'};
  return safefile_replace(path, 0644, write_tail, &keep) == 0;
}

void monfile_spike(const char* mount, const char* stamp, const char* text) {
  char path[512];
  struct stat st;
  snprintf(path, sizeof path, "%s/autorun/bkn-run.sh", mount);
  if (stat(path, &st) != 0) return;
  snprintf(path, sizeof path, "%s/autorun/logs", mount);
  if (mkdir(path, 0755) != 0 && errno != EEXIST) return;
  snprintf(path, sizeof path, "%s/autorun/logs/spikes.log", mount);
  monfile_trim(path);
  int fd = safefile_open(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return;
  char line[640];
  int len = snprintf(line, sizeof line, "%s Brakken 0.5.2 %s\n", stamp, text);
  if (len > 0) {
    ssize_t ignored = write(fd, line, size_t(len) < sizeof line ? size_t(len) : sizeof line - 1);
    (void)ignored;
  }
  close(fd);
}
