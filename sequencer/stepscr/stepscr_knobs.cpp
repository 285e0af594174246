// The step screen's knob gestures: K1 moves notes in time, K2 changes their length, K3 their
// velocity and SHIFT+K3 their row or tune. Turns only change running totals that the model
// previews; jobs carrying the totals go out when the knobs rest, a button commits or a drop
// returns to what was posted. While the humanize panel is open the knobs set its values.
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/peek.h"
#include "core/settings.h"
#include "sequencer/faderstep.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/stepscr/stepscr_state.h"
#include "ui/knobval.h"
#include "ui/ktake.h"

namespace {

namespace L = stock_layout;
stepscr_state& S = stepscr_st;
stepscr_input_state& I = stepscr_in;
stepscr_render_inputs& R = stepscr_rin;
stepscr_gesture_copies& C = stepscr_gc;
stepscr_gestures& G = stepscr_g;

constexpr int kK1 = 16, kK2 = 17, kK3 = 18, kFader = 20, kEncoder = 100;
constexpr int kFaderZoom = 2;  // the FADER's mode on the step screen
// The fallback step when the model has none: 240 ticks, a sixteenth of the 3,840 that
// read_time_correct divides.
constexpr int64_t kDefaultStep = 240;
constexpr int kValueRange = 24, kSpreadValueRange = 16;
// kEager indexes the one humanize value that runs below zero. Index 4 has a takeover state too,
// but humanize_turn never picks it.
constexpr int kHumanizeKnobs = 6, kEager = 5;

// Takeover states, one per target (guarded by gesture_mutex).
enum { T_COARSE_NUDGE, T_FINE_NUDGE, T_COARSE_LEN, T_FINE_LEN, T_VEL, T_VIEW_STATES };
// Each state gets its own id on reset: 0 to 4 for the Pad View, 10 to 14 for the Track View, 100
// for the value gesture and 200 up for the panel.
ktake_state pv_take[T_VIEW_STATES], tv_take[T_VIEW_STATES], value_take, humanize_take[kHumanizeKnobs];
// False until the panel's first knob turn, which resets its takeover states once; they are then
// kept from one opening of the panel to the next.
bool humanize_bound;

// What a Pad View gesture keeps beside its record: the step length it began with, the columns its
// scope was read for.
int64_t pv_step = kDefaultStep;
uint32_t pv_scanned_cols;

// The model as the gesture code reads it (gesture_mutex held); too large for the parser's stack.
step_snapshot model;

const stepscr_env& E() { return stepscr_env_now(); }
bool verbose() { return S.verbose.load(std::memory_order_relaxed) != 0; }
int64_t now_ms() { return E().now_us ? E().now_us() / 1000 : 0; }

void copy_model() { (E().model_copy ? E().model_copy : stepscr_model_copy_current)(&model); }

// Rounds up by flooring the negated value: ceil_div(-5, 2) is -floor(5 / 2) = -2.
int64_t ceil_div(int64_t a, int64_t b) { return -stepscr_floor_div(-a, b); }
// Takes the divisor's sign, so ticks below zero still measure from the grid line before them:
// floor_mod(-10, 240) is 230.
int64_t floor_mod(int64_t a, int64_t b) { return a - b * stepscr_floor_div(a, b); }
int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// A job's step length: 0 while the zoom holds the grid.
int64_t job_step_ticks() { return S.zoom.load() ? 0 : stepscr_pv_step(); }

// The stock Time Correct through the Step Edit controller's quantiser: its step T (s when the
// divisions are out of range or unreadable) and whether it is on.
struct time_correct {
  int64_t t;
  int on;
};
// Every failed read leaves its default, so a caller gets the step `s` with Time Correct off rather
// than an error. The two reads are independent: the divisions can be good while the flag stays 0.
time_correct read_time_correct(int64_t s) {
  time_correct tc{s, 0};
  uintptr_t controller = context_stepedit_object ? context_stepedit_object() : 0;
  uintptr_t q = controller ? peek_ptr(controller + L::stepedit_quantiser) : 0;
  if (!q) return tc;
  float d = 0;
  // 16 divisions give 240 ticks and 96 give 40, so a step read here is at least 40 and can be
  // divided by. A NaN fails both comparisons and keeps `s`.
  if (peek_bytes(&d, q + L::quant_divisions, sizeof d) == 0 && d >= 1 && d <= 96) tc.t = std::llround(3840.0 / d);
  uintptr_t settings = peek_ptr(q + L::quant_settings);
  uint8_t flags = 0;
  if (settings && peek_bytes(&flags, settings + L::qsettings_flags, 1) == 0) tc.on = flags & 1;
  return tc;
}


// The cursor row inside the window, and with the window's first row: the row the screen shows,
// so a pad played just before the turn counts although the model does not know it yet.
int cursor_row() {
  int row = S.row_pick.load();
  if (row < 0) row = stepscr_pad_pick_row(model, S.pad_pick.load());
  if (row < 0) row = model.cursor_row;
  return row < 0 ? 0 : row;
}
// The row counted from the bank's first row, as selections count it. A row count outside 1 to 16
// is taken as 16. It reads `model`, so copy_model has to run first.
int current_row() {
  int rows = S.rows_shown.load(), window = S.window_pick.load();
  if (rows < 1 || rows > 16) rows = 16;
  if (window < 0) window = model.window;
  return stepscr_window_first(window < 0 ? 0 : window, rows) + cursor_row();
}

// Never returns 0: with the selection off or empty, the cursor's track stands in. Masking with 31
// keeps the shift within the 32-bit mask.
uint32_t track_scope() {
  uint32_t bit = 1u << (S.tv_cursor.load() & 31);
  uint32_t mask = I.tv_mask.load();
  return I.tv_sel.load() == 0 || mask == 0 ? bit : mask;
}

void changed() { S.changes.fetch_add(1); }

// ---- the Pad View gesture ----

// A model cell's step (the cell snapped to the model's grid).
int64_t cell_step(const step_snapshot& s, const step_cell& c) {
  int64_t step = s.step_ticks;
  if (step <= 0) return INT64_MIN;
  int64_t page_tick = step * s.page_start;
  // With a step of 240 and a page starting at step 16 (tick 3,840), a cell that snaps to tick
  // 4,320 is step 16 + 480 / 240 = 18.
  return s.page_start + stepscr_floor_div(step_snapped(s, page_tick + c.offset) - page_tick, step);
}

// A selection (kind 3) is matched by bank row and an inclusive step range, so it may reach beyond
// the page. The other kinds match one row of the window and a mask of the page's 16 columns.
bool in_pv_scope(const step_pv_gesture& g, const step_snapshot& s, const step_cell& c) {
  int64_t step = cell_step(s, c);
  if (g.kind == 3) {
    // the selection's rows count from the bank's first row
    int rows = s.rows >= 1 && s.rows <= 16 ? s.rows : 16;
    int row = c.row + stepscr_window_first(s.window < 0 ? 0 : s.window, rows);
    return c.row >= 0 && c.row < rows && (g.rows >> row & 1) && step >= g.first && step <= g.last;
  }
  // Step 18 on page 1 is column 2. The range test comes before the shift, which would be undefined
  // for a negative column.
  int64_t col = step - int64_t(g.page) * 16;
  return c.row == g.row && col >= 0 && col < 16 && (g.cols >> col & 1);
}

// The scope's first note sets the reference tick and K3's start, the longest note the length.
void scan_pv_scope(step_pv_gesture& g) {
  // The values that stand when no note is in scope: the cursor's tick, velocity 100 and, further
  // down, one step as the length. pv_step must be set before this runs.
  g.ref_tick = int64_t(S.cursor.load()) * pv_step;
  g.vel_knob = 100;
  g.len_ref = 0;
  g.found = 0;
  // Kept so that pad_view_knob can tell when the held pads have changed since their notes were
  // read.
  pv_scanned_cols = uint32_t(g.cols);
  bool first = true;
  if (model.valid && model.step_ticks > 0) {
    int n = int(clamp64(model.cell_count, 0, kCells));
    for (int i = 0; i < n; i++) {
      const step_cell& c = model.cells[i];
      if (!in_pv_scope(g, model, c)) continue;
      if (first) {
        first = false;
        g.ref_tick = model.step_ticks * model.page_start + c.offset;
        // A velocity that is not finite counts as 0, because rounding it to an integer has no
        // defined result. 0.5 becomes 64.
        float v = std::isfinite(c.velocity) ? c.velocity : 0;
        g.vel_knob = clamp64(std::lround(v * 127), 0, 127);
        if (c.length > 0) g.len_ref = c.length;
      } else if (c.length > g.len_ref) {
        g.len_ref = c.length;
      }
      // Only a note with a length above 0 counts as found. Without one the length falls back to a
      // step and pv_totals does not move the page or cursor.
      if (c.length > 0) g.found = 1;
    }
  }
  if (!g.found) g.len_ref = pv_step;
  // The knobs' values have just been set from other notes, so each takeover starts afresh.
  for (ktake_state& t : pv_take) ktake_reset(&t, int(&t - pv_take));
}

void publish_pv(const step_pv_gesture& g) {
  C.pv_page.store(g.page);
  C.pv_first.store(g.first);
  C.pv_last.store(g.last);
  C.pv_selection.store(g.kind == 3);
  C.pv_serial.store(g.serial);
  R.pvg_row.store(g.row);
  R.pvg_cols.store(int32_t(g.cols));
  R.pvg_rows.store(g.rows);
}

// Kind 1 is held zoom pads, 2 the cursor's step and 3 the selection. Fills the shared `model`, so
// the caller holds gesture_mutex. The scope is fixed here; later turns change only the amounts.
void start_pv(int kind, uint32_t cols) {
  step_pv_gesture& g = G.pv;
  copy_model();
  g.kind = kind;
  g.cols = cols;
  g.used = g.changed = g.vel_set = 0;
  // The jobs carry this number as their count, which ties the posts of one gesture together.
  g.serial++;
  g.row = cursor_row();
  g.page = kind == 2 ? S.cursor.load() / 16 : S.page.load();
  // Non-zero rows mark a selection later on: stepscr_pv_post picks the bank by them.
  g.rows = kind == 3 ? I.sel_rows.load() & 0xffff : 0;
  g.first = I.sel_first.load();
  g.last = I.sel_last.load();
  g.coarse_nudge = g.fine_nudge = g.coarse_len = g.fine_len = 0;
  g.nudge.store(0), g.len.store(0), g.vel.store(0);
  g.nudge_posted = g.len_posted = 0;
  g.vel_posted = 0;
  g.posted_any = 0;
  g.not_zoom = kind != 1;
  g.bank = S.bank_kept.load();
  // Kept so that pv_totals can put the cursor back when the nudge returns to the page it began on.
  g.start_cursor = S.cursor.load();
  // Has to come after copy_model and before scan_pv_scope, which uses the step for its fallbacks.
  pv_step = model.valid && model.step_ticks > 0 ? model.step_ticks : kDefaultStep;
  S.gesture_preview.store(1);
  scan_pv_scope(g);
  publish_pv(g);
}

// The nudge of `coarse` steps of T that lands the reference tick on a grid line with Time Correct.
int64_t coarse_ticks(int64_t coarse, int64_t ref, int64_t t, int on) {
  if (coarse == 0 || !on) return coarse * t;
  // A note off the grid has a line just before it, and the first step back must land there instead
  // of skipping it. With T 240 and a note at 250, +1 gives 240 * 2 - 250 = 230 (to 480) and -1
  // gives 240 * 1 - 250 = -10 (to 240).
  int64_t e = coarse < 1 && floor_mod(ref, t) != 0 ? 1 : 0;
  return t * (coarse + stepscr_floor_div(ref, t) + e) - ref;
}

// The grid the page and cursor follow: the Step Edit step when it divides s, else s.
int64_t follow_grid(int64_t s) {
  int64_t g = S.step_ticks_seen.load();
  return g > 0 && g <= s && s % g == 0 ? g : s;
}
// Half a grid step rounds up: 360 on a grid of 240 becomes 480.
int64_t round_to(int64_t tick, int64_t grid) { return grid * stepscr_floor_div(tick + grid / 2, grid); }

// Recomputes the totals from the knobs' values on each turn instead of adding to them, so turning
// a knob back to where it began leaves a total of exactly 0.
void pv_totals(step_pv_gesture& g, const time_correct& tc) {
  int64_t nudge = coarse_ticks(g.coarse_nudge, g.ref_tick, tc.t, tc.on) + g.fine_nudge;
  int64_t len = stepscr_snap_length(g.len_ref, g.coarse_len, tc.t, tc.on) + g.fine_len;
  g.nudge.store(nudge);
  g.len.store(len);
  g.vel.store(g.vel_set);
  // held zoom pads whose notes a value gesture tuned stay changed, so their release keeps them
  g.changed = (g.kind == 1 && g.changed) || nudge != 0 || len != 0 || g.vel_set != 0;
  // The page follows a moved cursor step or selection while the Pad View shows; held zoom pads
  // stay on their page.
  if ((g.kind == 2 || g.kind == 3) && g.found && S.view.load() == 0) {
    // With a step of 240, a note at 3,600 nudged by 240 reaches 3,840, which is step 16: page 1,
    // cursor 16.
    int64_t step = stepscr_floor_div(round_to(g.ref_tick + nudge, follow_grid(pv_step)), pv_step);
    int pages = S.pages.load(), steps = S.steps.load();
    int page = int(clamp64(stepscr_floor_div(step, 16), 0, pages > 0 ? pages - 1 : 0));
    // Back on the starting page the cursor returns to where the gesture found it, not to the
    // note's step.
    int cursor = page == g.page ? g.start_cursor : int(clamp64(step, 0, steps > 0 ? steps - 1 : 0));
    int old_page = S.page.load();
    if (page != old_page || cursor != S.cursor.load()) {
      S.follow_hold.store(1);
      S.page.store(page);
      S.cursor.store(cursor);
      if (verbose()) bkn_log("stepscr: nudge follow: page %d -> %d, cursor %d\n", old_page, page, cursor);
    }
  }
  changed();
}

// Ends a Pad View gesture: its last job unless nothing happened or its steps were erased.
void end_pv() {
  step_pv_gesture& g = G.pv;
  bool posted = false;
  // A gesture whose totals are back at 0 still needs its last job if an earlier one was posted,
  // since that one carried other totals. The post reads the record's scope, so it comes before the
  // kind and columns are cleared.
  if (!(!g.changed && !g.posted_any) && !g.used) posted = stepscr_pv_post(1) == 1;
  // Without a last job the preview is ended here; after a successful post it is left on.
  if (!posted) S.gesture_preview.store(0);
  g.kind = 0;
  g.cols = 0;
  changed();
}

// ---- the Track View gesture ----

void start_tv() {
  step_tv_gesture& g = G.tv;
  g.active = 1;
  g.serial++;
  // Cleared so that the first turn of K1, and separately of K2 or K3, reads the notes in scope.
  // The tick, length and velocity set below are placeholders until then.
  g.k1_ready = g.k23_ready = 0;
  g.mask = track_scope();
  g.from = S.tv_from.load();
  g.to = S.tv_to.load();
  g.start_scroll = S.tv_scroll.load();
  g.start_cursor = S.tv_cursor_tick.load();
  g.first_tick = 0;
  g.found = 0;
  g.len_ref = stepscr_tv_step();
  g.coarse_nudge = g.fine_nudge = g.coarse_len = g.fine_len = 0;
  g.vel_knob = 100;
  g.nudge.store(0), g.len.store(0), g.vel.store(0);
  g.nudge_posted = g.len_posted = 0;
  g.vel_posted = 0;
  g.posted_any = 0;
  C.tv_mask.store(g.mask);
  C.tv_from.store(g.from);
  C.tv_to.store(g.to);
  C.tv_serial.store(g.serial);
  C.tv_preview.store(1);
}

void tv_nudge_total(step_tv_gesture& g, const time_correct& tc) {
  g.nudge.store(coarse_ticks(g.coarse_nudge, g.first_tick, tc.t, tc.on) + g.fine_nudge);
}

// The window and cursor follow the first note.
void tv_follow(step_tv_gesture& g) {
  if (!g.found) return;
  // Windows count in units of 960 ticks, and `q` is how many of them 16 steps span: a step of 240
  // gives 4. Steps under 60 would give 0, so 1 is the least.
  int64_t s = stepscr_tv_step(), q = s / 60 > 0 ? s / 60 : 1, seq = S.seq_ticks.load();
  int64_t tick = stepscr_floor_div(round_to(g.first_tick + g.nudge.load(), follow_grid(s)), s) * s;
  // The last window that holds any of the sequence: 15,360 ticks with `q` 4 end in unit 15, so the
  // window starts at 12. The last step, below, starts at 15,120.
  int64_t last_window = seq > 0 ? stepscr_floor_div(stepscr_floor_div(seq - 1, 960), q) * q : 0;
  int64_t window = clamp64(stepscr_floor_div(stepscr_floor_div(tick, 960), q) * q, 0, last_window);
  int64_t last_step = seq > 0 ? stepscr_floor_div(seq - 1, s) * s : 0;
  // In the window the gesture began with, the cursor goes back to its old tick; elsewhere it sits
  // on the note's step.
  int64_t cursor = window == g.start_scroll ? g.start_cursor : clamp64(tick, 0, last_step);
  int old = S.tv_scroll.load();
  if (window != old || cursor != S.tv_cursor_tick.load()) {
    S.follow_hold.store(1);
    S.tv_scroll.store(int(window));
    S.tv_cursor_tick.store(cursor);
    if (verbose())
      bkn_log("stepscr: nudge follow: window %d -> %d (beats), cursor %ld\n", old, int(window), long(cursor));
  }
}

// ---- the value gesture ----

void start_value(bool track_view) {
  step_value_gesture& v = G.value;
  step_job& j = v.job;
  copy_model();
  // Clearing the job drops the last gesture's scope, which would otherwise mix with this one. The
  // job is filled once here; stepscr_value_end adds only the count and the amount.
  j = step_job{};
  j.type = JOB_VALUE;
  j.sel_bank = -1;
  if (track_view) {
    j.step_ticks = stepscr_tv_step();
    j.mask = track_scope();
    j.from = S.tv_from.load();
    j.to = S.tv_to.load();
    j.flag = 1;
  } else {
    j.step_ticks = job_step_ticks();
    step_pv_gesture& g = G.pv;
    // Held zoom pads come before a selection, and a selection before the cursor's step.
    if (g.kind == 1) {
      j.row = g.row;
      j.page = g.page;
      j.mask = g.cols;
      j.sel_bank = g.bank;
      g.changed = 1;  // the pads' release keeps their steps
    } else if (stepscr_sel_valid()) {
      j.rows = I.sel_rows.load() & 0xffff;
      j.first = I.sel_first.load();
      j.last = I.sel_last.load();
      j.sel_bank = I.sel_bank.load();
    } else {
      // The cursor's step is sent as a selection of one row and one step, in the bank's row
      // numbers.
      j.rows = int32_t(1u << (current_row() & 15));
      j.first = j.last = S.cursor.load();
      j.sel_bank = S.bank_kept.load();
    }
  }
  v.amount = v.amount_posted = 0;
  v.serial++;
  R.vg_committed.store(-1);
  R.vg_scroll.store(S.spread_scroll.load());
  R.vg_rows.store(j.rows);
  R.vg_first.store(j.first);
  R.vg_last.store(j.last);
  // Rows and zoom columns exclude each other: a job with rows publishes row -1 and no columns, one
  // without them its row and column mask.
  R.vg_zoom_row.store(j.rows ? -1 : j.row);
  R.vg_zoom_page.store(j.page);
  R.vg_zoom_cols.store(j.rows ? 0 : int32_t(j.mask));
  R.vg_serial.store(v.serial);
  R.vg_started.store(track_view ? -1 : v.serial);
  ktake_reset(&value_take, 100);
  v.pending = 1;
}

int value_turn(int raw) {
  bool track_view = S.view.load() == 1;
  bool pending;
  {
    // Looks under the lock but releases it before the commits below, which take gesture_mutex
    // themselves.
    std::lock_guard hold(G.gesture_mutex);
    pending = G.value.pending != 0;
  }
  // A new value gesture first closes the knob gesture, so that gesture's last job is posted ahead
  // of the value job. Held zoom pads are not closed by this.
  if (!pending) {
    if (track_view) {
      stepscr_sel_freeze(I.tv_sel);
      stepscr_tv_commit();
    } else {
      stepscr_sel_freeze(I.pv_sel);
      stepscr_pv_commit();
    }
  }
  {
    std::lock_guard hold(G.gesture_mutex);
    step_value_gesture& v = G.value;
    // Tested again because the lock was released since the first look.
    if (!v.pending) start_value(track_view);
    int range = !track_view && S.spread_on.load() ? kSpreadValueRange : kValueRange;
    stepscr_knob_turn(&value_take, 2, raw, &v.amount, -range, range);
    G.knob_raw[2] = raw;
    v.turn_ms = now_ms();
    R.vg_amount.store(v.amount);
    R.vg_active.store(1);
  }
  changed();
  return 1;
}

// ---- the humanize panel ----

int humanize_turn(int knob, int raw, int shift) {
  if (knob == kFaderKnob) return 1;
  // K1 sets value 0 and with SHIFT 3, K2 sets 1 and with SHIFT kEager, K3 sets 2 either way. The
  // FADER is swallowed above.
  int which = knob == 0 ? (shift ? 3 : 0) : knob == 1 ? (shift ? kEager : 1) : 2;
  int64_t lo = which == kEager ? -100 : 0;
  std::lock_guard hold(G.gesture_mutex);
  if (!humanize_bound) {
    for (int i = 0; i < kHumanizeKnobs; i++) ktake_reset(&humanize_take[i], 200 + i);
    humanize_bound = true;
  }
  ktake_state* t = &humanize_take[which];
  int64_t value = R.humanize_values[which].load();
  // The takeover gets the stored value as a fraction of its range before the turn: eager 0 is (0 +
  // 100) / 200 = 0.5.
  ktake_outside(t, float(value - lo) / float(100 - lo));
  if (stepscr_knob_turn(t, knob, raw, &value, lo, 100)) {
    ktake_wrote(t, float(value - lo) / float(100 - lo));
    R.humanize_values[which].store(int32_t(value));
    R.humanize_dirty.store(1);
    changed();
  }
  // Stored even when the value did not change, since stepscr_knob_turn reads it as the knob's last
  // position on the next turn.
  G.knob_raw[knob] = raw;
  return 1;
}

// ---- the views' knobs ----

int pad_view_knob(int knob, int raw, int shift) {
  if (S.humanize_open.load()) return humanize_turn(knob, raw, shift);
  if (knob == 2 && shift) return value_turn(raw);
  // Closes a pending value gesture before the lock below, because it takes gesture_mutex itself.
  stepscr_value_end(0);
  std::unique_lock hold(G.gesture_mutex);
  step_pv_gesture& g = G.pv;
  if (g.kind == 0) {
    copy_model();
    int cursor = S.cursor.load();
    // When the model was built for another page than the cursor's, its cells say nothing about the
    // cursor's step. This turn then only brings that page up, and no gesture starts. Cursor 20
    // needs a model whose page starts at 16.
    if (model.valid && model.page_start != cursor / 16 * 16) {
      S.page.store(cursor / 16);
      S.follow_hold.store(1);
      if (verbose()) bkn_log("stepscr: K%d shows the cursor %s %d first\n", knob + 1, "page", cursor / 16);
      G.knob_raw[knob] = raw;
      hold.unlock();
      changed();
      return 1;
    }
    if (stepscr_sel_valid()) {
      stepscr_sel_freeze(I.pv_sel);
      start_pv(3, 0);
    } else {
      start_pv(2, 1u << (cursor % 16));
    }
  } else if (g.kind == 1 && uint32_t(g.cols) != pv_scanned_cols && !g.changed && !g.posted_any) {
    // held zoom pads begin with no columns: their notes are read once a knob finds them
    copy_model();
    scan_pv_scope(g);
  }
  int64_t s = pv_step;
  time_correct tc = read_time_correct(s);
  int64_t t = tc.t;
  if (knob == 0 && !shift) {
    int first, last;
    if (g.kind == 3) {
      first = g.first, last = g.last;
    } else if (g.cols & 0xffff) {
      // The lowest and highest set columns. The test above keeps 0 out of both built-ins, whose
      // result is undefined for it.
      first = g.page * 16 + __builtin_ctz(g.cols & 0xffff);
      last = g.page * 16 + 31 - __builtin_clz(g.cols & 0xffff);
    } else {
      first = last = S.cursor.load();
    }
    int64_t page_tick = s * 16 * g.page, steps = S.steps.load();
    // Scope and page in lines of T from the page's start: `a` and `b` hold the scope's first and
    // last tick, `c` is the last line before the page or sequence ends. With s and T 240, 64 steps
    // and the cursor on step 20, `a` and `b` are 4, `c` is 15 and `w` is 8, which allows -8 to 11.
    int64_t a = stepscr_floor_div(s * first - page_tick, t), b = stepscr_floor_div(s * (last + 1) - 1 - page_tick, t);
    int64_t c = stepscr_floor_div(std::min(16 * s + page_tick, s * steps) - page_tick, t) - 1;
    // Held zoom pads get no reach beyond the page; the others get at least half a page each way
    // where the knob has room.
    int64_t w = g.kind == 1 ? 0 : stepscr_floor_div(16 * s, t) / 2;
    int64_t low, high;
    stepscr_nudge_bounds(a, b, c, w, -stepscr_floor_div(s * first, t), stepscr_floor_div(s * steps - s * (last + 1), t), &low, &high);
    stepscr_coarse_turn(&pv_take[T_COARSE_NUDGE], knob, raw, &g.coarse_nudge, low, high);
  } else if (knob == 0 || knob == kFaderKnob) {
    stepscr_knob_turn(&pv_take[T_FINE_NUDGE], knob, raw, &g.fine_nudge, -t, t);
  } else if (knob == 1 && !shift) {
    // Keeps the length between 1 tick and 16 steps, fine change included: 480 ticks with T 240
    // allow 1 step down, since 479 / 240 floors to 1.
    int64_t k = g.len_ref + g.fine_len;
    stepscr_knob_turn(&pv_take[T_COARSE_LEN], knob, raw, &g.coarse_len, -stepscr_floor_div(k - 1, t), stepscr_floor_div(16 * s - k, t));
  } else if (knob == 1) {
    // The fine change may shorten the coarse length to 1 tick at the least: 240 ticks allow -239,
    // not the full -240.
    int64_t k = 1 - g.len_ref - t * g.coarse_len;
    stepscr_knob_turn(&pv_take[T_FINE_LEN], knob, raw, &g.fine_len, std::max(k, -t), t);
  } else if (stepscr_knob_turn(&pv_take[T_VEL], knob, raw, &g.vel_knob, 0, 127)) {
    // The 1000 sets a velocity of 0 apart from no change, which is 0: 1000 means velocity 0 and
    // 1127 means 127.
    g.vel_set = int32_t(1000 + g.vel_knob);
  }
  G.knob_raw[knob] = raw;
  g.last_turn_ms = now_ms();
  pv_totals(g, tc);
  return 1;
}

int track_view_knob(int knob, int raw, int shift) {
  stepscr_sel_freeze(I.tv_sel);
  // Treated as shifted, the FADER takes the fine nudge branch below.
  if (knob == kFaderKnob) shift = 1;
  if (knob == 2 && shift) return value_turn(raw);
  stepscr_value_end(0);
  std::unique_lock hold(G.gesture_mutex);
  step_tv_gesture& g = G.tv;
  int64_t s = stepscr_tv_step();
  if (!g.active) {
    copy_model();
    int64_t q = s / 60 > 0 ? s / 60 : 1;
    int window = int(stepscr_floor_div(S.tv_cursor_tick.load(), 960) / q * q);
    // As in the Pad View, a turn that finds the model on another window only shows the cursor's
    // window.
    if (model.valid && model.page_start != window) {
      S.tv_scroll.store(window);
      S.follow_hold.store(1);
      if (verbose()) bkn_log("stepscr: K%d shows the cursor %s %d first\n", knob + 1, "window", window);
      G.knob_raw[knob] = raw;
      hold.unlock();
      changed();
      return 1;
    }
    start_tv();
  }
  bool nudging = knob == 0 || knob == kFaderKnob;
  int& ready = nudging ? g.k1_ready : g.k23_ready;
  // Read on the first turn of each knob group rather than at the start, so K2 and K3 pick up the
  // notes as the model has them then, for instance after a nudge.
  if (!ready) {
    copy_model();
    int64_t first = 0, vel = 100, len = 0;
    int found = stepscr_tv_scope(model, g, &first, &vel, &len);
    if (nudging) {
      g.first_tick = first;
      g.found = found > 0;
      ktake_reset(&tv_take[T_COARSE_NUDGE], 10);
      ktake_reset(&tv_take[T_FINE_NUDGE], 11);
    } else {
      g.len_ref = found > 0 && len > 0 ? len : s;
      g.vel_knob = found > 0 ? vel : 100;
      ktake_reset(&tv_take[T_COARSE_LEN], 12);
      ktake_reset(&tv_take[T_FINE_LEN], 13);
      ktake_reset(&tv_take[T_VEL], 14);
    }
    ready = 1;
  }
  time_correct tc = read_time_correct(s);
  int64_t t = tc.t;
  if (knob == 0 && !shift) {
    int64_t start = int64_t(g.start_scroll) * 960, seq = S.seq_ticks.load();
    int64_t a = stepscr_floor_div(g.from - start, t), b = stepscr_floor_div(g.to - 1 - start, t);
    int64_t c = stepscr_floor_div(std::min(16 * s + start, seq) - start, t) - 1;
    int64_t low, high;
    stepscr_nudge_bounds(a, b, c, stepscr_floor_div(16 * s, t) / 2, -stepscr_floor_div(g.from, t), stepscr_floor_div(seq - g.to, t), &low,
                         &high);
    stepscr_coarse_turn(&tv_take[T_COARSE_NUDGE], 0, raw, &g.coarse_nudge, low, high);
    // The total is stored before tv_follow, which reads it back to place the window.
    tv_nudge_total(g, tc);
    tv_follow(g);
  } else if (nudging) {
    stepscr_knob_turn(&tv_take[T_FINE_NUDGE], knob, raw, &g.fine_nudge, -t, t);
    tv_nudge_total(g, tc);
    tv_follow(g);
  } else if (knob == 1) {
    if (!shift) {
      int64_t k = g.len_ref + g.fine_len;
      stepscr_knob_turn(&tv_take[T_COARSE_LEN], knob, raw, &g.coarse_len, -stepscr_floor_div(k - 1, t),
                        stepscr_floor_div(16 * s - k, t));
    } else {
      int64_t k = 1 - g.len_ref - t * g.coarse_len;
      stepscr_knob_turn(&tv_take[T_FINE_LEN], knob, raw, &g.fine_len, std::max(k, -t), t);
    }
    g.len.store(stepscr_snap_length(g.len_ref, g.coarse_len, t, tc.on) + g.fine_len);
  } else if (stepscr_knob_turn(&tv_take[T_VEL], knob, raw, &g.vel_knob, 0, 127)) {
    g.vel.store(int32_t(1000 + g.vel_knob));
  }
  G.knob_raw[knob] = raw;
  g.last_turn_ms = now_ms();
  hold.unlock();
  changed();
  return 1;
}

// The Track View totals back to what was posted; a gesture that posted ends there.
void tv_end(bool drop) {
  step_tv_gesture& g = G.tv;
  if (drop) {
    g.nudge.store(g.nudge_posted);
    g.len.store(g.len_posted);
    g.vel.store(g.vel_posted);
  }
  // Posted while the gesture is still active, as stepscr_tv_post returns at once for an inactive
  // one. After a drop the totals match the posted ones, so a job goes out only if one went before.
  stepscr_tv_post(1);
  g.active = 0;
  g.k1_ready = g.k23_ready = 0;
}

}  // namespace

