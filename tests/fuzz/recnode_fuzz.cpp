// The chord-tone record job over recorder node lists of any shape (cycles, shared tails, any
// flags and times) and tone queues of any codes: every walk ends, and every node it hides is
// given back its note.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/builds/layout.h"
#include "tests/fuzz/fuzz_input.h"
#include "tracks/midiout/midiout_rec.h"

namespace L = stock_layout;

namespace {

constexpr int kNodes = 48;

// Three bytes, high first, around zero.
int64_t wide(fuzz_input& in) {
  int64_t v = 0;
  for (int i = 0; i < 3; i++) v = v << 8 | in.byte();
  return v - 0x800000;
}

alignas(8) uint8_t nodes[kNodes][L::recnode_size];
alignas(8) uint8_t head[8];

int32_t note_of(int i) {
  int32_t n;
  memcpy(&n, nodes[i] + L::recnode_note, 4);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in{data, size};
  memset(nodes, 0, sizeof nodes);
  const int count = in.byte() % (kNodes + 1);
  for (int i = 0; i < count; i++) {
    uint8_t link = in.byte();  // any node, so lists may loop or share tails; 255: the end
    void* next = link == 255 || count == 0 ? nullptr : nodes[link % count];
    put(nodes[i], L::recnode_next, next);
    put<uint64_t>(nodes[i], L::recnode_id1, in.byte() % 3);
    put<uint64_t>(nodes[i], L::recnode_id2, in.byte() % 2);
    put<int32_t>(nodes[i], L::recnode_note, int32_t(in.byte() % 4) + 59);
    put<int64_t>(nodes[i], L::recnode_time, wide(in));
    for (size_t f = L::recnode_tuned; f <= L::recnode_slice; f++) nodes[i][f] = in.byte();
  }
  put<void*>(head, L::rec_nodes, count ? nodes[in.byte() % count] : nullptr);
  int32_t before[kNodes];
  for (int i = 0; i < kNodes; i++) before[i] = note_of(i);

  midiout_rec_reset();
  while (in.n) {
    const uint8_t op = in.byte();
    const int note = int(in.byte() % 6) + 58;  // 58 and 63: notes no node has
    if (op & 1) {
      int tone = int(wide(in) % 3200), group = in.byte() % 12;
      midiout_tone_push(note, tone, group);
      continue;
    }
    const midiout_rec_job job{uint64_t(in.byte() % 3), uint64_t(in.byte() % 2), note, wide(in)};
    midiout_hidden hidden;
    midiout_job_verdict v = midiout_rec_job_begin(uintptr_t(head), job, &hidden);
    if (v == kJobDrop && hidden.count) __builtin_trap();  // a dropped job hides nothing
    for (int i = 0; i < hidden.count; i++)
      if (hidden.note[i] != job.note) __builtin_trap();
    midiout_rec_unhide(hidden);
    for (int i = 0; i < kNodes; i++)
      if (note_of(i) != before[i]) __builtin_trap();
  }
  return 0;
}
