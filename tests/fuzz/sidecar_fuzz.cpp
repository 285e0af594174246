// The side-file reader on any bytes: no fault, and what it keeps writes and reads back to the
// same text (once written, the lines stand in the writer's order).
#include <cstdlib>
#include <cstring>

#include "core/sidecar.h"

namespace {
sidecar_state first, second;
char text[kSidecarTextMax], again[kSidecarTextMax];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sidecar_parse(&first, reinterpret_cast<const char*>(data), size);
  sidecar_parse(&second, text, sidecar_format(first, text));
  size_t n = sidecar_format(second, text);
  sidecar_parse(&first, text, n);
  size_t m = sidecar_format(first, again);
  if (n != m || memcmp(text, again, n) != 0) abort();
  return 0;
}
