// Rest values read back from the sequences: after a project load every lane's curve and rest
// value, after an undo or redo the curve flags and the parked values of a track that came back.
// Runs on the stock UI thread; stock memory is read through the safe reads only.
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "core/utf8.h"
#include "sequencer/autoseq/autoseq.h"
#include "sequencer/autoseq/autoseq_lanes.h"
#include "sequencer/autoseq/autoseq_reg.h"
#include "sequencer/stepscr/stepscr.h"

namespace {

namespace L = stock_layout;
constexpr int64_t kRestGrid = 40;  // a last point on this grid was put there as a rest

// The lanes a track holds over every sequence, with what the current sequence says of each.
struct lane_table {
  autoseq_lane lanes[kAutoseqLanesPerTrack];
  int n = 0;
  // Finds the lane of a param or adds an empty one. A track's ninth different lane gets nullptr
  // and is left out by the caller.
  autoseq_lane* of(int32_t param) {
    for (int i = 0; i < n; i++)
      if (lanes[i].param == param) return &lanes[i];
    if (n == kAutoseqLanesPerTrack) return nullptr;
    lanes[n] = {param, 0, 0, 0, 0, 0, -1, 0, 0};
    return &lanes[n++];
  }
};

// Every sequence can add a lane, but only the current one fills in its details. A lane with points
// solely in other sequences therefore stays in the table with curve_here 0.
void read_lanes(uintptr_t project, uintptr_t current, uintptr_t track, bool bus, lane_table* t) {
  const autoseq_stock* s = autoseq_stock_now();
  int64_t length = autoseq_sequence_length(current);
  for (int i = 0; i < kAutoseqSequences; i++) {
    uintptr_t seq = s->sequence_at(project, i);
    uintptr_t list = seq ? s->event_list(seq, track, 0) : 0;
    if (!list) continue;
    step_walk w = stepscr_walk(list);
    for (uintptr_t ev; (ev = stepscr_walk_next(&w));) {
      autoseq_point p;
      if (!autoseq_read_point(ev, &p) || !autoseq_covered(p, bus)) continue;
      // Must come before the check for the current sequence, since this call is what adds the
      // lane.
      autoseq_lane* lane = t->of(p.param);
      if (!lane || seq != current) continue;
      lane->curve_here = 1;
      // Each later point overwrites these two, so the last one walked remains.
      lane->last_tick = p.tick;
      lane->last = p.value;
      if ((p.flag & kAutoseqAnchor) && p.tick == 0) lane->has_anchor = 1, lane->anchor = p.value;
      // A point exactly at the length already counts as an end: with a length of 3840, tick 3840
      // does and 3839 does not. An unreadable length is 0 and gives no end at all.
      if (length > 0 && p.tick >= length) lane->has_end = 1, lane->end = p.value;
    }
  }
}

// The newest parked record of this project, param and name; -1 none.
int parked_of(uintptr_t project, int param, const char* name) {
  int next = 0;
  const autoseq_parked* ring = autoseq_parked_ring(&next);
  for (int k = 1; k <= kAutoseqParked; k++) {
    // Steps back from the slot before next and wraps round, so the first match is the newest.
    // Adding the ring's size keeps the index from going negative when next is 0. A negative param
    // matches any lane of that name.
    int i = (next - k + kAutoseqParked) % kAutoseqParked;
    if (ring[i].project == project && (param < 0 || ring[i].param == param) && autoseq_parked_is(ring[i], name)) return i;
  }
  return -1;
}

}  // namespace

