// The command file's lines on any bytes: parsing never faults and never reads a number past int.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/synth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size > 255 ? 255 : size);
  text = text.c_str();  // the watcher reads text up to its first zero byte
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
