// The monitor's readers of outside files on any bytes: the spike log's trim (the input repeated
// to sizes on both sides of the 32768-byte limit) and the burn request.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/monfiles.h"

namespace {

std::string slurp(const char* path) {
  std::string s;
  if (FILE* f = fopen(path, "rb")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
  }
  return s;
}

void put(const char* path, const std::string& text) {
  FILE* f = fopen(path, "wb");
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string unit(reinterpret_cast<const char*>(data), size);
  std::string log;
  size_t repeat = 1 + data[0] % 48;
  while (repeat--) log += unit;
  put("/tmp/fuzz.log", log);
  int cut = monfile_trim("/tmp/fuzz.log");
  std::string after = slurp("/tmp/fuzz.log");
  if (log.size() <= 32768 && (cut || after != log)) abort();
  if (log.size() > 32768) {
    if (!cut || after.size() > 16385) abort();
    std::string tail = log.substr(log.size() - 16384);
    size_t nl = tail.find('\n');
    if (after != (nl == std::string::npos ? tail + "\n" : tail.substr(nl + 1))) abort();
  }
  if (access("/tmp/fuzz.log.new", F_OK) == 0) abort();

  put("/tmp/fuzz.burn", unit);
  int us = -1, count = -1;
  if (monfile_read_burn("/tmp/fuzz.burn", &us, &count) && (us < 1 || us > 20000 || count < 1 || count > 1000)) abort();
  if (access("/tmp/fuzz.burn", F_OK) == 0) abort();
  return 0;
}