// ---- the takeover arithmetic ----

int stepscr_knob_turn(ktake_state* state, int knob, int raw, int64_t* value, int64_t low, int64_t high) {
  // Returns 1 only when the value changed. It leaves G.knob_raw alone; the callers store the new
  // position afterwards.
  int64_t old = *value;
  // A value already outside the limits widens them, so the turn starts from where it is instead of
  // jumping to the nearest limit.
  low = std::min(low, old);
  high = std::max(high, old);
  if (low >= high || knob < 0 || knob > kFaderKnob) return 0;
  int last = G.knob_raw[knob];
  state->last_knob = last < 0 ? -1.0f : float(last) / 127;
  int label = knob == kFaderKnob ? 0 : knob;  // the FADER counts as K1
  I.knob_states[label] = state;
  knobval_turned(label);
  int (*mode_of)() = knob == kFaderKnob ? E().fader_takeover : E().knob_takeover;
  int mode = mode_of ? mode_of() : -1;
  int64_t span = high - low;
  int steps = span < INT_MAX ? int(span + 1) : INT_MAX;
  float out = 0;
  if (!ktake_apply(state, mode, steps, &out, float(raw) / 127, float(double(old - low) / double(span)))) return 0;
  // Turns the takeover's fraction back into a value: 0.75 of -100 to 100 is -100 + 150 = 50.
  int64_t now = low + std::llround(double(out) * double(span));
  if (verbose())
    bkn_log("stepscr: K%d %d take %d mode %d: %ld -> %ld in [%ld, %ld] (rec quantize %d)\n", knob + 1, raw,
            state->caught, mode, long(old), long(now), long(low), long(high), read_time_correct(kDefaultStep).on);
  if (now == old) return 0;
  *value = now;
  return 1;
}

