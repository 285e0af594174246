// Track View's edits: picking a sequence, erasing, nudging, copying and pasting ranges of tracks,
// their notes' lengths and velocities, a pad's note on the current track and deleting a track.
// Each job that changes notes is one named undo step. Stock UI thread only.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/stepscr/stepscr_state.h"
#include "sequencer/stepscr/stepscr_stock.h"
#include "sequencer/stepscr/stepscr_tracks.h"
#include "sequencer/tseq/tseq.h"
#include "sequencer/undo.h"
#include "ui/dialog.h"

namespace {

namespace L = stock_layout;
stepscr_state& S = stepscr_st;
const stepscr_fns& F() { return stepscr_fn(); }

// Sizes the per-track arrays and matches the 16 bits a full track mask can hold.
constexpr int kTracks = 16;
constexpr int kRecordHoldMs = 250;
constexpr int kAddedLook = 4;  // notes at one tick searched for the one Add Event made

// The default goes through uint32_t and back, so a dflt of -1 comes out as -1 again.
int32_t peek_i32(uintptr_t a, int32_t dflt) { return int32_t(peek_u32(a, uint32_t(dflt))); }
int64_t tick_of(const step_event& e) { return stepscr_ev<int64_t>(e, L::ev_tick); }
int note_of(const step_event& e) { return e.bytes[L::ev_note]; }
bool is_note(const step_event& e) { return e.bytes[L::ev_kind] == L::ev_kind_note; }
void put_tick(step_event* e, int64_t t) { memcpy(e->bytes + L::ev_tick, &t, 8); }

// A returned command reference has to be dropped by the caller. One with no control block holds
// nothing, so it is skipped.
void release(const stock_cmd_ref& r) {
  if (r.control && F().release_ref) F().release_ref(r.control);
}

// The drum tracks, their lists in the current sequence (0 without one) and the step length V.
struct track_set {
  int count;
  uintptr_t track[kTracks];
  uintptr_t list[kTracks];
};
// The count is clamped to 0..kTracks because the jobs index fixed arrays with it. A list may still
// be 0, and callers test for that before walking it.
void tracks_of(const step_edit_ctx& c, track_set* t) {
  t->count = padroute_drum_tracks(t->track);
  if (t->count < 0) t->count = 0;
  if (t->count > kTracks) t->count = kTracks;
  for (int i = 0; i < t->count; i++)
    t->list[i] = F().event_list && c.sequence ? F().event_list(c.sequence, t->track[i], 0) : 0;
}
// The range test comes first because shifting a 32-bit value by a negative count or by 32 and more
// is undefined.
bool masked(uint32_t mask, int i) { return i >= 0 && i < 32 && (mask >> i & 1); }

// The range is half open: from is inside, to is outside. Both are compared with a note's tick
// snapped to grid, not with its raw tick.
struct range_filter {
  int64_t from, to, grid;
};
// Runs the same filter the erase command gets, so the count and the erase agree on which notes are
// in range.
int count_in_range(uintptr_t list, const range_filter& f) {
  int n = 0;
  const range_filter* p = &f;
  // stepscr_track_filter reads a pointer to the filter out of the payload's first bytes, so this
  // builds the payload in that shape.
  unsigned char payload[16] = {};
  memcpy(payload, &p, sizeof p);
  step_walk w = stepscr_walk(list);
  while (uintptr_t a = stepscr_walk_next(&w)) n += stepscr_track_filter(payload, a);
  return n;
}
// One erase command over a list's range notes, named as the undo step's verb with "Tracks";
// false when the stock made no command.
bool erase_range(uintptr_t host, uintptr_t list, const range_filter& f, const char* verb) {
  if (!F().erase_events || !F().string_make || !F().string_free) return false;
  // The closure is built on f's address, so f has to stay alive until erase_events returns.
  stock_filter_closure closure = stepscr_filter_closure(&f, stepscr_track_filter);
  char text[48], words[32];
  snprintf(words, sizeof words, "%s Tracks", verb);
  undo_name(text, sizeof text, words, nullptr);
  // Raw storage for a stock string: string_make builds it in place and string_free must follow on
  // the way out.
  alignas(8) unsigned char name[L::stock_string_size];
  F().string_make(name, text);
  stock_cmd_ref r = F().erase_events(host, list, &closure, name);
  release(r);
  F().string_free(name);
  // The reference is already released here, so command is only compared with 0 and must not be
  // followed.
  return r.command != 0;
}

// The one group a job opens, closed before it returns. Without it an edit of several commands
// would be as many Undo steps, so begin() says whether the group is open.
struct job_group {
  // Filled when the group opens and handed back to group_end, so the object must stay in place
  // between the two.
  alignas(8) unsigned char record[24];
  bool open = false;
  // Calling it again while open just returns true. A loop can therefore call it before each write,
  // and the group opens only at the first real change.
  bool begin(uintptr_t host, const step_edit_ctx& c, const char* verb, uint32_t mask) {
    if (open) return true;
    char text[64];
    open = stepscr_undo_open(host, stepscr_undo_label(text, c, verb, mask, -1), record) == 1;
    return open;
  }
  // Does nothing when no group is open. There is no destructor to do this, so each path after a
  // successful begin() has to reach it.
  void end() {
    if (open && F().group_end) F().group_end(record);
    open = false;
  }
};

// ---- the gesture record and the picked notes ----

enum { kNumber, kShiftDone, kLengthDone, kEnded, kPicked };
// Slots indexed by the enum above: the gesture's number, the shift and length already applied, and
// the ended and picked flags.
at<int64_t>* const G = stepscr_st.tv_nudge;

// job.count identifies the gesture. A job with the same number keeps the running totals and the
// picked notes; a new number zeroes the slots first and is stored last.
void gesture_start(const step_job& job) {
  if (G[kNumber].load() == job.count) return;
  G[kShiftDone].store(0);
  G[kLengthDone].store(0);
  G[kEnded].store(0);
  G[kPicked].store(0);
  G[kNumber].store(job.count);
}

// One scratch buffer for several jobs. Each stepscr_track_picked call into it overwrites the last
// track's notes, so they must be used before the next call.
step_event picked_now[kCollectMax];

// job.flag marks the gesture's last job. The model is refreshed before the change counter goes up.
void gesture_end(const step_job& job) {
  if (job.flag) G[kEnded].store(1);
  stepscr_model_refresh(nullptr);
  S.changes.fetch_add(1);
}

// ---- the Track View copy ----

constexpr int kClipMax = 8192;
// Ticks in here count from the copied range's start, and tv_clip_track holds the drum track index
// of the note in the same slot.
step_event tv_clip[kClipMax];
int8_t tv_clip_track[kClipMax];
int tv_clip_count;
// Sequence, mask, origin and length describe the source range, so a paste can line up its tracks
// and recognise its own source.
int tv_clip_seq = -1;
uint32_t tv_clip_mask;
int64_t tv_clip_origin, tv_clip_len;

// What an open question answers about, handed over under the lock: the answer runs on another
// thread and may come the moment the question opens.
std::mutex asked_mu;
// The job as it was when the question opened. The answer posts it again with a flag set.
step_job paste_kept;
// Track index the open delete question asks about, -1 when an answer may delete nothing.
at<int32_t> delete_pending{-1};

int seq_index(const step_edit_ctx& c) { return c.sequence ? peek_i32(c.sequence + L::sequence_index, -1) : -1; }

void popup(const char* title, const char* text) {
  if (context_popup) context_popup(title, text);
}

// The first pad of a program that plays the note, -1 none.
int pad_of(uintptr_t program, int note) {
  for (int p = 0; p < 128; p++)
    if (stepscr_pad_note(program, p) == note) return p;
  return -1;
}

// What a Track View job works on: the prologue's context and sequence length, the command host
// (0 when the controller names none) and the drum tracks with their lists.
struct track_scene {
  step_edit_ctx c;
  int64_t seq;
  uintptr_t host;
  track_set t;
};
// False means the prologue refused and the scene must not be used. True still allows a host of 0
// and lists of 0, which each job checks itself.
bool ready(track_scene* s, const char* tag) {
  int64_t step;
  if (!stepscr_prologue(&s->c, tag, &step, &s->seq)) return false;
  s->host = peek_ptr(s->c.controller + L::stepedit_host);
  tracks_of(s->c, &s->t);
  return true;
}

}  // namespace

