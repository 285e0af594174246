// rschops' reads of stock memory, through the safe reads only, so they run over memory of any
// bytes: a sample's slices, length and information, and what a snapshot reads of a pad.
#include "core/builds/layout.h"
#include "core/peek.h"
#include "sample/rschops.h"

namespace L = stock_layout;

int rschops_read_slices(uintptr_t sample, rschops_slice out[128], int* total) {
  *total = 0;
  // A null sample gives two zeros here, which the next test turns into no slices.
  uintptr_t begin = sample ? peek_ptr(sample + L::sample_slices) : 0;
  uintptr_t end = sample ? peek_ptr(sample + L::sample_slices + 8) : 0;
  // An end at or before begin, or a span that is not a whole number of slices, counts as none,
  // with *total left at 0.
  if (!begin || end <= begin || (end - begin) % L::slice_size) return 0;
  // *total is the count found, the return the count copied: 200 slices give 200 and 128.
  uintptr_t n = (end - begin) / L::slice_size;
  *total = n > 0x7fffffff ? 0x7fffffff : int(n);
  int kept = 0;
  for (uintptr_t i = 0; i < n && kept < 128; i++) {
    int32_t v[3];
    // An unreadable slice stops the copy, so the count returned can fall below both 128 and
    // *total.
    if (peek_bytes(v, begin + i * L::slice_size, sizeof v) != 0) break;
    out[kept++] = rschops_slice{v[L::slice_start / 4], v[L::slice_end / 4], v[L::slice_loop / 4]};
  }
  return kept;
}

int64_t rschops_length(uintptr_t sample) { return sample ? int64_t(peek_ptr(sample + L::sample_frames)) : 0; }

bool rschops_has_info(uintptr_t sample) {
  return sample && (rschops_length(sample) > 0 || peek_u32(sample + L::sample_rate, 0) > 0);
}

uintptr_t rschops_first_sample(uintptr_t instr) { return instr ? peek_ptr(instr + L::instr_layer_samples) : 0; }

void rschops_read_pad(uintptr_t instr, rschops_pad* out) {
  *out = rschops_pad{};
  out->chop = -1;
  uintptr_t layers[L::instr_layer_count];
  // Failure leaves chop and other_layer at -1, which tells an unreadable pad from 0, a pad with no
  // second layer.
  if (!instr || peek_bytes(layers, instr + L::instr_layer_samples, sizeof layers) != 0) {
    out->other_layer = -1;
    return;
  }
  out->sample = layers[0];
  // Stops at the first further layer in use, numbered from 1: a pointer in layers[2] gives 3.
  for (int i = 1; i < L::instr_layer_count && !out->other_layer; i++)
    if (layers[i]) out->other_layer = i + 1;
  out->chop = int32_t(peek_u32(instr + L::instr_chop_index, uint32_t(-1)));
  uintptr_t layer = instr + L::instr_layer1;
  out->start = int32_t(peek_u32(layer + L::layer_play_start, 0));
  out->end = int32_t(peek_u32(layer + L::layer_play_end, 0));
  out->reverse = int(peek_u32(instr + L::instr_reverse, 0) & 1);
}