int stepscr_coarse_turn(ktake_state* state, int knob, int raw, int64_t* value, int64_t low, int64_t high) {
  // A knob has 128 positions, so the unit doubles until the range spans fewer than 128 of them: 0
  // to 1,000 is turned in units of 8.
  int64_t g = 1;
  while (g < (int64_t(1) << 62) && (high - low) / g >= 128) g *= 2;
  int64_t units = stepscr_floor_div(*value, g);
  // Rounding the limits inward keeps each multiple of the unit inside them. The value is rewritten
  // only when the turn changed it, so an odd amount survives a turn that does nothing.
  if (!stepscr_knob_turn(state, knob, raw, &units, ceil_div(low, g), stepscr_floor_div(high, g))) return 0;
  *value = g * units;
  return 1;
}

void stepscr_nudge_bounds(int64_t a, int64_t b, int64_t c, int64_t w, int64_t lower, int64_t upper, int64_t* low,
                          int64_t* high) {
  int64_t lo, hi;
  // A scope inside the page may go from the first line to the last. One that reaches over an edge
  // gets a page's width each way instead.
  if (a >= 0 && c >= b)
    lo = -a, hi = c - b;
  else
    lo = -(c + 1), hi = c + 1;
  // A range of at most 127 keeps one line per knob position; what is left goes to the lower side
  // first, then to the upper.
  int64_t spare = 127 - (hi - lo);
  if (lo > -w && spare > 0) {
    int64_t d = std::min(w + lo, spare);
    lo -= d;
    spare -= d;
  }
  if (hi < w && spare > 0) hi += std::min(w - hi, spare);
  *low = std::max(lo, lower);
  *high = std::min(hi, upper);
}

