// The Pad View knob gesture written into the sequence: each job carries the gesture's totals and
// writes what they add to what the gesture's earlier jobs wrote (moves, lengths, velocities), as
// one undo step. Stock UI thread only.
#include <algorithm>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/stepscr/stepscr_state.h"
#include "sequencer/stepscr/stepscr_stock.h"

namespace {

namespace L = stock_layout;
stepscr_state& S = stepscr_st;

// Ticks of damaged records are held where the arithmetic stays in range.
constexpr int64_t kTickLimit = int64_t(1) << 40;
int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }
int64_t sub_sat(int64_t a, int64_t b) {
  int64_t r;
  return __builtin_sub_overflow(a, b, &r) ? (b < 0 ? INT64_MAX : INT64_MIN) : r;
}
// a x b + c, false when it leaves the tick range.
bool mul_add(int64_t a, int64_t b, int64_t c, int64_t* out) {
  int64_t p;
  if (__builtin_mul_overflow(a, b, &p) || __builtin_add_overflow(p, c, out)) return false;
  return *out >= -kTickLimit * 4 && *out <= kTickLimit * 4;
}

int64_t raw_tick(const step_event& e) { return stepscr_ev<int64_t>(e, L::ev_tick); }
int64_t tick_of(const step_event& e) { return clamp64(raw_tick(e), -kTickLimit, kTickLimit); }
int note_of(const step_event& e) { return e.bytes[L::ev_note]; }

// One job's notes and what becomes of them (UI thread only, one job at a time).
step_event got[kCollectMax], made[kCollectMax];
step_event move_old[kCollectMax], move_new[kCollectMax];
struct spot {
  int64_t tick;
  int note;
  bool operator<(const spot& o) const { return tick != o.tick ? tick < o.tick : note < o.note; }
  bool operator==(const spot& o) const = default;
};
spot spots_old[kCollectMax], spots_new[kCollectMax];
// Where the gesture's notes lie after its last job that found any (-1: none yet).
spot held[kCollectMax];
int held_count = -1;

// The cursor row's notes in the gesture's columns: held zoom pads look in the step window, the
// cell form on the grid from W, and both from where the gesture's earlier jobs moved the notes.
int collect_cursor(const step_edit_ctx& c, const step_job& job, int64_t grid, int64_t step_ticks, int64_t w) {
  if (job.sel_bank != c.bank) {
    bkn_log("stepscr: commit: gesture of bank %d, bank %d shown -- no edit\n", job.sel_bank, c.bank);
    return 0;
  }
  int64_t index = int64_t(job.row) + (c.window_start >= 0 ? c.window_start - c.bank * 16 : 0);
  int key = index >= 0 && index < kRows ? stepscr_row_key(c, int(index)) : -1;
  if (key < 0) return 0;
  int n = 0;
  for (int j = 0; j < 16 && n < kCollectMax; j++) {
    if (!(job.mask >> j & 1)) continue;
    int64_t step = int64_t(job.page) * 16 + j, from, to;
    if (job.value_b) {
      if (!mul_add(grid, step, w, &from) || !mul_add(grid, 1, from, &to)) continue;
      n += stepscr_collect_notes(c, key, from, to, grid, w, got + n, kCollectMax - n);
    } else {
      if (!mul_add(step_ticks, step, sub_sat(w, step_ticks / 2), &from) || !mul_add(step_ticks, 1, from, &to)) continue;
      n += stepscr_collect_notes(c, key, from, to, 0, 0, got + n, kCollectMax - n);
    }
  }
  return n;
}

int collect_selection(const step_edit_ctx& c, const step_job& job, uintptr_t list, int64_t grid, int64_t w) {
  int64_t from, to;
  if (!mul_add(grid, job.first, w, &from) || !mul_add(grid, int64_t(job.last) + 1, w, &to)) return 0;
  step_sel_filter f;
  if (!stepscr_selection_filter(c, job, grid, w, &f)) return 0;
  int n = stepscr_collect_selection(list, f, got);
  if (n <= kCollectMax) return n;
  bkn_log("stepscr: commit: more than %d notes in the selection -- no edit\n", kCollectMax);
  return 0;
}

