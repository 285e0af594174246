// Fuzz helper: the entries of an effect class that read what a stock effect keeps from the
// effect's own bytes, through the safe reads, and the retagging that turns the fuzzer's bytes
// into stock memory pointing into itself.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/builds/layout.h"
#include "core/peek.h"

namespace fake_effect {

constexpr size_t kCount = 8, kValues = 16, kDescriptor = 48, kDescSize = 96;
struct desc96 {
  unsigned char bytes[kDescSize];
};
inline int count(uintptr_t self) { return int(peek_u32(self + kCount, 0)); }
inline float value(uintptr_t self, int i) {
  float v = 0;
  peek_bytes(&v, self + kValues + 4 * uintptr_t(i & 7), sizeof v);
  return v;
}
inline desc96 describe(uintptr_t self) {
  desc96 d{};
  if (peek_bytes(d.bytes, self + kDescriptor, sizeof d.bytes) != 0) memset(d.bytes, 0, sizeof d.bytes);
  return d;
}
static_assert(stock_layout::effect_describe_slot < 8 && stock_layout::effect_count_slot < 8 &&
              stock_layout::effect_value_slot < 8);

inline int in_class(const void* const (&cls)[8], uintptr_t fn) {
  for (const void* e : cls)
    if (e && uintptr_t(e) == fn) return 1;
  return 0;
}

// Words tagged 0xA5 in their top byte become pointers into the bytes, words tagged 0x5C what
// `tagged` makes of their low byte.
template <class F>
void retag(unsigned char* bytes, size_t size, uintptr_t (*at)(uint16_t), F tagged) {
  for (size_t i = 0; i + 8 <= size; i += 8) {
    uint64_t w;
    memcpy(&w, bytes + i, 8);
    if (w >> 56 == 0xA5) w = at(uint16_t(w));
    else if (w >> 56 == 0x5C) w = tagged(unsigned(w & 0xFF));
    else continue;
    memcpy(bytes + i, &w, 8);
  }
}

}  // namespace fake_effect