int stepscr_track_filter(const void* payload, uintptr_t event) {
  const range_filter* f;
  memcpy(&f, payload, sizeof f);
  step_event e;
  if (!f || !stepscr_read_event(event, &e) || !is_note(e)) return 0;
  // The snapped tick decides, so a note played slightly off the grid belongs to the step it snaps
  // to, even when its raw tick falls across a bound.
  int64_t at = stepscr_snap(tick_of(e), f->grid, 0);
  return at >= f->from && at < f->to;
}

// Fixes the gesture's notes once, by track, number and tick. Choosing by range in each job would
// lose notes already nudged out of it: a note moved from 90 to 100 is no longer in 0..96.
void stepscr_track_pick(const step_job& job, const step_edit_ctx&, const uintptr_t* lists, int count) {
  if (G[kPicked].load()) return;
  stepscr_gesture_copies& gc = stepscr_gc;
  gc.tv_picked_count = 0;
  int64_t v = stepscr_tv_step();
  for (int i = 0; i < count && gc.tv_picked_count < kCollectMax; i++) {
    if (!masked(job.mask, i) || !lists[i]) continue;
    // The room left shrinks with each track, as all tracks share one array of kCollectMax entries.
    int n = stepscr_collect_range(lists[i], job.from, job.to, v, picked_now, kCollectMax - gc.tv_picked_count);
    for (int k = 0; k < n; k++) gc.tv_picked[gc.tv_picked_count++] = {i, note_of(picked_now[k]) & 127, tick_of(picked_now[k])};
  }
  // Set even when nothing was found, so an empty range stays empty for the rest of the gesture.
  G[kPicked].store(1);
}

