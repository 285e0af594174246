// The command file on any bytes: only a whole file of at most 255 bytes is taken, and parsing
// its lines never faults and never reads a number past int.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/synth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* cmd = "/tmp/brakmod-fuzz.cmd";
  int fd = open(cmd, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || write(fd, data, size) != ssize_t(size)) abort();
  close(fd);
  char buf[256];
  size_t taken = synth_take(cmd, buf, 255);
  if (taken != (size <= 255 ? size : 0) || (taken && memcmp(buf, data, taken))) __builtin_trap();
  if (!access(cmd, F_OK)) __builtin_trap();
  buf[taken] = 0;
  std::string text = buf;  // the watcher reads text up to its first zero byte
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    synth_line l;
    if (synth_parse(line.c_str(), &l) && l.n > 0 && strlen(l.word) > 15) __builtin_trap();
    if (!strncmp(line.c_str(), "out", 3)) synth_out_to(line.c_str() + 3, "/nonexistent");
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return 0;
}