int64_t stepscr_snap_length(int64_t len_ref, int64_t steps, int64_t t, int time_correct) {
  if (steps == 0) return 0;
  if (!time_correct || t <= 0) return steps * t;
  // Returns a change, not a length. As with the nudge, the first step down from an off-grid length
  // stops at the line below: 300 ticks with T 240 give +180 for one step up and -60 for one down.
  int64_t e = steps <= 0 && floor_mod(len_ref, t) != 0 ? 1 : 0;
  int64_t target = t * (steps + stepscr_floor_div(len_ref, t) + e);
  // Steps below one T stop at T, and a note already shorter is left as it is: 300 becomes 240,
  // while 100 gets a change of 0 and is not lengthened.
  return target < t ? std::min<int64_t>(t - len_ref, 0) : target - len_ref;
}

int stepscr_tv_scope(const step_snapshot& s, const step_tv_gesture& g, int64_t* first_tick, int64_t* vel_knob,
                     int64_t* len_ref) {
  // The outputs are written only when a note is taken, so callers rely on the count returned or on
  // their own starting values.
  if (!s.valid || s.track_count <= 0) return 0;
  bool picked = s.tv_nudge[0] == g.serial && s.tv_nudge[4] != 0;  // built for this gesture
  int64_t window = int64_t(s.page_start) * 960;
  int n = int(clamp64(s.cell_count, 0, kCells)), taken = 0;
  for (int i = 0; i < n; i++) {
    const step_cell& c = s.cells[i];
    int64_t tick = window + c.offset;
    if (picked) {
      if (!c.marked) continue;
    } else {
      // Without marks the scope is matched on the snapped tick in the half-open range [from, to),
      // while the first note is then chosen by its real tick.
      int track = s.first_row + c.row;
      int64_t snapped = step_snapped(s, tick);
      if (track < 0 || track > 31 || !(g.mask >> track & 1) || snapped < g.from || snapped >= g.to) continue;
    }
    // The velocity belongs to the earliest note, whatever the cell order; the length is the
    // longest of the scope.
    if (taken == 0 || tick < *first_tick) {
      *first_tick = tick;
      float v = std::isfinite(c.velocity) ? c.velocity : 0;
      *vel_knob = clamp64(std::lround(v * 127), 0, 127);
    }
    if (taken == 0 || c.length > *len_ref) *len_ref = c.length;
    taken++;
  }
  return taken;
}

