// Rest values through the project save: inside the stock save every lane's end point holds its
// rest value and rest values without an end point go to the side file; after it the open
// project's own values come back. The writes go straight into stock events, on the main thread
// only, where the stock saves and edits sequences.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "core/sidecar.h"
#include "sequencer/autoseq/autoseq.h"
#include "sequencer/autoseq/autoseq_lanes.h"
#include "sequencer/autoseq/autoseq_reg.h"
#include "sequencer/stepscr/stepscr.h"

namespace {

namespace L = stock_layout;

autoseq_sync_change changes[kAutoseqChanges];
int change_count;
int64_t sync_ns, stock_from_ns;

struct tally {
  int written, right, skipped;
};

void write_value(uintptr_t event, uint32_t bits) {
  memcpy(reinterpret_cast<void*>(event + L::ev_value), &bits, sizeof bits);
}

struct lane_end {
  uintptr_t event;
  autoseq_point point;
};

// One list's end points: the last covered point of each lane at or past the list's length (none
// when the length is below 1). In save mode each is set to its lane's rest value (the change
// kept); else each is only told, with the earlier points past the end as tails. The params that
// had an end point go to `ended`.
int sync_list(uintptr_t track, uintptr_t list, int64_t length, bool bus, const char* label, int s, bool save, tally* tl,
              int32_t* ended) {
  lane_end ends[kAutoseqLanesPerTrack];
  int n_ended = 0, lane_points = 0;
  step_walk w = stepscr_walk(list);
  for (uintptr_t ev; (ev = stepscr_walk_next(&w));) {
    autoseq_point p;
    if (!autoseq_read_point(ev, &p) || !autoseq_covered(p, bus)) continue;
    lane_points++;
    if (length < 1 || p.tick < length) continue;
    int k = 0;
    while (k < n_ended && ends[k].point.param != p.param) k++;
    if (k == kAutoseqLanesPerTrack) continue;
    if (k < n_ended && !save) {
      const autoseq_point& was = ends[k].point;
      bkn_log("autoseq: tail %s S%d param %#x tick %ld = %.4f\n", label, s + 1, unsigned(was.param), long(was.tick),
              double(was.value));
    }
    if (k == n_ended) n_ended++;
    ends[k] = {ev, p};
  }
  for (int k = 0; k < n_ended; k++) {
    const autoseq_point& p = ends[k].point;
    uintptr_t ev = ends[k].event;
    ended[k] = p.param;
    float rest = -1;
    bool registered = autoseq_rest(track, p.param, &rest);
    if (!save) {
      bkn_log("autoseq: end %s S%d param %#x tick %ld = %.4f (rest %.4f)\n", label, s + 1, unsigned(p.param),
              long(p.tick), double(p.value), double(rest));
      continue;
    }
    if (!registered) continue;
    if (autoseq_bits(rest) == autoseq_bits(p.value)) {
      tl->right++;
      continue;
    }
    if (change_count == kAutoseqChanges) {
      tl->skipped++;
      continue;
    }
    changes[change_count++] = {ev, autoseq_bits(p.value), autoseq_bits(rest)};
    write_value(ev, autoseq_bits(rest));
    tl->written++;
    bkn_log("autoseq: sync %s S%d param %#x tick %ld: %.4f -> %.4f\n", label, s + 1, unsigned(p.param), long(p.tick),
            double(p.value), double(rest));
  }
  if (!save) bkn_log("autoseq: end %s S%d lane points %d\n", label, s + 1, lane_points);
  return n_ended;
}

// Plain volume lanes take the volume the user left, which the restore would capture next.
void capture_volumes() {
  int used = autoseq_used();
  for (int i = 0; i < used; i++) {
    autoseq_entry& e = autoseq_at(i);
    uintptr_t track = e.track.load(std::memory_order_acquire);
    float volume;
    if (!track || e.param.load(std::memory_order_acquire) != kAutoseqVolume ||
        e.curve_here.load(std::memory_order_acquire) || e.effect.load(std::memory_order_acquire) ||
        !autoseq_program_volume(peek_ptr(track + L::track_program), &volume))
      continue;
    autoseq_rewrite(e, track, kAutoseqVolume, volume, 0, 0);
  }
}

}  // namespace