// The first note of a collected number that already starts where a collected note would move,
// unless a collected note leaves that place; -1 when none (one walk of the list).
int blocked(uintptr_t list, int n, int64_t h, int64_t last_tick, int64_t* at) {
  for (int i = 0; i < n; i++) {
    spots_old[i] = {tick_of(got[i]), note_of(got[i])};
    spots_new[i] = {clamp64(stepscr_add_sat(tick_of(got[i]), h), 0, last_tick), note_of(got[i])};
  }
  std::sort(spots_old, spots_old + n);
  std::sort(spots_new, spots_new + n);
  int64_t end = spots_new[n - 1].tick;
  step_walk walk = stepscr_walk(list);
  step_event e;
  for (uintptr_t a; (a = stepscr_walk_next(&walk)) && stepscr_read_event(a, &e);) {
    if (tick_of(e) > end) break;
    if (e.bytes[L::ev_kind] != L::ev_kind_note) continue;
    spot s{tick_of(e), note_of(e)};
    if (std::binary_search(spots_new, spots_new + n, s) && !std::binary_search(spots_old, spots_old + n, s)) {
      *at = s.tick;
      return s.note;
    }
  }
  return -1;
}

// A note's record after the job: moved by h, its length changed by d, its velocity by the code.
step_event changed(const step_event& e, int64_t h, int64_t d, int32_t code, int64_t last_tick) {
  step_event out = e;
  if (h) {
    int64_t t = clamp64(stepscr_add_sat(raw_tick(e), h), 0, last_tick);
    memcpy(out.bytes + L::ev_tick, &t, 8);
  }
  if (d) {
    int64_t length = std::max<int64_t>(1, stepscr_add_sat(stepscr_ev<int64_t>(e, L::ev_length), d));
    memcpy(out.bytes + L::ev_length, &length, 8);
  }
  float v = stepscr_velocity_code(stepscr_ev<float>(e, L::ev_velocity), code);
  if (code) memcpy(out.bytes + L::ev_velocity, &v, 4);
  return out;
}

const char* verb_of(bool moves, bool lengths, bool velocities) {
  if (int(moves) + int(lengths) + int(velocities) > 1) return "Edit Steps";
  return moves ? "Nudge" : lengths ? "Length" : "Velocity";
}

// A gesture's last job ends its preview, unless a newer gesture has begun since.
void end_preview(const step_job& job) {
  if (job.flag && stepscr_gc.pv_serial.load() == job.count) S.gesture_preview.store(0);
}

}  // namespace

float stepscr_velocity_code(float v, int32_t code) {
  if (code == 0) return v;
  float r = code >= 1000 ? float(code - 1000) / 127.0f : v + float(code) / 127.0f;
  constexpr float lo = 1.0f / 127.0f;
  return !(r >= lo) ? lo : r > 1.0f ? 1.0f : r;
}

int stepscr_gesture_cell(const step_edit_ctx& c, const step_job& job) {
  int64_t cell;
  if (c.window_start < 0)
    cell = c.current_pad;
  else if (job.rows)
    cell = __builtin_popcount(uint32_t(job.rows) & 0xffff) == 1 ? c.bank * 16 + __builtin_ctz(job.rows) : -1;
  else
    cell = int64_t(c.window_start) + job.row;
  return cell >= 0 && cell < 128 ? int(cell) : -1;
}