// Looks the picked entries up in the list again and returns the records as they are now, including
// changes from the gesture's earlier jobs. An entry whose note has gone simply finds nothing.
int stepscr_track_picked(uintptr_t list, int track, step_event* out) {
  const stepscr_gesture_copies& gc = stepscr_gc;
  // INT64_MIN doubles as "this track has no entry", which saves the walk.
  int64_t latest = INT64_MIN;
  for (int i = 0; i < gc.tv_picked_count; i++)
    if (gc.tv_picked[i].track == track && gc.tv_picked[i].tick > latest) latest = gc.tv_picked[i].tick;
  if (latest == INT64_MIN) return 0;
  int n = 0;
  step_walk w = stepscr_walk(list);
  step_event e;
  for (uintptr_t a; n < kCollectMax && (a = stepscr_walk_next(&w)) && stepscr_read_event(a, &e);) {
    // Ends the walk early, which relies on the list being in tick order.
    if (tick_of(e) > latest) break;
    if (!is_note(e)) continue;
    for (int i = 0; i < gc.tv_picked_count; i++) {
      const step_picked& p = gc.tv_picked[i];
      if (p.track == track && p.note == (note_of(e) & 127) && p.tick == tick_of(e)) {
        out[n++] = e;
        // Leaves the entry loop at the first match, so a note goes out once even if twin entries
        // name the same number and tick.
        break;
      }
    }
  }
  return n;
}

// ---- job 9 ----

void stepscr_select_sequence(const step_job& job) {
  step_edit_ctx c;
  if (!stepscr_edit_context(&c)) return;
  uintptr_t host = peek_ptr(c.controller + L::stepedit_host);
  uintptr_t sequencer = host ? peek_ptr(host + L::host_sequencer) : 0;
  // The object's first word must be the known Sequencer vtable before it is passed to the stock
  // call; any other object is refused.
  if (!sequencer || !F().sequencer_vtable || peek_ptr(sequencer) != F().sequencer_vtable || !F().select_sequence) {
    bkn_log("stepscr: SEQ + pad: no Sequencer -- no select\n");
    return;
  }
  int current = seq_index(c);
  int count = peek_i32(c.project + L::project_sequence_count, 0);
  // With flag 1, job.pad is a signed number of steps from the current sequence; otherwise it is a
  // pad within the current bank.
  bool encoder = job.flag == 1;
  int64_t target;
  if (encoder) {
    if (current < 0) return;
    // Added in 64 bits so a large step cannot overflow. The upper clamp runs before the lower one,
    // so a count of 0 gives -1 and then 0.
    target = int64_t(current) + job.pad;
    if (target > count - 1) target = count - 1;
    if (target < 0) target = 0;
    if (target == current) return;
  } else {
    // Pad 3 in bank 2 gives 2 * 16 + 3 = 35, which the log below prints as C04.
    target = int64_t(job.pad) + int64_t(c.pad_bank) * 16;
  }
  F().select_sequence(sequencer, int(target), -1, 0, 0);
  bkn_log("stepscr: SEQ + %s: sequence %c%02d (from %d)\n", encoder ? "encoder" : "pad", char('A' + target / 16),
          int(target % 16 + 1), current);
  S.changes.fetch_add(1);
}

// ---- job 10 ----

