// Sequence pads' refills over stock memory of any bytes: a Sequencer whose sequence vector and
// entries point anywhere, a project whose track vector does, event lists with any count or at a
// stray address, a mode object and pad bank of any words. Every read stays a safe one, and the
// proxies handed to the paint are the module's own records.
#include <cstdint>
#include <cstring>

#include "core/builds/layout.h"
#include "sequencer/seqpads.h"
#include "tests/fuzz/fuzz_input.h"

namespace L = stock_layout;

namespace {

constexpr int kSlots = 8, kSteps = 2;

struct world {
  alignas(8) unsigned char sequencer[L::seq_sequences + 16], project[L::project_tracks + 16];
  alignas(8) unsigned char mode[L::seqmode_colours + 12], controls[L::padbank_bank + 8], bank[8];
  alignas(8) uintptr_t sequences[kSlots], tracks[kSlots];
  alignas(8) unsigned char lists[kSlots][L::clip_evcount + 8];
};
world* w;
fuzz_input in;

template <class T>
void put(unsigned char* at, size_t offset, T v) {
  memcpy(at + offset, &v, sizeof v);
}

// A pointer into the world, a stray address, null, or any word.
uintptr_t some(uintptr_t inside, size_t span) {
  uint8_t how = in.byte();
  switch (how & 3) {
    case 0: return inside + (how >> 2) % (span + 1);
    case 1: return 0x10 + how;
    case 2: return 0;
    default: return in.take<uintptr_t>();
  }
}

uintptr_t sequencer() { return uintptr_t(w->sequencer); }
uintptr_t padbank() { return uintptr_t(w->controls); }
uintptr_t event_list(uintptr_t sequence, uintptr_t track, int) {
  return (sequence ^ track) & 1 ? 0 : uintptr_t(w->lists[(sequence ^ track) >> 3 & (kSlots - 1)]);
}
int post(void (*run)(void*)) {
  run(nullptr);
  return 0;
}
void paint(uintptr_t) {}
void mode_colours(uintptr_t mode, uint32_t current, uint32_t used, uint32_t third) {
  const uint32_t words[3] = {current, used, third};
  memcpy(reinterpret_cast<void*>(mode + L::seqmode_colours), words, sizeof words);
}
int64_t clock_ms() { return 3000 * int64_t(in.byte()); }

// A vector {begin, end}: any begin, an end up to a few entries past the array, or before begin.
void vector_at(unsigned char* object, size_t offset, uintptr_t array) {
  uintptr_t begin = some(array, sizeof w->sequences);
  uint8_t span = in.byte();
  put(object, offset, begin);
  put(object, offset + 8, span & 0x80 ? begin - (span & 0x7f) : begin + (span & 0x7f));
}

void fill() {
  vector_at(w->sequencer, L::seq_sequences, uintptr_t(w->sequences));
  vector_at(w->project, L::project_tracks, uintptr_t(w->tracks));
  for (auto& q : w->sequences) q = some(uintptr_t(w->lists), sizeof w->lists);
  for (auto& t : w->tracks) t = some(uintptr_t(w->lists), sizeof w->lists);
  for (auto& l : w->lists) put(l, L::clip_evcount, in.take<int64_t>());
  put(w->mode, L::seqmode_flags, uint32_t(in.byte()));
  put(w->mode, L::seqmode_project, some(uintptr_t(w->project), sizeof w->project));
  put(w->controls, L::padbank_bank, some(uintptr_t(w->bank), sizeof w->bank));
  put(w->bank, L::bank_index, in.take<uint32_t>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static world the_world;
  w = &the_world;
  memset(w, 0, sizeof *w);
  in = {data, size};
  seqpads_walk_use({sequencer, padbank, event_list});
  seqpads_stock s{};
  s.mode_open = seqpads_mode_open;
  s.mode_project = seqpads_mode_project;
  s.project = [] { return uintptr_t(w->project); };
  s.sequence_at = seqpads_sequence_at;
  s.sequence_count = seqpads_sequence_count;
  s.tracks = seqpads_tracks;
  s.events = seqpads_events;
  s.bank = seqpads_bank;
  s.post = post;
  s.paint = paint;
  s.mode_colours = mode_colours;
  s.now_ms = clock_ms;
  s.debug = 1;
  seqpads_use(s, L::sequence_size, L::sequence_used);
  fill();
  seqpads_mode_seen(uintptr_t(w->mode));
  if (in.byte() & 1) seqpads_loaded();
  for (int steps = 0; steps < kSteps && in.n; steps++) {
    uint8_t step = in.byte();
    if (step & 1) fill();
    seqpads_poll();
    int index = int(int8_t(in.byte()));
    uintptr_t proxy = seqpads_paint_call(uintptr_t(w->project), index);
    const auto* record = reinterpret_cast<const unsigned char*>(proxy);
    // the proxy carries the flag exactly: used (and existing) or not
    if (record[L::sequence_used] > 1) __builtin_trap();
    if (record[L::sequence_used] && !seqpads_used(index)) __builtin_trap();
  }
  seqpads_mode_seen(0);
  return 0;
}