void stepscr_commit(const step_job& job) {
  if (S.pv_commit[0].load() != job.count) {
    S.pv_commit[1].store(0);
    S.pv_commit[2].store(0);
    S.pv_commit[3].store(0);
    S.pv_commit[0].store(job.count);
    held_count = -1;
  }
  step_edit_ctx c;
  int64_t step_ticks = 0, seq_ticks = 0;
  if (!stepscr_prologue(&c, "commit", &step_ticks, &seq_ticks)) {
    end_preview(job);
    S.changes.fetch_add(1);
    return;
  }
  const stepscr_fns& f = stepscr_fn();
  int64_t grid = job.step_ticks > 0 ? job.step_ticks : step_ticks;
  int64_t w = S.pv_commit[1].load(), wl = S.pv_commit[2].load();
  int64_t last_tick = seq_ticks - 1;
  uintptr_t list = peek_ptr(c.controller + L::stepedit_list);
  uintptr_t host = peek_ptr(c.controller + L::stepedit_host);

  int n = job.rows ? collect_selection(c, job, list, grid, w) : collect_cursor(c, job, grid, step_ticks, w);
  // a window moved with the notes also reaches notes the gesture never held
  if (w != 0 && held_count >= 0) {
    int kept = 0;
    for (int i = 0; i < n; i++)
      if (std::binary_search(held, held + held_count, spot{tick_of(got[i]), note_of(got[i])})) got[kept++] = got[i];
    n = kept;
  }

  // no note leaves the sequence
  int64_t h = sub_sat(job.from, w);
  if (n > 0) {
    int64_t e0 = tick_of(got[0]), e1 = e0;
    for (int i = 1; i < n; i++) e0 = std::min(e0, tick_of(got[i])), e1 = std::max(e1, tick_of(got[i]));
    int64_t lo = -e0, hi = sub_sat(last_tick, e1);
    h = lo > hi ? 0 : clamp64(h, lo, hi);
  }
  if (n > 0 && h != 0) {
    int64_t at = 0;
    int note = blocked(list, n, h, last_tick, &at);
    if (note >= 0) {
      bkn_log("stepscr: commit: tick %ld has note %d -- no note moves\n", long(at), note);
      h = 0;
    }
  }
  int64_t d = sub_sat(job.to, wl);

  for (int i = 0; i < n; i++) {
    spots_old[i] = {tick_of(got[i]), note_of(got[i])};
    spots_new[i] = {h ? clamp64(stepscr_add_sat(tick_of(got[i]), h), 0, last_tick) : tick_of(got[i]), note_of(got[i])};
  }
  int changes = 0;
  for (int i = 0; i < n; i++) {
    step_event e = changed(got[i], h, d, job.value_a, last_tick);
    if (memcmp(e.bytes, got[i].bytes, kEventRecord) == 0) continue;
    got[changes] = got[i];
    made[changes++] = e;
  }

  int moved = 0, points = 0;
  if (changes > 0 && host && list) {
    char text[64];
    alignas(8) unsigned char group[24];
    bool open = stepscr_undo_open(host,
                                  stepscr_undo_label(text, c, verb_of(h != 0, d != 0, job.value_a != 0), 0,
                                                     stepscr_gesture_cell(c, job)),
                                  group) == 1;
    int moves = 0;
    for (int i = 0; i < changes; i++)
      if (raw_tick(made[i]) != raw_tick(got[i])) {
        move_old[moves] = got[i];
        move_new[moves++] = made[i];
      }
    if (moves > 0) {
      if (stepscr_nudge_events(host, list, move_old, move_new, moves, "commit", &points) > 0) {
        moved = moves;
        w = stepscr_add_sat(w, h);
      } else {
        bkn_log("stepscr: commit: Nudge Events made no command (%d notes not moved)\n", moves);
        // the notes stay where they are but still take their length and velocity, as the
        // written length says
        for (int i = 0; i < changes; i++) memcpy(made[i].bytes + L::ev_tick, got[i].bytes + L::ev_tick, 8);
      }
    }
    for (int i = 0; i < changes && f.replace_event; i++) {
      if (raw_tick(made[i]) != raw_tick(got[i])) continue;
      if (memcmp(made[i].bytes, got[i].bytes, kEventRecord) == 0) continue;
      stock_cmd_ref r = f.replace_event(host, list, got[i].bytes, made[i].bytes);
      if (r.control && f.release_ref) f.release_ref(r.control);
    }
    if (open && f.group_end) f.group_end(group);
  }
  if (n > 0 && host && list) wl = stepscr_add_sat(wl, d);
  if (n > 0) {
    memcpy(held, moved ? spots_new : spots_old, sizeof(spot) * size_t(n));
    std::sort(held, held + n);
    held_count = n;
  }
  S.pv_commit[1].store(w);
  S.pv_commit[2].store(wl);

  bkn_log(
      "stepscr: commit row %d page %d mask %04x pads %04x steps %d..%d%s: %d notes, %d written (%d moved, %d points; "
      "start %+ld of %+ld len %+ld of %+ld vel %+d; written %+ld %+ld%s)\n",
      job.row, job.page, job.mask, uint32_t(job.rows), job.first, job.last, job.value_b ? " cell" : "", n, changes,
      moved, points, long(h), long(job.from), long(d), long(job.to), job.value_a, long(w), long(wl),
      job.flag ? ", last" : "");

  if (job.flag) S.pv_commit[3].store(1);
  stepscr_model_refresh(nullptr);
  end_preview(job);
  S.changes.fetch_add(1);
}
