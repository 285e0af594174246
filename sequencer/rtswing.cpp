/*
 * Spreads one drum track's swing to the others. rtswing_command reads the new or old swing out of
 * a stock command, finds the sequence whose drum track owns the command's list, and writes that
 * swing to the other drum lists there. rtswing_copy does the same from one track to another across
 * the sequences. Both reach the stock through the table set by rtswing_use and do nothing while it
 * is null.
 */
#include "sequencer/rtswing.h"

#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"

namespace L = stock_layout;

namespace {

constexpr int kDrumTracks = 16;

const rtswing_stock* S;

// rtswing_command copies this struct whole out of the command, so field order and types must match
// the record there. A list stores strength as a float instead, which is why list_swing converts
// field by field.
struct swing {
  double strength;
  int64_t pulses;
};

int sequence_count(uintptr_t project) { return int32_t(peek_u32(project + L::project_sequence_count, 0)); }

// A list's swing, when it reads.
bool list_swing(uintptr_t list, swing* out) {
  unsigned char bytes[L::swing_size];
  if (!list || peek_bytes(bytes, list + L::clip_swing, sizeof bytes) != 0) return false;
  float strength;
  memcpy(&out->pulses, bytes + L::swing_pulses, 8);
  memcpy(&strength, bytes + L::swing_strength, 4);
  out->strength = strength;
  return true;
}

}  // namespace

void rtswing_use(const rtswing_stock* stock) { S = stock; }

void rtswing_command(uintptr_t command, int undo) {
  const char* what = undo ? "undo" : "perform";
  uintptr_t list = peek_ptr(command + L::swingcmd_list), project = S ? S->project() : 0;
  swing to{};
  if (!S || !project) {
    bkn_log("rtswing: %s: no project -- nothing\n", what);
    return;
  }
  // A null list must stop here, or it would match a track whose event_list is 0 in the search
  // below.
  if (!list || peek_bytes(&to, command + (undo ? L::swingcmd_old : L::swingcmd_new), sizeof to) != 0) {
    bkn_log("rtswing: %s: list %p not in a drum track -- nothing\n", what, reinterpret_cast<void*>(list));
    return;
  }
  uintptr_t tracks[kDrumTracks];
  const int n = S->drum_tracks(tracks), count = sequence_count(project);
  for (int q = 0; q < count; q++) {
    uintptr_t sequence = S->sequence_at(project, q), lists[kDrumTracks] = {};
    bool found = false;
    // The |= does not short-circuit, so the lookups go on after the match and fill lists[] for the
    // write loop.
    for (int t = 0; sequence && t < n; t++) found |= (lists[t] = S->event_list(sequence, tracks[t], 0)) == list;
    if (!found) continue;
    int others = 0, matches = 0;
    for (int t = 0; t < n; t++) {
      if (!lists[t] || lists[t] == list) continue;
      S->set_swing(lists[t], to.strength, to.pulses);
      swing back;
      others++;
      // Only pulses are compared: strength goes in as a double but reads back from a float, so a
      // value such as 0.1 would not compare equal.
      matches += list_swing(lists[t], &back) && back.pulses == to.pulses;
    }
    bkn_log("rtswing: %s: strength %.2f pulses %ld to %d other track(s), %d read back\n", what, to.strength,
            long(to.pulses), others, matches);
    return;
  }
  bkn_log("rtswing: %s: list %p not in a drum track -- nothing\n", what, reinterpret_cast<void*>(list));
}

int rtswing_copy(uintptr_t project, uintptr_t from, uintptr_t to) {
  if (!S || !project) return 0;
  int copied = 0;
  for (int q = 0, count = sequence_count(project); q < count; q++) {
    uintptr_t sequence = S->sequence_at(project, q);
    uintptr_t source = sequence ? S->event_list(sequence, from, 0) : 0, target = sequence ? S->event_list(sequence, to, 0) : 0;
    swing s;
    // A sequence where either track has no list, or the source cannot be read, is skipped and not
    // counted.
    if (!source || !target || !list_swing(source, &s)) continue;
    S->set_swing(target, s.strength, s.pulses);
    copied++;
  }
  return copied;
}