// ---- the input ----

int stepscr_cc(int control, int value, int shift) {
  // Returns 0 for a control that the step screen leaves alone and 1 for one it used up.
  if (!S.screen_on.load() && !S.repeat_over.load()) return 0;
  int raw = value < 0 ? 0 : value > 127 ? 127 : value;
  int knob;
  if (control >= kK1 && control <= kK3) {
    knob = control - kK1;
    if (verbose()) bkn_log("stepscr: K%d %d view %d\n", knob + 1, raw, S.view.load());
  } else if (control == kEncoder) {
    return stepscr_encoder(raw, shift);
  } else if (control == kFader) {
    int follow = faderstep_follow ? faderstep_follow() : 0;
    int on = faderstep_fader_on ? faderstep_fader_on() : 1;
    if (verbose()) bkn_log("stepscr: FADER %d view %d follow %d on %d\n", raw, S.view.load(), follow, on);
    // A following FADER is passed on with 0, but one switched off is swallowed with 1 so that it
    // does nothing.
    if (follow) return 0;
    if (!on) return 1;
    if (settings_fader_mode() == kFaderZoom) return stepscr_fader_zoom(raw, shift);
    knob = kFaderKnob;
  } else {
    return 0;
  }
  return S.view.load() == 1 ? track_view_knob(knob, raw, shift != 0) : pad_view_knob(knob, raw, shift != 0);
}