void stepscr_track_erase(const step_job& job) {
  track_scene scene;
  if (!ready(&scene, "track erase")) return;
  auto& [c, seq, host, t] = scene;
  range_filter f{job.from, job.to, stepscr_tv_step()};
  // tracks counts the selected tracks, erasing only those with notes in range. The first goes into
  // the popup's label, the second decides whether a group is essential.
  int counts[kTracks] = {}, total = 0, tracks = 0, lowest = -1, erasing = 0;
  for (int i = 0; i < t.count; i++) {
    if (!masked(job.mask, i)) continue;
    if (lowest < 0) lowest = i;
    tracks++;
    if (t.list[i]) total += counts[i] = count_in_range(t.list[i], f);
    erasing += counts[i] > 0;
  }
  int erased = 0;
  if (total > 0 && host) {
    job_group g;
    // A single track takes one command, which is one undo step without a group, so only an erase
    // over several tracks is given up here.
    if (!g.begin(host, c, "Erase", job.mask) && erasing > 1) {
      bkn_log("stepscr: track erase: no undo group -- nothing\n");
      return;
    }
    // Only tracks whose command was made add to erased, so the popup does not count notes that
    // stayed.
    for (int i = 0; i < t.count; i++)
      if (counts[i] > 0 && erase_range(host, t.list[i], f, "Erase")) erased += counts[i];
    g.end();
  }
  bkn_log("stepscr: track erase mask %04x ticks %ld..%ld: %d notes\n", job.mask, long(job.from), long(job.to), total);
  char label[sizeof "-2147483648 tracks"];  // the longest an int can print
  if (tracks == 1)
    snprintf(label, sizeof label, "T%02d", lowest + 1);
  else
    snprintf(label, sizeof label, "%d tracks", tracks);
  // An empty range still gets the popup, with 0 notes. The log branch is for notes that were found
  // but not erased.
  if (total == 0 || erased > 0)
    stepscr_cleared_popup(erased, label, job.from, job.to);
  else  // nothing went: no popup claims it did
    bkn_log("stepscr: track erase: no erase command -- %d notes stay\n", total);
  stepscr_model_refresh(nullptr);
  S.changes.fetch_add(1);
}

// ---- job 11 ----

namespace {
// Runs parallel to picked_now: slot k is the same note at its new tick, and moved_written[k] says
// whether that note was really moved.
step_event moved_new[kCollectMax];
uint8_t moved_written[kCollectMax];
bool entry_moved[kCollectMax];

// The picked entries of a track follow the notes the stock moved, one entry per note (twins
// that stayed behind keep theirs).
int follow_moved(int track, const step_event* old_records, int n, int64_t shift) {
  // Entries are found by tick, so one left at its old tick would miss its note in the next job.
  // entry_moved stops a second shift: with notes at 96 and 108 moved by 12, the first entry
  // becomes 108 and must not be taken for the second note.
  stepscr_gesture_copies& gc = stepscr_gc;
  memset(entry_moved, 0, sizeof entry_moved);
  int moved = 0;
  for (int k = 0; k < n; k++) {
    if (!moved_written[k]) continue;
    moved++;
    for (int e = 0; e < gc.tv_picked_count; e++) {
      step_picked& p = gc.tv_picked[e];
      if (entry_moved[e] || p.track != track || p.note != (note_of(old_records[k]) & 127) ||
          p.tick != tick_of(old_records[k]))
        continue;
      p.tick += shift;
      entry_moved[e] = true;
      break;
    }
  }
  return moved;
}
}

