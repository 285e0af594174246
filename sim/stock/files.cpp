// Device files a test places or takes away while the device runs, as a developer on the device
// would: a file appears whole (written beside it, then renamed), owned by root, mode 0600.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "commands.h"

namespace {

// "put PATH [TEXT]": PATH holds TEXT and a line feed (nothing without TEXT).
int put_file(const char* args) {
  char path[1024];
  int used = 0;
  if (sscanf(args, "%1023s%n", path, &used) != 1) return 0;
  const char* text = args + used;
  while (*text == ' ') text++;
  char temp[1100];
  snprintf(temp, sizeof temp, "%s.put", path);
  unlink(temp);
  int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  bool ok = fd >= 0;
  if (ok && *text) {
    size_t n = strlen(text);
    ok = write(fd, text, n) == ssize_t(n) && write(fd, "\n", 1) == 1;
  }
  if (fd >= 0) close(fd);
  if (ok) ok = rename(temp, path) == 0;
  if (!ok) {
    unlink(temp);
    printf("error: cannot put %s\n", path);
  }
  return 1;
}

int remove_file(const char* args) {
  char path[1024];
  if (sscanf(args, "%1023s", path) != 1) return 0;
  if (unlink(path) != 0) printf("error: cannot remove %s\n", path);
  return 1;
}

}  // namespace

const sim_command file_commands[] = {{"put", put_file}, {"remove", remove_file}, {nullptr, nullptr}};
