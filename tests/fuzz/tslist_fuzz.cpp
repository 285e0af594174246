// Stock 1.3.0's per-sequence time-signature lists over any bytes: heads and entries whose links
// point anywhere (back to themselves, round in a loop, to a stray address), any numerators and
// beat lengths, sequence arrays of any count. The reader must end and stay in range.
#include <cstring>

#include "core/builds/layout.h"
#include "tests/fuzz/fuzz_input.h"
#include "variants/tsperseq_130.h"

namespace L = stock_layout;

namespace {

constexpr int kSequences = 4, kNodes = 4;

struct world {
  alignas(8) unsigned char project[L::project130_sequence_count + 8];
  alignas(8) unsigned char sequences[kSequences][L::seq130_tsprop + 8];
  alignas(8) unsigned char nodes[kSequences][kNodes][L::tsnode_beat + 4];
  uintptr_t array[kSequences];
};

uintptr_t pick(world& w, fuzz_input& in, int s) {
  uint8_t b = in.byte();
  switch (b % 4) {
    case 0: return uintptr_t(w.nodes[s][b / 4 % kNodes]);
    case 1: return uintptr_t(w.nodes[(b / 4) % kSequences][0]);
    case 2: return b & 0x80 ? 0 : 0x1000 + b;  // refused or stray
    default: return uintptr_t(w.nodes[s][0]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static world w;
  memset(&w, 0, sizeof w);
  fuzz_input in{data, size};
  for (int s = 0; s < kSequences; s++) {
    for (int k = 0; k < kNodes; k++) {
      put(w.nodes[s][k], L::tsnode_next, pick(w, in, s));
      put(w.nodes[s][k], L::tsnode_numerator, in.take<int32_t>());
      put(w.nodes[s][k], L::tsnode_beat, in.byte() & 1 ? int32_t(3840 >> (in.byte() % 8)) : in.take<int32_t>());
    }
    put(w.sequences[s], L::seq130_tslist, in.byte() & 1 ? uintptr_t(w.nodes[s][0]) : pick(w, in, s));
    w.array[s] = in.byte() & 3 ? uintptr_t(w.sequences[s]) : 0;
  }
  put(w.project, L::project130_sequences, uintptr_t(w.array));
  put(w.project, L::project130_sequence_count, int32_t(in.small(-1, kSequences)));
  // no property: the setter is never reached, so only the reader runs
  tsperseq_on_load(uintptr_t(w.project));
  for (int s = 0; s < kSequences; s++) {
    int numerator = 0, code = -1;
    if (tsperseq_copy_bar1(uintptr_t(w.sequences[s]), &numerator, &code, 1) && (numerator <= 0 || code < 0 || code > 6))
      __builtin_trap();
  }
  return 0;
}
