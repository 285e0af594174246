#include "files/loadguard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

long loadguard_mib_of(const char* text) {
  const char* line = strstr(text, "MemAvailable:");
  if (!line || (line != text && line[-1] != '\n')) return -1;
  char* end;
  long long kb = strtoll(line + strlen("MemAvailable:"), &end, 10);
  return end == line + strlen("MemAvailable:") || kb < 0 ? -1 : long(kb >> 10);
}

long loadguard_avail_mib() {
  int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[4096];
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return -1;
  text[n] = 0;
  return loadguard_mib_of(text);
}