void stepscr_track_nudge(const step_job& job) {
  gesture_start(job);
  // job.amount is the total since the gesture began, so only the remainder is applied: amounts of
  // 10 and then 25 move the notes by 10 and then 15.
  int64_t shift = job.amount - G[kShiftDone].load();
  track_scene scene;
  if (!ready(&scene, "track nudge")) return;
  auto& [c, seq, host, t] = scene;
  stepscr_track_pick(job, c, t.list, t.count);
  stepscr_gesture_copies& gc = stepscr_gc;
  int64_t e0 = INT64_MAX, e1 = INT64_MIN;
  int picked = 0;
  for (int i = 0; i < t.count; i++) {
    if (!masked(job.mask, i) || !t.list[i]) continue;
    int n = stepscr_track_picked(t.list[i], i, picked_now);
    picked += n;
    for (int k = 0; k < n; k++) {
      if (tick_of(picked_now[k]) < e0) e0 = tick_of(picked_now[k]);
      if (tick_of(picked_now[k]) > e1) e1 = tick_of(picked_now[k]);
    }
  }
  // The earliest and latest picked notes limit the shift for all tracks together, which keeps
  // their spacing. With the earliest at 5, -20 becomes -5; with the latest at 380 in a sequence of
  // 384 ticks, +10 becomes +3.
  if (picked > 0) {
    if (shift < -e0) shift = -e0;
    if (shift > seq - 1 - e1) shift = seq - 1 - e1;
  }
  bool blocked = false;
  int notes = 0, points = 0;
  if (t.count > 0 && picked > 0 && shift != 0) {
    // All tracks are checked before anything moves, so one collision stops the whole nudge instead
    // of splitting the selection.
    for (int i = 0; i < t.count && !blocked; i++) {
      if (!masked(job.mask, i) || !t.list[i]) continue;
      int n = stepscr_track_picked(t.list[i], i, picked_now);
      for (int k = 0; k < n && !blocked; k++) {
        int note = note_of(picked_now[k]) & 127;
        int64_t to = tick_of(picked_now[k]) + shift;
        // A target held by another picked note is free, since that note moves too: with notes at 0
        // and 24 shifted by 24, the first may land on 24.
        bool leaving = false;
        for (int p = 0; p < gc.tv_picked_count && !leaving; p++)
          leaving = gc.tv_picked[p].track == i && gc.tv_picked[p].note == note && gc.tv_picked[p].tick == to;
        if (!leaving && stepscr_note_at_tick(t.list[i], note_of(picked_now[k]), to)) blocked = true;
      }
    }
    int moving = 0;
    for (int i = 0; i < t.count; i++)
      moving += masked(job.mask, i) && t.list[i] && stepscr_track_picked(t.list[i], i, picked_now) > 0;
    job_group g;
    // The order of the tests matters: a blocked nudge or a missing host must not open a group.
    // With a single moving track the job goes on without one.
    if (!blocked && host && !g.begin(host, c, "Nudge", job.mask) && moving > 1) {
      bkn_log("stepscr: track nudge: no undo group -- nothing\n");
      gesture_end(job);
      return;
    }
    if (!blocked && host) {
      for (int i = 0; i < t.count; i++) {
        if (!masked(job.mask, i) || !t.list[i]) continue;
        // Fetched again because the passes above left another track's notes in picked_now.
        int n = stepscr_track_picked(t.list[i], i, picked_now);
        if (n == 0) continue;
        for (int k = 0; k < n; k++) {
          moved_new[k] = picked_now[k];
          put_tick(&moved_new[k], tick_of(picked_now[k]) + shift);
        }
        int p = 0;
        if (stepscr_nudge_events(host, t.list[i], picked_now, moved_new, n, "track nudge", &p, moved_written) > 0)
          notes += follow_moved(i, picked_now, n, shift);
        points += p;
      }
      g.end();
      // Only the shift really applied is counted. If 30 was limited to 20, the next job with
      // amount 30 still has 10 to try.
      if (notes > 0) G[kShiftDone].fetch_add(shift);
    }
  }
  bkn_log("stepscr: track nudge mask %04x ticks %ld..%ld (%d picked) by %ld (total %ld, written %ld): %d notes, %d "
          "points%s%s\n",
          job.mask, long(job.from), long(job.to), gc.tv_picked_count, long(shift), long(job.amount),
          long(G[kShiftDone].load()), notes, points, blocked ? ", BLOCKED (a note is there)" : "",
          job.flag ? ", last" : "");
  gesture_end(job);
}

// ---- job 17 ----

void stepscr_track_edit(const step_job& job) {
  gesture_start(job);
  // As with the nudge, job.amount is the gesture's total and delta the part not yet applied.
  int64_t delta = job.amount - G[kLengthDone].load();
  track_scene scene;
  if (!ready(&scene, "track edit")) return;
  auto& [c, seq, host, t] = scene;
  stepscr_track_pick(job, c, t.list, t.count);
  // The undo step is named by what changes: no length change gives Velocity, no velocity value
  // gives Length, both give Edit.
  const char* verb = delta == 0 ? "Velocity" : job.value_a == 0 ? "Length" : "Edit";
  int found = 0, written = 0;
  job_group g;
  for (int i = 0; i < t.count; i++) {
    if (!masked(job.mask, i) || !t.list[i]) continue;
    int n = stepscr_track_picked(t.list[i], i, picked_now);
    found += n;
    for (int k = 0; k < n; k++) {
      step_event e = picked_now[k];
      float v = stepscr_velocity_code(stepscr_ev<float>(e, L::ev_velocity), job.value_a);
      // A value_a of 0 means the velocity is left alone, so the converted value is stored only
      // when one was given.
      if (job.value_a) memcpy(e.bytes + L::ev_velocity, &v, 4);
      // The sum saturates instead of wrapping, and the floor keeps a note at least 1 tick long:
      // length 10 with delta -50 ends at 1.
      int64_t length = stepscr_add_sat(stepscr_ev<int64_t>(e, L::ev_length), delta);
      if (length < 1) length = 1;
      memcpy(e.bytes + L::ev_length, &length, 8);
      // A record that comes out identical gets no command, so a job that changes nothing opens no
      // group and leaves no undo step.
      if (!memcmp(e.bytes, picked_now[k].bytes, kEventRecord) || !host || !F().replace_event) continue;
      // This can fail only before the first write, because begin() returns true once the group is
      // open. Leaving here therefore leaves no half-done edit and no open group.
      if (!g.begin(host, c, verb, job.mask)) {
        bkn_log("stepscr: track edit: no undo group -- no edit\n");
        gesture_end(job);
        return;
      }
      release(F().replace_event(host, t.list[i], picked_now[k].bytes, e.bytes));
      written++;
    }
  }
  g.end();
  // Counted once notes were found, even if no record changed. With none found, the delta stays due
  // for the next job.
  if (found > 0) G[kLengthDone].fetch_add(delta);
  bkn_log("stepscr: track edit mask %04x ticks %ld..%ld len %+ld (total %+ld) vel %d: %d notes, %d written%s\n",
          job.mask, long(job.from), long(job.to), long(delta), long(job.amount),
          job.value_a >= 1000 ? job.value_a - 1000 : -1, found, written, job.flag ? ", last" : "");
  gesture_end(job);
}

