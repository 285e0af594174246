// The mirror's request parser on arbitrary bytes, as a connection's buffer holds them: requests
// are taken from the front one after another, as keep-alive serves them.
#include <cstring>

#include "ui/mirror.h"

// What the server's routes would call; the parser reaches neither.
int overlay_copy_shown(uint32_t*, int, int) { return -1; }
int a11y_format(char* out, size_t size, uint32_t*) {
  if (size) out[0] = 0;
  return 0;
}
void bkn_log(const char*, ...) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static char buf[kMirrorRequestMax + 1];
  static mirror_request req;
  size_t len = size < kMirrorRequestMax ? size : kMirrorRequestMax;
  memcpy(buf, data, len);
  buf[len] = 0;
  while (mirror_parse(buf, len, "127.0.0.1", 7410, &req) == 1) {
    if (req.header_len > len || strlen(req.path) > kMirrorRequestMax) __builtin_trap();
    len -= req.header_len;
    memmove(buf, buf + req.header_len, len);
    buf[len] = 0;
  }
  return 0;
}
