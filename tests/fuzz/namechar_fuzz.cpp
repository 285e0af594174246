// The name entry's character table in any shape: count, capacity, data and the last text from
// the fuzzer's bytes; "_" is added only to the stock's own table, and only within its room.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "files/namechar.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

struct handle {
  const char* text;
  char rest[24];
};
struct table {
  handle* data;
  uint32_t capacity, count;
};

handle entries[64];
table chars;
char texts[64][3];
bool made;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in{data, size};
  namechar_stock s{};
  s.table = reinterpret_cast<uintptr_t>(&chars);
  s.entry_size = sizeof(handle);
  s.make = [](uintptr_t entry, const char* text) {
    made = true;
    reinterpret_cast<handle*>(entry)->text = text;
  };
  namechar_use(s);
  for (int i = 0; i < 64; i++) {
    in.raw(texts[i], 2);
    texts[i][2] = 0;
    entries[i].text = in.byte() & 1 ? texts[i] : nullptr;
  }
  uint32_t capacity = uint32_t(in.small(0, 64));
  uint32_t count = in.byte() & 1 ? uint32_t(in.small(0, 64)) : in.take<uint32_t>();
  chars = table{in.byte() & 3 ? entries : nullptr, capacity, count};
  made = false;
  uint32_t before = chars.count;
  namechar_change(nullptr);
  if (made && (before != 40 || capacity <= 40 || chars.count != 41)) abort();
  if (!made && chars.count != before) abort();
  return 0;
}