// ---- job 18 ----

void stepscr_track_rec(const step_job& job) {
  track_scene scene;
  if (!ready(&scene, "track rec")) return;
  auto& [c, seq, host, t] = scene;
  // The note is added through the controller with no list named, so the chosen row has to be the
  // controller's current track.
  if (job.row < 0 || job.row >= t.count || t.track[job.row] != c.track) {
    bkn_log("stepscr: track rec: track %d is not the current track -- no note\n", job.row + 1);
    return;
  }
  // Pad 5 in bank 1 is pad 21 of the program. Numbers outside 0..127 get note -1 and are refused
  // below.
  int pad = job.pad + c.pad_bank * 16;
  int note = pad >= 0 && pad < 128 ? stepscr_pad_note(c.program, pad) : -1;
  if (job.from >= seq || job.from < 0 || note < 0 || note > 127) return;
  // Posted before the check for an existing note, so the pad is triggered even when the step is
  // already set.
  tseq_trigger_post_vel(pad, kRecordHoldMs, job.velocity);
  int64_t v = stepscr_tv_step();
  step_event one[1];
  // One hit within the step is enough to refuse the add, hence the buffer of one.
  if (stepscr_collect_notes(c, note, job.from, job.from + v, v, 0, one, 1) > 0) {
    bkn_log("stepscr: track rec %ld pad %d: already set\n", long(job.from), pad + 1);
    return;
  }
  if (!F().add_event) return;
  // Adding names its own tick, so the controller's position is kept here and put back afterwards.
  int64_t old_position = peek_ptr(c.controller + L::stepedit_position);
  stepscr_add_at(F().add_event, c.controller, 0, L::stepedit_note_ticks, job.from, v, pad, job.velocity);
  if (F().stepedit_locate) F().stepedit_locate(c.controller, old_position);
  bkn_log("stepscr: track rec %ld track %d pad %d note %d: added (vel %.2f)\n", long(job.from), job.row + 1, pad + 1,
          note, double(job.velocity));
  stepscr_model_refresh(nullptr);
  S.changes.fetch_add(1);
}

// ---- job 12 ----

void stepscr_track_copy(const step_job& job) {
  // Emptied first, so a copy that fails does not leave the previous notes to be pasted.
  tv_clip_count = 0;
  tv_clip_seq = -1;
  track_scene scene;
  if (ready(&scene, "track copy")) {
    auto& [c, seq, host, t] = scene;
    tv_clip_seq = seq_index(c);
    int64_t v = stepscr_tv_step();
    for (int i = 0; i < t.count && tv_clip_count < kClipMax; i++) {
      if (!masked(job.mask, i) || !t.list[i]) continue;
      // Collects straight into the free tail of the clip; the loop below then completes just the n
      // new slots.
      int n = stepscr_collect_range(t.list[i], job.from, job.to, v, tv_clip + tv_clip_count, kClipMax - tv_clip_count);
      for (int k = tv_clip_count; k < tv_clip_count + n; k++) {
        tv_clip_track[k] = int8_t(i);
        // Made relative to the range: a note at 792 in a range from 768 is kept as 24, and a paste
        // adds its own start.
        put_tick(&tv_clip[k], tick_of(tv_clip[k]) - job.from);
      }
      tv_clip_count += n;
    }
    tv_clip_mask = job.mask;
    tv_clip_origin = job.from;
    tv_clip_len = job.to - job.from;
  }
  bkn_log("stepscr: track copy mask %04x ticks %ld..%ld: %d notes\n", job.mask, long(job.from), long(job.to),
          tv_clip_count);
  // A full buffer counts as too many, since exactly kClipMax notes cannot be told from a list that
  // was cut off.
  if (tv_clip_count > 0 && tv_clip_count < kClipMax) {
    S.changes.fetch_add(1);
    return;
  }
  const char* message = "Nothing to copy";
  if (tv_clip_count >= kClipMax) {
    bkn_log("stepscr: track copy: more than %d notes -- no copy\n", kClipMax);
    tv_clip_count = 0;
    message = "Too many notes";
  }
  stepscr_in.tv_paste_ready.store(0);
  popup(job.mode ? "Duplicate" : "Copy", message);
  S.changes.fetch_add(1);
}