// ---- posts and ends ----

void stepscr_pv_gesture_start(int kind, uint32_t cols) { start_pv(kind, cols); }

// The job carries the gesture's totals so far, not the change since the last post. The posted
// copies are updated only on success, so a refused job leaves them at what really went out.
int stepscr_pv_post(int final) {
  step_pv_gesture& g = G.pv;
  step_job j{};
  j.type = JOB_GESTURE;
  j.row = g.row;
  j.page = g.page;
  j.mask = g.cols;
  j.count = g.serial;
  j.from = g.nudge.load();
  j.to = g.len.load();
  j.value_a = g.vel.load();
  j.value_b = g.not_zoom;
  j.flag = final;
  j.rows = g.rows;
  j.first = g.first;
  j.last = g.last;
  j.sel_bank = g.rows ? I.sel_bank.load() : g.bank;
  j.step_ticks = job_step_ticks();
  if (!stepscr_job_post(j)) return 0;
  g.nudge_posted = j.from;
  g.len_posted = j.to;
  g.vel_posted = j.value_a;
  g.posted_any = 1;
  return 1;
}

void stepscr_tv_post(int final) {
  step_tv_gesture& g = G.tv;
  if (!g.active) return;
  int64_t nudge = g.nudge.load(), len = g.len.load();
  int32_t vel = g.vel.load();
  bool same = len == g.len_posted && vel == g.vel_posted;
  if (same && nudge == g.nudge_posted && !g.posted_any) return;
  g.posted_any = 1;
  step_job j{};
  j.mask = g.mask;
  j.count = g.serial;
  j.from = g.from;
  j.to = g.to;
  // Nudge and edit are separate jobs. If both are due the nudge goes first without the final flag
  // and the edit carries it. With nothing new at the end, a nudge job with the old total still
  // goes out to close the gesture.
  if (nudge != g.nudge_posted || (same && final)) {
    step_job n = j;
    n.type = JOB_NUDGE_TRACKS;
    n.amount = nudge;
    n.flag = same && final;
    if (stepscr_job_post(n)) g.nudge_posted = nudge;
  }
  if (!same) {
    step_job e = j;
    e.type = JOB_EDIT_TRACKS;
    e.flag = final;
    e.amount = len;
    e.value_a = vel;
    if (stepscr_job_post(e)) {
      g.len_posted = len;
      g.vel_posted = vel;
    }
  }
}

