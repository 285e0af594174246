// The value gesture (SHIFT+K3) written into the sequence: its notes, picked once per gesture and
// kept as marks, move to other spread rows or are retuned by what the gesture's total adds to
// what its earlier jobs wrote, one undo step per job. Stock UI thread only.
#include <cstdlib>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/stepscr/stepscr_state.h"
#include "sequencer/stepscr/stepscr_stock.h"

namespace {

namespace L = stock_layout;
stepscr_state& S = stepscr_st;
stepscr_gesture_copies& G = stepscr_gc;

constexpr int kLists = 17;  // list 0 in Pad View, lists 1.. one per drum track in Track View
constexpr int64_t kTickLimit = int64_t(1) << 40;

// The gesture's picks (UI thread only); its marks live in stepscr_gc for the view model.
struct value_record {
  int32_t number = -1;
  int32_t written = 0;
  uintptr_t lists[kLists];
  int32_t tracks[kLists];  // the drum track of a Track View list, -1 for the edited list
  int32_t list_count = 0;
  int32_t spread = 0, mode = 0, slices = 0;
} record;

step_event picked[kCollectMax + 1];
step_event found[kCollectMax];
int32_t found_list[kCollectMax];

// a x b + c, false when it leaves the tick range.
bool mul_add(int64_t a, int64_t b, int64_t c, int64_t* out) {
  int64_t p;
  if (__builtin_mul_overflow(a, b, &p) || __builtin_add_overflow(p, c, out)) return false;
  return *out >= -kTickLimit * 4 && *out <= kTickLimit * 4;
}

int64_t raw_tick(const step_event& e) { return stepscr_ev<int64_t>(e, L::ev_tick); }
bool tuned(const step_event& e) { return stepscr_ev<uint16_t>(e, L::ev_varmask) & (1u << L::var_tune); }
int tune_of(const step_event& e) { return tuned(e) ? e.bytes[L::ev_varbytes + L::var_tune] - 120 : 0; }

// The notes of the cursor row in the held zoom pads' columns, in the step windows.
int pick_columns(const step_edit_ctx& c, const step_job& job, int64_t step_ticks) {
  int64_t index = int64_t(job.row) + (c.window_start >= 0 ? c.window_start - c.bank * 16 : 0);
  int key = index >= 0 && index < kRows ? stepscr_row_key(c, int(index)) : -1;
  if (key < 0) return 0;
  int n = 0;
  for (int j = 0; j < 16 && n < kCollectMax; j++) {
    int64_t from, to;
    if (!(job.mask >> j & 1) || !mul_add(step_ticks, int64_t(job.page) * 16 + j, -(step_ticks / 2), &from) ||
        !mul_add(step_ticks, 1, from, &to))
      continue;
    n += stepscr_collect_notes(c, key, from, to, 0, 0, picked + n, kCollectMax - n);
  }
  return n;
}

// The gesture's notes become its marks: 0 when the job is refused (logged).
int pick(const step_job& job, const step_edit_ctx& c, uintptr_t edited, int64_t step_ticks) {
  G.marks_valid.store(0);
  G.mark_count = 0;
  record.written = 0;
  record.list_count = 0;
  bool track_view = job.flag == 1;
  record.spread = !track_view && c.window_start == -1;
  record.mode = c.spread_mode;
  record.slices = c.slices;
  int n = 0;
  if (!track_view) {
    record.lists[0] = edited;
    record.tracks[0] = -1;
    record.list_count = 1;
    if (job.rows) {
      int64_t grid = job.step_ticks > 0 ? job.step_ticks : step_ticks, from, to;
      step_sel_filter f;
      if (mul_add(grid, job.first, 0, &from) && mul_add(grid, int64_t(job.last) + 1, 0, &to) &&
          stepscr_selection_filter(c, job, grid, 0, &f))
        n = stepscr_collect_selection(edited, f, picked);
    } else if (job.sel_bank != c.bank) {
      // no marks: the gesture goes on and writes nothing
      bkn_log("stepscr: value: gesture of bank %d, bank %d shown -- no edit\n", job.sel_bank, c.bank);
    } else {
      n = pick_columns(c, job, step_ticks);
    }
    for (int i = 0; i < n && i < kCollectMax; i++)
      G.marks[i] = {0, raw_tick(picked[i]), int8_t(picked[i].bytes[L::ev_note])};
  } else {
    uintptr_t tracks[16];
    int count = padroute_drum_tracks(tracks);
    int64_t grid = stepscr_tv_step();
    const stepscr_fns& f = stepscr_fn();
    record.lists[0] = 0;
    record.tracks[0] = -1;
    record.list_count = 1;
    for (int t = 0; t < count && t < 16 && n <= kCollectMax; t++) {
      uintptr_t list = job.mask >> t & 1 && f.event_list ? f.event_list(c.sequence, tracks[t], 0) : 0;
      if (!list) continue;
      int k = record.list_count++;
      record.lists[k] = list;
      record.tracks[k] = t;
      int got = stepscr_collect_range(list, job.from, job.to, grid, picked + n, kCollectMax + 1 - n);
      for (int i = n; i < n + got && i < kCollectMax; i++)
        G.marks[i] = {k, raw_tick(picked[i]), int8_t(picked[i].bytes[L::ev_note])};
      n += got;
    }
  }
  if (n > kCollectMax) {
    bkn_log("stepscr: value: more than %d notes -- no edit\n", kCollectMax);
    return 0;
  }
  qsort(G.marks, size_t(n), sizeof(step_mark), stepscr_mark_order);
  G.mark_count = n;
  return 1;
}

// A list kept from the pick is still the one its notes live in.
bool list_current(const step_edit_ctx& c, uintptr_t edited, int k) {
  if (!record.lists[k]) return false;
  if (record.tracks[k] < 0) return record.lists[k] == edited;
  uintptr_t tracks[16];
  int count = padroute_drum_tracks(tracks);
  const stepscr_fns& f = stepscr_fn();
  return record.tracks[k] < count && f.event_list &&
         f.event_list(c.sequence, tracks[record.tracks[k]], 0) == record.lists[k];
}

// The notes of the marks as the lists hold them now: one walk per list, merged over its marks.
int find_marked(const step_edit_ctx& c, uintptr_t edited) {
  int n = 0, a = 0;
  for (int k = 0; k < record.list_count && n < kCollectMax; k++) {
    while (a < G.mark_count && G.marks[a].list < k) a++;
    int b = a;
    while (b < G.mark_count && G.marks[b].list == k) b++;
    if (a == b || !list_current(c, edited, k)) continue;
    step_walk walk = stepscr_walk(record.lists[k]);
    step_event e;
    for (uintptr_t at; n < kCollectMax && a < b && (at = stepscr_walk_next(&walk)) && stepscr_read_event(at, &e);) {
      if (e.bytes[L::ev_kind] != L::ev_kind_note) continue;
      int64_t t = raw_tick(e);
      while (a < b && G.marks[a].tick < t) a++;
      for (int q = a; q < b && G.marks[q].tick == t; q++)
        if (G.marks[q].note == int8_t(e.bytes[L::ev_note])) {
          found[n] = e;
          found_list[n++] = k;
          break;
        }
    }
    a = b;
  }
  return n;
}

// A note's value on the gesture's rows, and the range it stays in.
int value_of(const step_event& e) {
  return record.spread ? stepscr_note_variant(e.bytes, record.mode == 1 ? 1 : 2) : tune_of(e);
}
void limits(int* lo, int* hi) {
  if (record.spread && record.mode == 1)
    *lo = -1, *hi = record.slices - 1;
  else if (record.spread)
    *lo = -117, *hi = 123;
  else
    *lo = -120, *hi = 120;
}

step_event moved(const step_event& e, int64_t d) {
  step_event copy = e;
  if (record.spread) {
    int mode = record.mode == 1 ? 1 : 2;
    stepscr_set_variant(copy.bytes, mode, int(stepscr_note_variant(e.bytes, mode) + d));
  } else if (stepscr_fn().set_note_tune) {
    stepscr_fn().set_note_tune(copy.bytes + L::ev_varmask, 0, 0, int(tune_of(e) + d));
  }
  return copy;
}

// What the gesture has written, for the view model; its marks end with the job that runs after
// the input side committed the gesture.
void publish() {
  S.value_written.store(record.written);
  S.value_number.store(record.number);
  G.marks_valid.store(record.spread && stepscr_rin.vg_committed.load() != record.number);
}

}  // namespace