// ---- job 13 ----

void stepscr_track_paste_answer(int answer) {
  step_job again;
  {
    std::lock_guard g(asked_mu);
    again = paste_kept;
  }
  // Cancel ends a pending duplicate by clearing the ready flag; after a plain copy the flag stays,
  // so the paste can be tried again.
  if (answer == kAnswerCancel) {
    if (again.mode) {
      stepscr_in.tv_paste_ready.store(0);
      S.changes.fetch_add(1);
    }
    return;
  }
  // Flag 1 adds around the notes already there, flag 2 erases them first. The job is posted again
  // instead of being run on the answering thread.
  again.flag = answer == kAnswerB2 ? 1 : 2;
  stepscr_job_post(again);
}

void stepscr_track_paste(const step_job& job) {
  if (tv_clip_count == 0 || stepscr_in.tv_paste_ready.load() == 0) return;
  track_scene scene;
  if (!ready(&scene, "track paste")) return;
  auto& [c, seq, host, t] = scene;
  int n = t.count;
  uint32_t all = n >= 16 ? 0xFFFFu : (1u << n) - 1;
  // __builtin_ctz is undefined for 0, so an empty mask is taken as track 0.
  int e = tv_clip_mask ? __builtin_ctz(tv_clip_mask) : 0;
  // A copy of all tracks goes back to the same tracks whatever row is chosen; any other copy puts
  // its lowest track on the row.
  int f = tv_clip_mask == all ? e : job.row;
  // The mask is shifted so its lowest bit lands on f: tracks 1 and 2 (0x06) pasted at row 4 give
  // 0x30, tracks 4 and 5. Bits past the last track are cut off.
  uint32_t d = f >= 0 && f < kTracks ? ((tv_clip_mask >> e) << f) & all : 0;  // a row past the tracks lands nothing
  int64_t end = job.from + tv_clip_len;
  int64_t v = stepscr_tv_step();
  int had = 0;
  bool track_has[kTracks] = {};
  for (int i = 0; i < n; i++) {
    if (!masked(d, i) || !t.list[i]) continue;
    int k = stepscr_collect_range(t.list[i], job.from, end, v, picked_now, kCollectMax);
    had += k;
    track_has[i] = k > 0;
  }
  // Same tick, tracks and sequence as the source, with notes still there: nothing to do. If the
  // range has been emptied since, the paste goes on and fills it again.
  if (had > 0 && job.from == tv_clip_origin && f == e && seq_index(c) == tv_clip_seq) {
    bkn_log("stepscr: track paste: on the source -- nothing\n");
    return;
  }
  if (!host) return;
  if (job.mode && job.from >= seq) {
    popup("Duplicate", "Past the end");
    stepscr_in.tv_paste_ready.store(0);
    S.changes.fetch_add(1);
    return;
  }
  // Flag 0 means the user has not been asked yet; a job posted by the answer carries 1 or 2 and
  // passes.
  if (had > 0 && job.flag == 0) {
    dialog_spec q =
        stepscr_paste_question("The range has notes.", stepscr_tv_question_valid, stepscr_track_paste_answer);
    // Held over both the asking and the store, so a quick answer waits until paste_kept is this
    // job. A refused question leaves the kept job of the one already open.
    std::lock_guard lock(asked_mu);
    if (dialog_ask(&q) == 0)
      paste_kept = job;
    else
      bkn_log("stepscr: track paste: a question is open -- no paste\n");
    return;
  }
  int64_t position = peek_ptr(c.controller + L::stepedit_position);
  job_group g;
  range_filter rf{job.from, end, v};
  // Erasing comes before adding, in the same group, because the loop below skips any note whose
  // tick is still taken.
  if (job.flag == 2 && had > 0) {
    if (!g.begin(host, c, "Paste", d)) {
      bkn_log("stepscr: track paste: no undo group -- no paste\n");
      return;
    }
    for (int i = 0; i < n; i++)
      if (track_has[i]) erase_range(host, t.list[i], rf, "Paste");
  }
  int added = 0, skipped = 0;
  for (int k = 0; k < tv_clip_count; k++) {
    step_event copy = tv_clip[k];
    int64_t at = job.from + tick_of(copy);
    // Moves the note by the same distance as the mask: copied from track 2 with e = 1 and f = 4,
    // it goes to track 5.
    int track = d ? tv_clip_track[k] + (f - e) : -1;
    int number = note_of(copy);
    // Add Event takes a pad, not a note number, so a note that no pad of the current program plays
    // is skipped.
    int pad = pad_of(c.program, number);
    uintptr_t list = masked(d, track) ? t.list[track] : 0;
    // An existing note of the same number at that tick wins. This also drops the second of two
    // twins in the clip, as the first has been added by then.
    if (!list || at < 0 || at >= seq || pad < 0 || stepscr_note_at_tick(list, number, at) || !F().add_event) {
      skipped++;
      continue;
    }
    if (!g.begin(host, c, "Paste", d)) {
      bkn_log("stepscr: track paste: no undo group -- no paste\n");
      return;
    }
    put_tick(&copy, at);
    stepscr_add_at(F().add_event, c.controller, list, L::stepedit_note_ticks, at,
                   stepscr_ev<int64_t>(copy, L::ev_length), pad, stepscr_ev<float>(copy, L::ev_velocity));
    // the note Add Event made, among the few of its number at that tick
    step_event there[kAddedLook];
    int found = 0;
    step_walk w = stepscr_walk(list);
    step_event ev;
    // The walk stops past the tick, again relying on tick order, or once the small buffer is full.
    for (uintptr_t a; found < kAddedLook && (a = stepscr_walk_next(&w)) && stepscr_read_event(a, &ev);) {
      if (tick_of(ev) > at) break;
      if (tick_of(ev) == at && is_note(ev) && note_of(ev) == number) there[found++] = ev;
    }
    // Without a matching note in the list this one is counted neither as added nor as skipped.
    if (found == 0) continue;
    // Add Event was given only tick, length, pad and velocity. Replacing its note with the copied
    // record carries over the remaining bytes too.
    if (memcmp(there[0].bytes, copy.bytes, kEventRecord) && F().replace_event)
      release(F().replace_event(host, list, there[0].bytes, copy.bytes));
    added++;
  }
  g.end();
  if (F().stepedit_locate) F().stepedit_locate(c.controller, position);
  bkn_log("stepscr: track paste mask %04x at %ld mode %d: %d added, %d skipped (had %d)\n", d, long(job.from),
          job.flag, added, skipped, had);
  stepscr_model_refresh(nullptr);
  stepscr_in.tv_paste_ready.store(0);
  S.changes.fetch_add(1);
}

