// The command words' parameter line and Multi Select dump over any names, texts and values: the
// line stays within its buffer and printable, the dump within its cap, whole items only.
#include <cstdio>
#include <cstring>

#include "fuzz_input.h"
#include "mixer/padmix/padmix_words.h"

namespace {

void check_printable(const char* s, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (static_cast<unsigned char>(s[i]) < 0x20 || static_cast<unsigned char>(s[i]) > 0x7e) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in{data, size};
  char name[96] = {}, text[48] = {};
  in.raw(name, in.small(0, sizeof name - 1));
  in.raw(text, in.small(0, sizeof text - 1));
  int index = in.take<int32_t>(), steps = in.take<int32_t>();
  float value = in.take<float>();
  char line[256];
  padmix_params_line(line, sizeof line, index, name, value, text, steps);
  size_t len = strlen(line);
  if (!len || len >= sizeof line || line[len - 1] != '\n') __builtin_trap();
  check_printable(line, len - 1);

  static padmix_dump_item items[128];
  int n = in.small(0, 128);
  for (int i = 0; i < n; i++) {
    items[i].index = in.take<int32_t>();
    items[i].value = in.take<float>();
    items[i].group = in.take<int32_t>();
    in.raw(items[i].route, sizeof items[i].route);  // need not end in a zero
  }
  char dump[kPadmixDumpMax + 1];
  int level = in.small(-1, 6);
  size_t got = padmix_dump_text(level, items, n, dump, sizeof dump);
  if (got > kPadmixDumpMax || got != strlen(dump) || strncmp(dump, "mselmix: items level ", 21)) __builtin_trap();
  check_printable(dump, got);
  if (padmix_dump_log(dump) < 1) __builtin_trap();
  return 0;
}