int stepscr_mark_order(const void* a, const void* b) {
  const step_mark& x = *static_cast<const step_mark*>(a);
  const step_mark& y = *static_cast<const step_mark*>(b);
  if (x.list != y.list) return x.list < y.list ? -1 : 1;
  return x.tick < y.tick ? -1 : x.tick > y.tick ? 1 : 0;
}

void stepscr_value(const step_job& job) {
  step_edit_ctx c;
  int64_t step_ticks = 0, seq_ticks = 0;
  if (!stepscr_prologue(&c, "value", &step_ticks, &seq_ticks)) return;
  uintptr_t host = peek_ptr(c.controller + L::stepedit_host);
  if (!host) return;
  uintptr_t edited = peek_ptr(c.controller + L::stepedit_list);
  if (job.count != record.number) {
    record.number = job.count;
    if (!pick(job, c, edited, step_ticks)) return;
  }
  int32_t total = job.value;
  if (total == record.written) {
    publish();
    return;
  }
  int64_t d = int64_t(total) - record.written;
  int n = find_marked(c, edited);
  int lo, hi;
  limits(&lo, &hi);
  for (int i = 0; i < n && d != 0; i++) {
    int64_t g = value_of(found[i]);
    if (d > 0 && g + d > hi) d = g >= hi ? 0 : hi - g;
    if (d < 0 && g + d < lo) d = g <= lo ? 0 : lo - g;
  }
  int written = 0;
  if (n > 0 && d != 0) {
    const stepscr_fns& f = stepscr_fn();
    bool track_view = job.flag == 1;
    char text[64];
    alignas(8) unsigned char group[24];
    stepscr_undo_label(text, c, record.spread ? "Move Rows" : "Tune Notes", track_view ? job.mask & 0xffff : 0,
                       track_view ? -1 : stepscr_gesture_cell(c, job));
    bool open = stepscr_undo_open(host, text, group) == 1;
    for (int i = 0; i < n && f.replace_event; i++) {
      step_event copy = moved(found[i], d);
      if (memcmp(copy.bytes, found[i].bytes, kEventRecord) == 0) continue;
      stock_cmd_ref r = f.replace_event(host, record.lists[found_list[i]], found[i].bytes, copy.bytes);
      if (r.control && f.release_ref) f.release_ref(r.control);
      if (r.command) written++;
    }
    if (open && f.group_end) f.group_end(group);
  }
  record.written = int32_t(record.written + d);
  publish();
  bkn_log("stepscr: value %s mode %d rows %04x: %d of %d notes, %+ld (total %+d, moved %+ld), %d written\n",
          record.spread ? "rows" : "tune", job.flag, uint32_t(job.rows), n, G.mark_count, long(d), total,
          long(record.written), written);
  stepscr_model_refresh(nullptr);
  S.changes.fetch_add(1);
}