// ---- job 16 ----

void stepscr_delete_answer(int answer) {
  int track;
  {
    std::lock_guard g(asked_mu);
    // Taking the track and leaving -1 in one step means a second answer finds nothing to delete.
    track = delete_pending.exchange(-1);
  }
  if (answer != kAnswerB3 || track < 0) return;
  step_job job{};
  job.type = JOB_DELETE_TRACK;
  job.row = track;
  job.flag = 1;
  stepscr_job_post(job);
}

// Runs twice for one deletion: with flag 0 it only asks, and the answer posts the job again with
// flag 1, which deletes.
void stepscr_delete_track(const step_job& job) {
  if (job.flag) {
    stepscr_up().newtrack_delete.call(job.row);
    S.changes.fetch_add(1);
    return;
  }
  // 0 allows the deletion. The fallback of -1 matches no known reason and ends in the general
  // "Cannot delete" text.
  int reason = stepscr_up().newtrack_delete_check.call_or(-1, job.row);
  char title[32], line[48];
  snprintf(title, sizeof title, "DELETE TRACK %d", job.row + 1);
  dialog_spec q{};
  q.title = title;
  if (reason == 0) {
    snprintf(line, sizeof line, "Track %d and its notes", job.row + 1);
    q.lines[0] = line;
    q.lines[1] = "go from all sequences.";
    q.lines[2] = "Undo brings it back.";
    q.b3_label = "Do It!";
    q.b3_highlight = 1;
  } else {
    q.lines[0] = reason == 1 ? "The last track stays." : reason == 2 ? "Stop the sequence first." : "Cannot delete this track.";
    q.b3_label = "";
    q.b3_off = 1;
  }
  q.still_valid = stepscr_tv_question_valid;
  q.answer = stepscr_delete_answer;
  // Locked until delete_pending is set, so a quick answer cannot read the old value. A refusal
  // stores -1, so no answer to it can delete a track.
  std::lock_guard lock(asked_mu);
  // a question already open keeps the track it asks about
  if (dialog_ask(&q) == 0) delete_pending.store(reason == 0 ? job.row : -1);
}
