/*
 * Tells whether a drum pad holds a sample and keeps two lock-free notes about pad presses. A press
 * time is stored per absolute pad and taken once by an atomic exchange. A consumed press sets one
 * bit for its pad in the bank, which stays until its release is asked about.
 */
#include "sample/pv.h"

#include <atomic>

#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/peek.h"

namespace L = stock_layout;

int pad_has_sample(uintptr_t program, int pad) {
  if (!padroute_drum_program(program) || pad < 0 || pad > 127) return -1;
  uintptr_t begin = peek_ptr(program + L::program_pads_begin), end = peek_ptr(program + L::program_pads_end);
  if (!begin || end < begin || uintptr_t(pad) >= (end - begin) / 8) return -1;
  uintptr_t instrument = peek_ptr(begin + 8 * uintptr_t(pad));
  uintptr_t samples[L::instr_layer_count];
  if (!instrument || peek_bytes(samples, instrument + L::instr_layer_samples, sizeof samples) != 0) return -1;
  for (uintptr_t s : samples)
    if (s) return 1;
  return 0;
}

namespace {
std::atomic<uint32_t> press_times[128];
std::atomic<uint32_t> swallow_mask;
}  // namespace

void pv_note_press(int abs_pad, uint32_t now) {
  // The low bit is forced on because 0 means no press is stored.
  if (abs_pad >= 0 && abs_pad < 128) press_times[abs_pad].store(now | 1u);
}

int pv_take_press(int abs_pad, uint32_t now) {
  if (abs_pad < 0 || abs_pad >= 128) return 0;
  uint32_t t = press_times[abs_pad].exchange(0);
  // The unsigned difference also holds when the ms clock wraps.
  return t && now - t <= 999;
}

void pv_swallow(int pad) {
  if (pad >= 0 && pad < 16) swallow_mask.fetch_or(1u << pad);
}

int pv_swallowed(int pad, int release) {
  if (pad < 0 || pad >= 16 || !(swallow_mask.load() & (1u << pad))) return 0;
  if (release) swallow_mask.fetch_and(~(1u << pad));
  return 1;
}
