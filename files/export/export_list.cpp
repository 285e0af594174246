/*
 * Walks a project's sequence slots and fills the caller's array with those that hold events on one
 * of the given tracks. Sequence and event list pointers come from the caller's two calls, and the
 * fields behind them are read through the peek functions, with a fallback for what cannot be read.
 * Rows close up over skipped slots, so an entry's own index, not its row, identifies the sequence.
 */
#include "files/export/export_list.h"

#include "core/builds/layout.h"
#include "core/peek.h"

namespace {

namespace L = stock_layout;
constexpr int kSlots = 128, kTracks = 16;

// One non-empty list is enough; a null list, a failed read or a zero count moves on to the next
// track.
bool has_events(uintptr_t sequence, const uintptr_t* tracks, int ntracks, const export_list_calls* calls) {
  for (int t = 0; t < ntracks; t++) {
    uintptr_t list = calls->event_list(sequence, tracks[t], 0);
    uint64_t n = 0;
    if (list && peek_bytes(&n, list + L::clip_evcount, sizeof n) == 0 && n) return true;
  }
  return false;
}

}  // namespace

float export_seq_tempo(uintptr_t project, uintptr_t sequence) {
  float tempo = 0;
  uint32_t flags = 0;
  if (peek_bytes(&flags, project + L::project_tempo_flags, sizeof flags) != 0) return 0;
  uintptr_t at = flags & 1 ? project + L::project_global_tempo : sequence + L::sequence_tempo;
  if (peek_bytes(&tempo, at, sizeof tempo) != 0) return 0;
  // A NaN fails both comparisons, so it also ends as 0.
  return tempo >= 20 && tempo <= 999 ? tempo : 0;
}

export_list_found export_list_walk(uintptr_t project, const uintptr_t* tracks, int ntracks,
                                   const export_list_calls* calls, export_seq_entry list[kExportMaxEntries]) {
  export_list_found f{0, 0, 0, 0, -1};
  if (!project || !calls || !calls->sequence_at || !calls->event_list) return f;
  if (ntracks < 0) ntracks = 0;
  if (ntracks > kTracks) ntracks = kTracks;
  // the count is the stock's word: read as unsigned, so a negative one lists nothing
  uint32_t slots = peek_u32(project + L::project_sequence_count, 0);
  f.slots = slots > uint32_t(kSlots) ? kSlots : int(slots);
  f.current = peek_ptr(project + L::project_current_sequence);
  f.current_index = f.current ? int(peek_u32(f.current + L::sequence_index, uint32_t(-1))) : -1;
  for (int i = 0; i < f.slots && f.count < kExportMaxEntries; i++) {
    uintptr_t seq = calls->sequence_at(project, i);
    if (!seq || !has_events(seq, tracks, ntracks, calls)) continue;
    export_seq_entry& e = list[f.count];
    e.index = int32_t(peek_u32(seq + L::sequence_index, uint32_t(i)));
    e.bars = int32_t(peek_u32(seq + L::sequence_bars, 1));
    e.tempo = export_seq_tempo(project, seq);
    e.name[0] = 0;
    peek_string(seq + L::sequence_name, e.name, sizeof e.name);
    // f.count is still this entry's row here; if the current sequence was skipped, selected keeps
    // its initial 0.
    if (seq == f.current) f.selected = f.count;
    f.count++;
  }
  return f;
}
