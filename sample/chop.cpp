#include "sample/chop.h"

#include <string.h>

namespace {

float as_float(uint32_t bits) {
  float f;
  memcpy(&f, &bits, sizeof f);
  return f;
}

constexpr uint32_t kNotSetBelow = 0x3E2AB368;  // 0.1667
constexpr uint32_t kOff = 0x3EAAA64C;          // 0.3333
constexpr uint32_t kOn = 0x3F2AACDA;           // 0.6667

}  // namespace

int chop_link_state(uint32_t bits) {
  float v = as_float(bits);
  if (!(v >= as_float(kNotSetBelow))) return -1;  // NaN counts as not set
  return v < 0.5f ? 0 : 1;
}

uint32_t chop_link_bits(int on) { return on ? kOn : kOff; }

int chop_link_effective(int state, int default_on) { return state == 0 || state == 1 ? state : default_on ? 1 : 0; }

int chop_replay_position(int raw, int extended) {
  int m = extended ? 7 : 4;
  if (raw < 0) raw = 0;
  if (raw > 127) raw = 127;
  return (m * raw + 63) / 127;
}

int chop_manual_position(int extended) { return extended ? 7 : 4; }

const char* chop_type_name(double position) {
  static const char* const kNames[8] = {"Threshold", "Regions 4",  "Regions 8",   "Regions 16",
                                        "Regions 32", "Regions 64", "Regions 128", "Manual"};
  if (!(position > -1.0 && position < 8.0)) return "";
  int p = int(position);  // toward zero
  return p >= 0 && p <= 7 ? kNames[p] : "";
}

uint32_t chop_thrmax_word(int limit) { return (uint32_t(limit) << 10) | 0x710002BF; }

int chop_bank_after_tap(int slice, int pending, int in_chop, int shown_bank) {
  if (slice < 0 || slice > 126 || !pending || !in_chop) return -1;
  if (slice % 16 != 15 || shown_bank != slice / 16) return -1;
  return shown_bank + 1;
}

int chop_bank_check(int slices, int shown_bank) {
  if (slices < 0) return -1;
  int n = slices > 1 ? slices : 1;
  return shown_bank > 0 && 16 * shown_bank >= n ? 0 : -1;
}