// A drop posts nothing and withdraws the published serials; otherwise the job goes out only if the
// amount differs from the one posted, so 0 makes no job. Takes gesture_mutex, so callers must not
// hold it.
void stepscr_value_end(int drop) {
  std::lock_guard hold(G.gesture_mutex);
  step_value_gesture& v = G.value;
  if (v.pending) {
    if (drop) {
      R.vg_committed.store(-1);
      R.vg_started.store(-1);
    } else {
      if (v.amount != v.amount_posted) {
        step_job j = v.job;
        j.count = v.serial;
        j.value = int32_t(v.amount);
        if (stepscr_job_post(j)) v.amount_posted = v.amount;
      }
      R.vg_committed.store(v.serial);
    }
    changed();
  }
  v.pending = 0;
  R.vg_active.store(0);
}

void stepscr_pv_commit() {
  stepscr_value_end(0);
  std::lock_guard hold(G.gesture_mutex);
  // Held zoom pads (kind 1) are left running; stepscr_zoom_gesture_end closes them.
  if (G.pv.kind == 2 || G.pv.kind == 3) end_pv();
}

void stepscr_gesture_drop_pv() {
  stepscr_value_end(1);
  std::lock_guard hold(G.gesture_mutex);
  step_pv_gesture& g = G.pv;
  if (g.kind != 2 && g.kind != 3) return;
  g.nudge.store(g.nudge_posted);
  g.len.store(g.len_posted);
  g.vel.store(g.vel_posted);
  g.changed = 0;
  // Posts the old totals again as final, but only when an earlier job went out; otherwise clearing
  // the preview is enough.
  bool posted = g.posted_any && !g.used && stepscr_pv_post(1) == 1;
  if (!posted) S.gesture_preview.store(0);
  g.kind = 0;
  g.cols = 0;
  changed();
}

// Takes no lock itself, although it changes the record that the other ends change under
// gesture_mutex, so the caller has to hold it.
void stepscr_zoom_gesture_end() {
  if (G.pv.kind != 0) {
    end_pv();
    return;
  }
  S.gesture_preview.store(0);
  G.pv.cols = 0;
  changed();
}

void stepscr_tv_commit() {
  stepscr_value_end(0);
  std::lock_guard hold(G.gesture_mutex);
  tv_end(false);
}

void stepscr_gesture_drop_tv() {
  stepscr_value_end(1);
  std::lock_guard hold(G.gesture_mutex);
  tv_end(true);
}
