/*
 * Converts the Stereo value between its stored form, a balance and a display number, and applies
 * the balance to a voice's audio. stereo_balance keeps the last width per voice in a fixed table,
 * so that a change is ramped over a block instead of jumping. While no voice has a nonzero width,
 * a centred one returns before the table is searched.
 */
#include "sample/stereo.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <atomic>

namespace {

constexpr int kSlots = 512;
constexpr int kStereoId = 612;

struct slot {
  std::atomic<uint64_t> key;
  uintptr_t owner;
  float width;
};
slot slots[kSlots];
std::atomic<int> nonzero;

}  // namespace

float stereo_width(float v) {
  if (!(v > 0 && v <= 1)) return 0;
  float x = v <= 0.505f ? 2 * v : (v - 1) / 0.49f;
  return std::clamp(x, -1.0f, 1.0f);
}

int stereo_number(float v) {
  if (!(v > 0 && v <= 1)) return 50;
  float x = v <= 0.505f ? 2 * v : (v - 1) / 0.49f;
  if (x < -1) return 0;
  return int(std::min(x, 1.0f) * 50 + 50 + 0.5f);
}

float stereo_value(int d) {
  float f = float(d - 50) / 50;
  // 50 is stored as 0, 100 as 0.5 and 25 as 0.49 * -0.5 + 1 = 0.755, which stereo_width turns back
  // into -0.5.
  return f >= 0 ? 0.5f * f : 0.49f * f + 1;
}

void stereo_text(int d, char* out, size_t size) {
  if (d <= 0)
    snprintf(out, size, "L Mono");
  else if (d >= 100)
    snprintf(out, size, "R Mono");
  else if (d == 50)
    snprintf(out, size, "St");
  else
    snprintf(out, size, "%c%d", d < 50 ? 'L' : 'R', d < 50 ? 50 - d : d - 50);
}

void stereo_balance(uintptr_t voice, uintptr_t instr, const float* params, float* buf, int n, int fresh) {
  if (!params || n < 1 || n > 64) return;
  float w = stereo_width(params[kStereoId]);
  if (w == 0 && nonzero.load(std::memory_order_acquire) == 0) return;
  uint32_t h = ((uint32_t(voice) >> 4) * 433u) % kSlots;
  slot* found = nullptr;
  for (int p = 0; p < kSlots && !found; p++) {
    slot& s = slots[(h + uint32_t(p)) % kSlots];
    uint64_t k = s.key.load(std::memory_order_acquire);
    if (k == voice) {
      found = &s;
    } else if (!k) {
      if (w == 0) return;
      // A failed exchange loads the slot's key into k, so a slot just claimed for the same voice
      // is still found.
      if (s.key.compare_exchange_strong(k, voice, std::memory_order_acq_rel) || k == voice) found = &s;
    }
  }
  if (!found) return;
  // A fresh voice, or a slot with a nonzero width now under another instrument, starts at w at
  // once; otherwise the ramp runs from the last width.
  float s = fresh ? w : (found->width == 0 || found->owner == instr ? found->width : w);
  if ((found->width == 0) != (w == 0)) nonzero.fetch_add(w == 0 ? -1 : 1, std::memory_order_acq_rel);
  found->owner = instr;
  found->width = w;
  if (s == 0 && w == 0) return;
  for (int i = 1; i <= n; i++) {
    float g = s + (w - s) * float(i) / float(n);
    float& l = buf[2 * (i - 1)];
    float& r = buf[2 * (i - 1) + 1];
    if (g > 0)
      l = l + (r - l) * g;
    else if (g < 0)
      r = r + (l - r) * -g;
  }
}

void stereo_reset_for_tests() {
  for (slot& s : slots) s.key = 0, s.owner = 0, s.width = 0;
  nonzero = 0;
}
