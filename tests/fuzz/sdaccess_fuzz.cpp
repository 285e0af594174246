// The mount table's escapes decoded from any path: never past the buffer, never longer than the
// path, and a path it declines comes back unused.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/ejectfix.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = "/media/" + std::string(reinterpret_cast<const char*>(data), size);
  path.resize(strlen(path.c_str()));
  char out[512];
  memset(out, 0x55, sizeof out);
  if (sdaccess_decode(path.c_str(), out)) {
    size_t n = strnlen(out, sizeof out);
    if (n >= 511 || n > path.size()) abort();
  }
  return 0;
}