// The lanes of one track registered from the sequences (from history: only lanes that were
// parked under its name); how many.
int autoseq_load_track(uintptr_t project, uintptr_t current, int position, uintptr_t track, bool history) {
  // After a load each lane gets a rest value from autoseq_rest_rule; from history only
  // unregistered lanes are added, with the value they were parked with. The caller must have the
  // project from project_now, because read_lanes uses the stock's sequence functions unchecked.
  const autoseq_stock* s = autoseq_stock_now();
  char name[64] = "";
  peek_string(track + L::track_name, name, sizeof name);
  // Parked records are found by name alone, so a nameless track cannot be matched. Leaving here
  // also saves the walk over all the sequences.
  if (history && (!name[0] || parked_of(project, -1, name) < 0)) return 0;
  bool bus = autoseq_bus_track(track);
  uintptr_t program = peek_ptr(track + L::track_program);
  lane_table t;
  read_lanes(project, current, track, bus, &t);
  char label[kAutoseqLabel];
  autoseq_track_label(track, position, label);
  int64_t length = autoseq_sequence_length(current);
  int registered = 0;
  for (int i = 0; i < t.n; i++) {
    autoseq_lane& lane = t.lanes[i];
    int slot = autoseq_insert_slot(lane.param);
    uintptr_t effect = slot >= 0 && s->insert_fx ? s->insert_fx(program, slot) : 0;
    // read_lanes lets in only covered points, so a lane without an insert slot is the volume lane.
    if (slot < 0)
      lane.live = s->program_param ? s->program_param(program, kAutoseqProgramTarget, kAutoseqVolume) : 0;
    else
      lane.live = s->insert_get ? s->insert_get(program, slot, kAutoseqFilterFreq) : 0;
    if (!history) {
      float rest;
      const char* rule = autoseq_rest_rule(lane, name, false, &rest);
      if (!autoseq_put(track, lane.param, lane.curve_here, effect, 0, rest)) continue;
      bkn_log("autoseq: load %s param %#x curve here %d rest %.4f (%s) len %ld T %p\n", label, unsigned(lane.param),
              lane.curve_here, double(rest), rule, long(length), reinterpret_cast<void*>(track));
      registered++;
      continue;
    }
    float known;
    // A lane already in the registry keeps its rest value; a parked one must not replace it.
    if (autoseq_rest(track, lane.param, &known)) continue;
    int at = parked_of(project, lane.param, name);
    if (at < 0) continue;
    autoseq_parked& p = autoseq_parked_mut()[at];
    if (!autoseq_put(track, lane.param, lane.curve_here, effect, 0, p.rest)) continue;  // stays parked
    // Clearing the project releases the record, so no later search can bind it a second time. It
    // comes after the put succeeded, as a failed put must leave the value parked for another try.
    p.project = 0;
    autoseq_count_bound();
    bkn_log("autoseq: undo: T%02d \"%s\" param %#x curve here %d rest %.4f (parked)\n", position + 1, name,
            unsigned(lane.param), lane.curve_here, double(p.rest));
    registered++;
  }
  return registered;
}

namespace {

bool in(const uintptr_t* tracks, int n, uintptr_t track) {
  for (int i = 0; i < n; i++)
    if (tracks[i] == track) return true;
  return false;
}

bool project_parked(uintptr_t project) {
  const autoseq_parked* ring = autoseq_parked_ring(nullptr);
  for (int i = 0; i < kAutoseqParked; i++)
    if (ring[i].project == project) return true;
  return false;
}

// Gives 0 unless the module is on and the stock functions for project, sequence and event list are
// all bound, so callers that get a project may use those without checking.
uintptr_t project_now() {
  const autoseq_stock* s = autoseq_stock_now();
  return autoseq_enabled() && s && s->project && s->sequence_at && s->event_list ? s->project() : 0;
}

}  // namespace

// 0 stands for unreadable, so callers test for a length above 0 before they compare ticks with it.
int64_t autoseq_sequence_length(uintptr_t sequence) {
  int64_t length = 0;
  if (!sequence || peek_bytes(&length, sequence + L::sequence_length, sizeof length) != 0) return 0;
  return length;
}

uintptr_t autoseq_current_sequence(uintptr_t project) {
  return project ? peek_ptr(project + L::project_current_sequence) : 0;
}

