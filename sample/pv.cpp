#include "sample/pv.h"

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
