// Sequence pads' reads of stock memory: the mode object, the Sequencer's sequences, the project's
// tracks, event lists and the pad bank. Every read is a safe one, so a stale or foreign object
// gives nothing rather than a fault.
#include "core/builds/layout.h"
#include "core/peek.h"
#include "sequencer/seqpads.h"

namespace L = stock_layout;

namespace {

constexpr int kMaxSequences = 128;
constexpr int kBankMask = 7;

seqpads_walk W;

}  // namespace

void seqpads_walk_use(const seqpads_walk& w) { W = w; }

int seqpads_mode_open(uintptr_t mode) { return int(peek_u32(mode + L::seqmode_flags, 0) & L::seqmode_open_bit); }
uintptr_t seqpads_mode_project(uintptr_t mode) { return peek_ptr(mode + L::seqmode_project); }

// The stand-in's project keeps its sequences in the Sequencer: its vector is the list.
int seqpads_sequence_count(uintptr_t) {
  uintptr_t s = W.sequencer ? W.sequencer() : 0;
  uintptr_t begin = s ? peek_ptr(s + L::seq_sequences) : 0, end = s ? peek_ptr(s + L::seq_sequences + 8) : 0;
  if (!begin || end < begin) return 0;
  uintptr_t n = (end - begin) / 8;
  return int(n < kMaxSequences ? n : kMaxSequences);
}

uintptr_t seqpads_sequence_at(uintptr_t project, int index) {
  if (index < 0 || index >= seqpads_sequence_count(project)) return 0;
  return peek_ptr(peek_ptr(W.sequencer() + L::seq_sequences) + 8 * uintptr_t(index));
}

int seqpads_tracks(uintptr_t project, uintptr_t* out, int max) {
  uintptr_t begin = peek_ptr(project + L::project_tracks), end = peek_ptr(project + L::project_tracks + 8);
  if (!begin || end < begin) return 0;
  // only the first `max` entries count, null ones included
  uintptr_t entries = (end - begin) / 8;
  if (entries > uintptr_t(max)) entries = uintptr_t(max);
  int n = 0;
  for (uintptr_t i = 0; i < entries; i++) {
    uintptr_t t = peek_ptr(begin + 8 * i);
    if (t) out[n++] = t;
  }
  return n;
}

int64_t seqpads_events(uintptr_t sequence, uintptr_t track) {
  uintptr_t list = W.event_list ? W.event_list(sequence, track, 0) : 0;
  return list ? int64_t(peek_ptr(list + L::clip_evcount)) : 0;
}

int seqpads_bank() {
  uintptr_t controls = W.padbank ? W.padbank() : 0;
  uintptr_t b = controls ? peek_ptr(controls + L::padbank_bank) : 0;
  if (!b) return -1;
  uint32_t word = peek_u32(b + L::bank_index, 0xffffffff);
  return word == 0xffffffff ? -1 : int(word & kBankMask);
}