// The event is copied whole in one safe read and then taken apart from the copy. When that read
// fails, out is left untouched.
bool autoseq_read_point(uintptr_t event, autoseq_point* out) {
  unsigned char b[L::ev_size];
  if (peek_bytes(b, event, sizeof b) != 0) return false;
  memcpy(&out->tick, b + L::ev_tick, sizeof out->tick);
  out->kind = b[L::ev_kind];
  out->flag = b[L::ev_flag];
  memcpy(&out->target, b + L::ev_target, sizeof out->target);
  memcpy(&out->param, b + L::ev_param, sizeof out->param);
  memcpy(&out->value, b + L::ev_value, sizeof out->value);
  return true;
}

int autoseq_insert_slot(int32_t param) {
  // 0x700c lies 0x100c above the base: the remainder by the step is 12, so it is a lane, and the
  // quotient gives slot 1. 0xa00c has the same remainder but would be slot 4, which is past the
  // last.
  int32_t off = param - kAutoseqInsertBase;
  if (off < 0 || off % kAutoseqInsertStep != kAutoseqFilterFreq) return -1;
  int slot = off / kAutoseqInsertStep;
  return slot < kAutoseqInsertSlots ? slot : -1;
}

bool autoseq_covered(const autoseq_point& p, bool bus) {
  if (p.kind != L::ev_kind_point || p.target != kAutoseqProgramTarget) return false;
  // Volume counts on drum tracks only; an insert lane counts on both sorts of track.
  return p.param == kAutoseqVolume ? !bus : autoseq_insert_slot(p.param) >= 0;
}

bool autoseq_bus_track(uintptr_t track) {
  const autoseq_stock* s = autoseq_stock_now();
  uintptr_t program = track ? peek_ptr(track + L::track_program) : 0;
  // The first word of a program is its vtable pointer, and comparing it tells a bus program from a
  // drum program.
  return program && s && s->submix_vtable && peek_ptr(program) == s->submix_vtable;
}

int autoseq_track_position(uintptr_t project, uintptr_t track) {
  uintptr_t begin = project ? peek_ptr(project + L::project_tracks) : 0;
  uintptr_t end = project ? peek_ptr(project + L::project_tracks + 8) : 0;
  // The project holds a begin and an end pointer around an array of eight-byte track pointers. The
  // fixed cap bounds the loop even if the two pointers read back as nonsense.
  for (int i = 0; begin && begin + 8 * uintptr_t(i) < end && i < L::project_tracks_read; i++)
    if (peek_ptr(begin + 8 * uintptr_t(i)) == track) return i;
  return -1;
}

void autoseq_track_label(uintptr_t track, int position, char* out) {
  if (!autoseq_bus_track(track)) {
    snprintf(out, kAutoseqLabel, "T%02d", position + 1);
    return;
  }
  char name[64] = "";
  peek_string(track + L::track_name, name, sizeof name);
  // Two bytes shorter than the label, to leave room for the quotes around the name.
  char cut[kAutoseqLabel - 2];
  utf8_copy(cut, sizeof cut, name);
  snprintf(out, kAutoseqLabel, "\"%s\"", cut);
}

const char* autoseq_rest_rule(const autoseq_lane& lane, const char* track_name, bool from_history, float* out) {
  const autoseq_stock* s = autoseq_stock_now();
  // Without a curve in the current sequence nothing there moves the parameter, so its present
  // value is the rest value.
  if (!lane.curve_here) {
    *out = lane.live;
    return "live";
  }
  if (lane.has_end) {
    *out = lane.end;
    return "end";
  }
  // The side file comes after an end point because the save writes it just for lanes that have
  // none. The lookup fills out itself when it finds the lane.
  if (!from_history && s && s->sidecar_rest && s->sidecar_rest(track_name, lane.param, out)) return "sidecar";
  if (lane.has_anchor) {
    *out = lane.anchor;
    return "anchor";
  }
  // A last point at tick 80 is on the grid and is taken; one at 90 leaves a remainder of 10 and
  // falls through to the live value. Tick 0 is ruled out, though it would divide evenly.
  if (lane.last_tick > 0 && lane.last_tick % kRestGrid == 0) {
    *out = lane.last;
    return "last";
  }
  *out = lane.live;
  return "live";
}

