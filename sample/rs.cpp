#include "sample/rs.h"

#include <algorithm>

namespace {
constexpr uint32_t kStartedBusyMs = 60000, kWaitingBusyMs = 5000;
constexpr int kMaxSlot = 63;
}  // namespace

int rs_press_ignored(uint32_t press_time, uint32_t now, int started) {
  if (!press_time) return 0;
  uint32_t d = now - press_time;
  return d < (started ? kStartedBusyMs : kWaitingBusyMs);
}

int rs_tail(uint32_t stock_tail, int fx, int pad_insert_on, int setting_tail, int sample_tail) {
  int tail = int(stock_tail);
  if (fx || pad_insert_on) tail = std::max(tail, setting_tail);
  return std::max(tail, sample_tail);
}

uint64_t rs_keep_mask(int knobfx_on, int knobfx_slot, int padfx_slot) {
  uint64_t keep = 0;
  if (knobfx_on && knobfx_slot >= 0 && knobfx_slot <= kMaxSlot) keep |= uint64_t(1) << knobfx_slot;
  if (padfx_slot >= 0 && padfx_slot <= kMaxSlot) keep |= uint64_t(1) << padfx_slot;
  return keep;
}

int rs_kind3_args(const uint64_t kind2[7], uint32_t tail, uint32_t a, int stock_130, uint64_t out[kRsKind3Max]) {
  int n = 0;
  for (int i = 0; i < 7; i++) out[n++] = i == 3 ? tail : kind2[i];
  out[n++] = a;
  out[n++] = 0;
  if (!stock_130) out[n++] = 0;
  return n;
}
