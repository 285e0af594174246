// The load guard's walk of a stock list's rows over any bytes: rows whose name pointers and
// lengths point anywhere, inside the rows or not; every row given is one of the rows.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/builds/layout.h"
#include "files/loadguard.h"

namespace L = stock_layout;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t rows = data[0] % 8, bytes = rows * L::row_size;
  std::vector<unsigned char> memory(bytes + 64, 0);
  memcpy(memory.data(), data + 2, std::min(size - 2, memory.size()));
  uintptr_t begin = uintptr_t(memory.data()), icon = begin + (data[1] % 64);
  // a name pointer byte picks a place inside the memory, so names are read from hostile bytes
  for (size_t r = 0; r < rows && 2 + r < size; r++) {
    uintptr_t name = begin + (data[2 + r] % memory.size());
    memcpy(memory.data() + r * L::row_size + L::row_name + L::string_data, &name, 8);
  }
  struct walk {
    uintptr_t begin, end;
  } w{begin, begin + bytes};
  auto give = [](uintptr_t slots, void* ctx) {
    auto* w = static_cast<walk*>(ctx);
    if (slots < w->begin || slots >= w->end || (slots - w->begin) % L::row_size != L::row_icons) __builtin_trap();
  };
  loadguard_kit_rows(begin, begin + bytes, icon, give, &w);
  return 0;
}