void autoseq_sync_ends(bool save) {
  const autoseq_stock* s = autoseq_stock_now();
  uintptr_t project = autoseq_enabled() && s && s->project && s->sequence_at && s->event_list ? s->project() : 0;
  if (!project) return;
  if (save) capture_volumes();
  uintptr_t tracks[kAutoseqTracks];
  int n = autoseq_tracks(tracks);
  uintptr_t current = autoseq_current_sequence(project);
  int64_t current_length = autoseq_sequence_length(current);
  int current_index = 0;
  while (current_index < kAutoseqSequences && s->sequence_at(project, current_index) != current) current_index++;
  static sidecar_autorest_entry side[kSidecarAutorest];  // UI thread only
  int sides = 0;
  tally tl{};
  for (int i = 0; i < n; i++) {
    uintptr_t track = tracks[i];
    if (!autoseq_track_registered(track)) continue;
    bool bus = autoseq_bus_track(track);
    char label[kAutoseqLabel];
    autoseq_track_label(track, autoseq_track_position(project, track), label);
    int32_t ended_here[kAutoseqLanesPerTrack];
    int n_here = 0;
    for (int q = 0; q < kAutoseqSequences; q++) {
      uintptr_t seq = s->sequence_at(project, q);
      uintptr_t list = seq ? s->event_list(seq, track, 0) : 0;
      if (!list) continue;
      int32_t ended[kAutoseqLanesPerTrack];
      int k = sync_list(track, list, autoseq_sequence_length(seq), bus, label, q, save, &tl, ended);
      if (seq != current) continue;
      memcpy(ended_here, ended, sizeof(int32_t) * size_t(n_here = k));
    }
    if (!save || current_length <= 0) continue;
    char name[64] = "";
    peek_string(track + L::track_name, name, sizeof name);
    int used = autoseq_used();
    for (int e = 0; e < used; e++) {
      const autoseq_entry& en = autoseq_at(e);
      int32_t param = en.param.load(std::memory_order_acquire);
      bool ended = false;
      for (int j = 0; j < n_here && !ended; j++) ended = ended_here[j] == param;
      if (en.track.load(std::memory_order_acquire) != track || en.curve_here.load(std::memory_order_acquire) != 1 ||
          ended || sides == kSidecarAutorest)
        continue;
      side[sides] = {};
      snprintf(side[sides].target, sizeof side[sides].target, "%s", name);
      side[sides].param = param;
      side[sides].value = en.rest.load(std::memory_order_acquire);
      bkn_log("autoseq: sidecar %s S%d param %#x rest %.4f (no end point)\n", label, current_index + 1, unsigned(param),
              double(side[sides].value));
      sides++;
    }
  }
  if (!save) {
    bkn_log("autoseq: ends: done\n");
    return;
  }
  if (s->sidecar_put) s->sidecar_put(side, sides);
  if (tl.written || tl.skipped)
    bkn_log("autoseq: sync: %d end points written, %d already right, %d skipped (list full)\n", tl.written, tl.right,
            tl.skipped);
}

void autoseq_save_begin() {
  change_count = 0;
  sync_ns = 0;
  stock_from_ns = autoseq_now_ns();
  if (!autoseq_enabled()) return;
  if (syscall(SYS_gettid) != getpid()) {
    bkn_log("autoseq: save not on the message thread -- no sync\n");
    return;
  }
  int64_t start = stock_from_ns;
  autoseq_sync_ends(true);
  stock_from_ns = autoseq_now_ns();
  sync_ns = stock_from_ns - start;
}

void autoseq_save_end() {
  if (autoseq_debug())
    bkn_log("autoseq: save sync %ld us, stock save %ld us\n", long(sync_ns / 1000),
            long(stock_from_ns ? (autoseq_now_ns() - stock_from_ns) / 1000 : 0));
  int back = 0;
  for (int i = 0; i < change_count; i++) {
    uint32_t now;
    // an end point the stock changed during the save is its own now
    if (peek_bytes(&now, changes[i].event + L::ev_value, sizeof now) != 0 || now != changes[i].new_bits) continue;
    write_value(changes[i].event, changes[i].old_bits);
    back++;
  }
  if (change_count) bkn_log("autoseq: save: %d end points put back after the save\n", back);
  change_count = 0;
  sync_ns = stock_from_ns = 0;
}

const autoseq_sync_change* autoseq_sync_changes(int* n) {
  *n = change_count;
  return changes;
}