// The order matters: parked values and entries of tracks that are gone are cleared first, so the
// lanes registered afterwards find the room and nothing of the former project remains beside them.
int autoseq_scan() {
  uintptr_t project = project_now();
  if (!project) return 0;
  autoseq_own();
  autoseq_parked_clear();
  uintptr_t tracks[kAutoseqTracks];
  int n = autoseq_tracks(tracks);
  int dropped = 0, used = autoseq_used();
  for (int i = 0; i < used; i++) {
    autoseq_entry& e = autoseq_at(i);
    uintptr_t track = e.track.load(std::memory_order_acquire);
    // The free is given the track just read, so an entry that another track has taken in the
    // meantime is kept and not counted.
    if (track && !in(tracks, n, track) && autoseq_free(e, track)) dropped++;
  }
  if (dropped) {
    // Done after the loop, which still runs up to the old count.
    autoseq_shrink();
    bkn_log("autoseq: load: %d entries of old tracks dropped\n", dropped);
  }
  uintptr_t current = autoseq_current_sequence(project);
  int curves = 0;
  for (int i = 0; i < n; i++)
    curves += autoseq_load_track(project, current, autoseq_track_position(project, tracks[i]), tracks[i], false);
  bkn_log("autoseq: load: %d curves on %d drum + bus tracks\n", curves, n);
  return curves;
}

void autoseq_loaded() { autoseq_scan(); }

// Works in two steps: tracks that came back are bound to their parked values, then each entry's
// curve flag is set afresh from the current sequence.
void autoseq_history_done() {
  uintptr_t project = project_now();
  if (!project) return;
  autoseq_own();
  const autoseq_stock* s = autoseq_stock_now();
  uintptr_t current = autoseq_current_sequence(project);
  // With nothing parked for this project no track can be brought back, so the costly read of all
  // the sequences is skipped.
  if (project_parked(project) && s->drum_tracks) {
    uintptr_t drums[16];
    int n = s->drum_tracks(drums);
    for (int i = 0; i < n && i < 16; i++)
      if (!autoseq_track_registered(drums[i])) autoseq_load_track(project, current, autoseq_track_position(project, drums[i]), drums[i], true);
  }
  // Read after the step above, so entries just bound are checked as well.
  int used = autoseq_used();
  for (int i = 0; i < used; i++) {
    autoseq_entry& e = autoseq_at(i);
    uintptr_t track = e.track.load(std::memory_order_acquire);
    if (!track) continue;
    int32_t param = e.param.load(std::memory_order_acquire);
    int here = 0;
    uintptr_t list = current ? s->event_list(current, track, 0) : 0;
    step_walk w = stepscr_walk(list);
    // One matching point is enough, so the walk stops at the first. With no current sequence here
    // stays 0.
    for (uintptr_t ev; !here && (ev = stepscr_walk_next(&w));) {
      autoseq_point p;
      here = autoseq_read_point(ev, &p) && p.kind == L::ev_kind_point && p.target == kAutoseqProgramTarget &&
             p.param == param;
    }
    if (here == e.curve_here.load(std::memory_order_acquire)) continue;
    // Only the flag changes; the rest value and the effect are passed back as they were because
    // the entry is written whole.
    autoseq_rewrite(e, track, param, e.rest.load(std::memory_order_acquire), here,
                    e.effect.load(std::memory_order_acquire));
    bkn_log("autoseq: history: T %p param %#x curve here %d\n", reinterpret_cast<void*>(track), unsigned(param), here);
  }
}
