// The step screen's FADER in Zoom mode (rows, step lengths or the zoom's grid) and the encoder
// (the cursor, the cursor row and the Track View cursor track), with the navigation the buttons
// and pads share: the Track View cursor, row picks, spread scrolling, the pad bank switch and a
// range selection while it is drawn.
#include <climits>
#include <mutex>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/peek.h"
#include "core/settings.h"
#include "sequencer/faderstep.h"
#include "sequencer/recq.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/stepscr/stepscr_state.h"
#include "sequencer/stepscr/stepscr_stock.h"
#include "ui/knobval.h"
#include "ui/ktake.h"

namespace {

namespace L = stock_layout;
// The handlers below share state through these references. Fields read with load and written with
// store are atomics, so two loads of one field may differ; a value needed twice is kept in a
// local.
stepscr_state& S = stepscr_st;
stepscr_input_state& I = stepscr_in;
stepscr_render_inputs& R = stepscr_rin;
stepscr_button_state& B = stepscr_btn;
stepscr_gestures& G = stepscr_g;

constexpr int kSteps = 8;
// How long a grid position chosen on the FADER outranks the one read from the view model. The grid
// changes through a posted job, so the model can still show the old one when the next FADER value
// arrives.
constexpr int kGridMemoryMs = 1000;
constexpr int kGridMax = 11;
constexpr int kBanks = 8;
constexpr int64_t kQuarter = 960;
// The encoder sends relative values, and 127 is -1 in seven bits. The handlers ignore other
// values.
constexpr int kForward = 1, kBack = 127;
constexpr int kFaderTargetIds = 300;  // the FADER's takeover ids, one per list
constexpr const char* kSixteenths[kSteps] = {"1/4", "1/2", "1", "2", "4", "8", "16", "32"};

// The FADER's takeovers, one per list it moves (guarded by gesture_mutex).
enum { F_PV_STEP, F_TV_STEP, F_GRID, F_PV_ROWS, F_TV_ROWS, F_LISTS };
// Each list has its own takeover state, so the position reached in one list is not carried into
// another when SHIFT, the view or the zoom changes what the FADER moves.
ktake_state fader_take[F_LISTS];
kphys_state fader_phys[F_LISTS];
bool fader_bound;

const stepscr_env& E() { return stepscr_env_now(); }
bool verbose() { return S.verbose.load(std::memory_order_relaxed) != 0; }
int64_t clock_ms() { return E().now_us ? E().now_us() / 1000 : 0; }
// Called after the stores it announces, so that whoever sees the new count finds the new values.
void changed() { S.changes.fetch_add(1); }
int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Runs once, on the first FADER value, and gives the takeovers ids 300 to 304. The plain bool
// suffices because the callers here hold gesture_mutex.
void bind_fader() {
  if (fader_bound) return;
  for (int i = 0; i < F_LISTS; i++) {
    ktake_reset(&fader_take[i], kFaderTargetIds + i);
    fader_phys[i].knob = kFaderKnob;
  }
  fader_bound = true;
}

// A count outside 1..16 becomes 16, so callers can divide by the result.
int rows_now() {
  int rows = S.rows_shown.load();
  return rows >= 1 && rows <= 16 ? rows : 16;
}
// A negative pick means none was made and the model's window counts; if that is negative too,
// window 0 is used.
int window_now(const step_model_view& m) {
  int w = S.window_pick.load();
  if (w < 0) w = m.window;
  return w < 0 ? 0 : w;
}

// The Track View cursor tick and anchor on multiples of the new step, the window on the cursor.
void tv_step_changed() {
  // q is the page length in quarters: 16 steps of l ticks over 960 is l / 60, at least 1. With l =
  // 240 a page is 4 quarters, so a cursor at tick 5000 snaps to 4800, lies in quarter 5 and puts
  // the scroll on quarter 4.
  int64_t l = stepscr_tv_step(), q = l / 60 > 0 ? l / 60 : 1;
  S.tv_cursor_tick.store(stepscr_floor_div(S.tv_cursor_tick.load(), l) * l);
  I.tv_anchor_tick.store(stepscr_floor_div(I.tv_anchor_tick.load(), l) * l);
  S.tv_scroll.store(int32_t(stepscr_floor_div(S.tv_cursor_tick.load(), kQuarter) / q * q));
  stepscr_tv_range();
}

// ---- the FADER ----

void fader_rows(int raw) {
  int n = settings_zoom_n();
  if (n < 2) return;
  const bool track_view = S.view.load() == 1;
  if (!track_view && I.zoom_pads_held.load()) return;
  at<int32_t>& rows = track_view ? S.tv_rows : S.rows_shown;
  // A row count that is not in the settings list starts from the list's last entry.
  int old = rows.load(), index = n - 1;
  for (int i = 0; i < n; i++)
    if (settings_zoom_rows(i) == old) index = i;
  int now;
  {
    // The lock covers the takeover alone and is released before the model is read and the spread
    // code is called.
    std::lock_guard hold(G.gesture_mutex);
    int k = track_view ? F_TV_ROWS : F_PV_ROWS;
    if (!stepscr_fader_list(&fader_take[k], &fader_phys[k], raw, &index, n)) return;
    now = settings_zoom_rows(index);
  }
  if (now == old) return;
  if (verbose()) bkn_log("stepscr: FADER %d zoom %s rows %d -> %d\n", raw, track_view ? "TV" : "PV", old, now);
  if (track_view) {
    S.tv_rows.store(now);
    settings_set_tv_rows(now);
    changed();
    return;
  }
  step_model_view m;
  stepscr_model_view(&m);
  // The cursor's place must be worked out before rows_shown changes, since the window's first row
  // depends on the row count. absolute stays -1 when no row was picked, and the window pick is
  // then left as it is.
  const int pick = S.row_pick.load();
  const int absolute = pick >= 0 ? stepscr_window_first(window_now(m), rows_now()) + pick : -1;
  const int cursor_row = pick >= 0 ? pick : m.cursor_row < 0 ? 0 : m.cursor_row;
  const int value = S.spread_scroll.load() + stepscr_window_first(window_now(m), rows_now()) + cursor_row;
  S.rows_shown.store(now);
  // stepscr_spread_show reads the row count itself, so it has to run after the store above. It
  // scrolls just far enough to keep the same value under the cursor.
  if (S.spread_on.load()) {
    stepscr_spread_show(value);
  } else if (absolute >= 0) {
    // The window that holds the picked row at the new count: row 6 with 4 rows a window lies in
    // window 6 / 4 = 1. The pick is then stored relative to that window's first row.
    int window = absolute / now;
    S.window_pick.store(window);
    S.row_pick.store(absolute - stepscr_window_first(window, now));
  }
  settings_set_pv_rows(now);
  changed();
}

// The FADER over the eight step lengths, longest at the bottom: the new index, or -1.
int fader_step_index(int k, at<int32_t>& index, int raw, const char* view) {
  // Index and FADER position run in opposite directions: index 7, the longest step, is position 0,
  // and index 2 is position 5. The result is turned back the same way.
  std::lock_guard hold(G.gesture_mutex);
  int old = kSteps - 1 - index.load(), position = old;
  if (!stepscr_fader_list(&fader_take[k], &fader_phys[k], raw, &position, kSteps)) return -1;
  if (verbose())
    bkn_log("stepscr: bars %s K%d %ld -> %ld (%s)\n", view, 4, long(old), long(position),
            kSixteenths[kSteps - 1 - position]);
  return kSteps - 1 - position;
}

void fader_pv_step(int raw) {
  // Read before the index changes, because the cursor is rescaled from the old length further
  // down.
  int64_t old_len = stepscr_pv_step();
  int index = fader_step_index(F_PV_STEP, S.pv_step_index, raw, "PV");
  if (index < 0) return;
  // the gesture goes out with the step length it was made on
  stepscr_pv_commit();
  S.pv_step_index.store(index);
  int64_t len = stepscr_pv_step();
  if (len != old_len) {
    // Keeps the cursor at the same tick, rounded down to a new step: step 10 at 240 ticks is tick
    // 2400, which is step 5 at 480. The selection counts in steps of the old length, so it is
    // dropped.
    int cursor = int(old_len * S.cursor.load() / len);
    S.cursor.store(cursor);
    S.page.store(cursor / 16);
    I.pv_sel.store(0);
  }
  changed();
}

void fader_grid(int raw) {
  int list[kGridMax];
  int n = recq_step_list(list);
  if (n < 2 || n > kGridMax) return;
  step_model_view m;
  stepscr_model_view(&m);
  // Finds the current grid in the list. A grid that is not listed gives -1, and without a recent
  // FADER choice to stand in for it the FADER then does nothing.
  int position = stepscr_grid_position(m.tc_ticks, list, n);
  int kept = B.grid_fader_index.load();
  if (kept >= 0 && kept < n && clock_ms() - B.grid_fader_ms.load() < kGridMemoryMs) position = kept;
  if (position < 0) return;
  int old = position;
  {
    std::lock_guard hold(G.gesture_mutex);
    if (!stepscr_fader_list(&fader_take[F_GRID], &fader_phys[F_GRID], raw, &position, n)) return;
  }
  int chosen = list[position];
  if (verbose())
    bkn_log("stepscr: grid FADER %ld -> %ld (%d per bar)\n", long(old), long(position), stepscr_tc_division(chosen));
  // A pending knob gesture goes out first, before the job that changes the grid under it is
  // posted.
  stepscr_pv_commit();
  B.grid_fader_index.store(position);
  B.grid_fader_ms.store(clock_ms());
  step_job j{};
  j.type = JOB_GRID;
  j.flag = chosen;
  stepscr_job_post(j);
  // Stored at once, without waiting for the job to run.
  S.grid.store(chosen);
  I.pv_sel.store(0);
  changed();
}

void fader_tv_step(int raw) {
  // Comes before the takeover, so the selection is frozen even when the FADER value moves nothing.
  // The commit then precedes the new index, and tv_step_changed follows it because it reads the
  // new step length.
  stepscr_sel_freeze(I.tv_sel);
  int index = fader_step_index(F_TV_STEP, S.tv_step_index, raw, "TV");
  if (index < 0) return;
  stepscr_tv_commit();
  S.tv_step_index.store(index);
  tv_step_changed();
  changed();
}

// ---- the encoder ----

// Each returns 1 when something moved.
int encoder_track_view(int value, int shift) {
  // Stands before the value check, so an ignored encoder value also sends out a pending gesture.
  stepscr_tv_commit();
  if (value != kForward && value != kBack) return 0;
  int d = value == kForward ? 1 : -1;
  if (shift) {
    // With track 1 at the bottom the direction is flipped. The cursor stops at the first and last
    // track instead of wrapping.
    if (settings_tv_bottom()) d = -d;
    int count = S.track_count.load();
    int track = count < 2 ? 0 : int(clamp64(S.tv_cursor.load() + d, 0, count - 1));
    S.tv_cursor.store(track);
    S.cursor_moves.fetch_add(1);
    stepscr_tv_range();
    int idle = 0;
    // One select job is pending at a time. Further turns just move tv_cursor and raise
    // cursor_moves, and the job carries no track number of its own.
    if (S.track_select_pending.compare_exchange_strong(idle, 1)) {
      step_job j{};
      j.type = JOB_SELECT_TRACK;
      if (!stepscr_job_post(j)) {
        // A failed post clears the flag so the next turn can try again, and counts the moves so
        // far as applied so that none stays outstanding.
        S.track_select_pending.store(0);
        S.cursor_moves_applied.store(S.cursor_moves.load());
      }
    }
  } else {
    stepscr_tv_cursor_move(d);
  }
  return 1;
}

int encoder_pad_view(int value, int shift) {
  if (value != kForward && value != kBack) return 0;
  if (I.zoom_pads_held.load()) return 0;
  stepscr_pv_commit();
  int d = value == kForward ? 1 : -1;
  step_model_view m;
  stepscr_model_view(&m);
  if (shift && S.spread_on.load()) {
    // without the view model's spread mode the rows are not known to be spread rows yet
    if (m.spread_mode == 0) return 0;
    // tune rows count downwards on the screen, as slice rows do with 1 Bottom
    if (m.spread_mode == 2 || settings_pv_bottom()) d = -d;
    // The row to move from: the picked one, else the model's cursor row, else row 0. Adding the
    // scroll and the window's first row turns it into a value, which is kept within
    // spread_lo..spread_hi without wrapping.
    int row = S.row_pick.load();
    if (row < 0) row = m.cursor_row < 0 ? 0 : m.cursor_row;
    int now = S.spread_scroll.load() + stepscr_window_first(window_now(m), rows_now()) + row + d;
    stepscr_spread_show(int(clamp64(now, m.spread_lo, m.spread_hi)));
  } else if (shift) {
    if (settings_pv_bottom()) d = -d;
    int row = stepscr_current_row() + d;
    // Leaving the 16 rows also switches the bank if the setting allows it: up from row 15 gives
    // 16, so the bank goes forward and the pick wraps to row 0. While a range is being drawn the
    // bank stays, since the range belongs to one bank.
    if ((row < 0 || row > 15) && settings_pv_allbanks() && I.pv_sel.load() != 1) stepscr_bank_scroll(d);
    stepscr_row_pick((row + 16) % 16);
  } else {
    S.follow_hold.store(1);
    int steps = S.steps.load();
    int cursor = int(clamp64(S.cursor.load() + d, 0, steps > 0 ? steps - 1 : 0));
    S.cursor.store(cursor);
    S.page.store(cursor / 16);
  }
  // A range being drawn ends at the cursor, so it is recalculated after every kind of move above.
  stepscr_range_update();
  return 1;
}

void apply_bank(void*) {
  uintptr_t controls = context_padbank_object ? context_padbank_object() : 0;
  uintptr_t bank_object = controls ? peek_ptr(controls + L::padbank_bank) : 0;
  const stepscr_fns& f = stepscr_fn();
  int bank = B.bank_pending.load();
  // A newer request can replace bank_pending while the bank is being set. If 3 was applied and 4
  // stored meanwhile, the exchange fails, loads 4 into bank and the loop applies it too. Without a
  // bank object the request is just cleared.
  while (bank >= 0) {
    if (bank_object && f.set_pad_bank) f.set_pad_bank(bank_object, bank);
    if (B.bank_pending.compare_exchange_strong(bank, -1)) break;
  }
}

}  // namespace

// Returns 1 with *index updated, or 0 with *index untouched when the takeover gives no position.
// The raw FADER value is recorded in both cases. Callers here hold gesture_mutex around it.
int stepscr_fader_list(ktake_state* state, kphys_state* phys, int raw, int* index, int count) {
  if (count < 2) return 0;
  bind_fader();
  kphys_cc(phys, kFaderKnob);
  I.knob_states[0] = state;
  knobval_turned(0);
  int mode = E().fader_takeover ? E().fader_takeover() : -1;
  int now = ktake_index(state, mode, phys, raw, *index, count);
  G.knob_raw[kFaderKnob] = raw;
  if (now < 0) return 0;
  *index = now;
  return 1;
}

// Looks the tick length up in kTcStepTicks and returns where that grid value sits in the list. A
// length of zero or less counts as kStockGridFallback, and one the table lacks gives -1.
int stepscr_grid_position(int64_t stock_ticks, const int* list, int count) {
  const int64_t grid = stock_ticks > 0 ? stock_ticks : kStockGridFallback;
  for (int v = 0; v <= kTcLastValue; v++)
    if (kTcStepTicks[v] == grid) return recq_pos(list, count, v);
  return -1;
}

int stepscr_fader_zoom(int raw, int shift) {
  // The setting says which direction the plain FADER zooms, and SHIFT selects the other one.
  const bool horizontal = settings_fader_zoom_bars() ? !shift : shift;
  const bool track_view = S.view.load() == 1;
  if (!horizontal)
    fader_rows(raw);
  else if (track_view)
    fader_tv_step(raw);
  else if (S.zoom.load())
    fader_grid(raw);
  else
    fader_pv_step(raw);
  return 1;
}

int stepscr_encoder(int value, int shift) {
  bool moved;
  // SEQ takes the encoder over before either view sees it. The return value is 1 even when nothing
  // moved; only the change count depends on a move.
  if (R.seq_held.load()) {
    // only a move uses SEQ, so a tap with ignored turns still reaches the stock
    moved = value == kForward || value == kBack;
    if (moved) {
      R.seq_pick.fetch_add(value == kForward ? 1 : -1);
      S.seq_used.store(1);
    }
  } else {
    moved = S.view.load() == 1 ? encoder_track_view(value, shift) : encoder_pad_view(value, shift);
  }
  if (moved) changed();
  return 1;
}

void stepscr_tv_cursor_move(int steps) {
  S.follow_hold.store(1);
  int64_t l = stepscr_tv_step(), seq = S.seq_ticks.load();
  // The start of the last step: 3840 ticks with 240-tick steps give 240 * (3839 / 240) = 3600. A
  // sequence no longer than one step leaves the cursor at 0.
  int64_t last = l < seq ? l * stepscr_floor_div(seq - 1, l) : 0;
  int64_t tick = clamp64(S.tv_cursor_tick.load() + int64_t(steps) * l, 0, last);
  S.tv_cursor_tick.store(tick);
  int64_t q = l / 60 > 0 ? l / 60 : 1, quarter = stepscr_floor_div(tick, kQuarter), scroll = S.tv_scroll.load();
  // The page turns only when the cursor leaves it, and then starts on a multiple of q: with q = 4,
  // moving to tick 3840 is quarter 4 and scrolls from 0 to 4.
  if (quarter < scroll || quarter >= scroll + q) S.tv_scroll.store(int32_t(stepscr_floor_div(quarter, q) * q));
  if (I.tv_sel.load() != 2) stepscr_tv_range();
}

// Takes a row 0..15 of the bank, or in spread mode a row counted from the scroll value, and
// returns the row or the value now picked.
int stepscr_row_pick(int row) {
  if (S.spread_on.load()) return stepscr_spread_show(S.spread_scroll.load() + row), row;
  step_model_view m;
  stepscr_model_view(&m);
  int r = rows_now(), windows = (16 + r - 1) / r;
  int window = S.window_pick.load();
  if (window < 0) window = m.window;
  int first = window >= 0 ? stepscr_window_first(window, r) : 0;
  // The current window stays if it shows the row; otherwise the one holding it is chosen, such as
  // window 1 for row 6 at 4 rows. windows is rounded up, so 6 rows make 3 windows.
  if (window < 0 || window >= windows || row < first || row >= first + r) window = row / r;
  S.window_pick.store(window);
  S.row_pick.store(row - stepscr_window_first(window, r));
  return row;
}

int stepscr_spread_show(int v) {
  int r = rows_now(), s = S.spread_scroll.load();
  // The smallest scroll that shows v. With 8 rows from 10, v = 12 changes nothing, v = 5 scrolls
  // to 5, and v = 20 scrolls to 13 with v on the last row.
  int now = v < s ? v : v < s + r ? s : v - r + 1;
  if (now != s) {
    int d = now - s;
    // Selected rows are bits counted from the scroll value, so they shift against the scroll to
    // stay on the same values. A selection made at another scroll is left alone.
    if (I.pv_sel.load() != 0 && I.sel_bank.load() == s) {
      auto shifted = [d](int32_t bits) {
        // From 16 rows on nothing remains of the mask, and the test also keeps the shift count
        // below the width of the type.
        if (d >= 16 || d <= -16) return int32_t(0);
        uint32_t b = uint32_t(bits) & 0xffff;
        return int32_t((d > 0 ? b >> d : b << -d) & 0xffff);
      };
      I.sel_rows.store(shifted(I.sel_rows.load()));
      I.sel_rows_base.store(shifted(I.sel_rows_base.load()));
      B.sel_anchor_row.store(int32_t(clamp64(B.sel_anchor_row.load() - d, 0, 15)));
      I.sel_bank.store(now);
      // A selection scrolled wholly out of the mask ends, except while its range is still being
      // drawn, because stepscr_range_update can fill the rows again.
      if (I.sel_rows.load() == 0 && I.pv_sel.load() != 1) I.pv_sel.store(0);
    }
    S.spread_scroll.store(now);
    S.bank_kept.store(now);
    stepscr_refresh_post();
  }
  S.window_pick.store(0);
  S.row_pick.store(v - now);
  return v;
}

void stepscr_bank_scroll(int direction) {
  // A bank still waiting to be applied is the starting point, so quick turns add up instead of
  // each starting from the bank still in force.
  int bank = B.bank_pending.load();
  if (bank < 0) {
    uintptr_t controls = context_padbank_object ? context_padbank_object() : 0;
    uintptr_t bank_object = controls ? peek_ptr(controls + L::padbank_bank) : 0;
    if (!bank_object) return;
    uint32_t index = peek_u32(bank_object + L::bank_index, UINT32_MAX);
    if (index >= uint32_t(kBanks)) return;
    bank = int(index);
  }
  // Wraps over the eight banks: back from 0 is (0 + 7) % 8 = 7.
  int now = (bank + (direction < 0 ? kBanks - 1 : 1)) % kBanks;
  int before = B.bank_pending.exchange(now);
  // Only the call that found nothing pending posts apply_bank; later ones rely on its loop. If the
  // post fails the request is withdrawn, as otherwise no later call would post again.
  if (before < 0 && !stepscr_post(apply_bank)) B.bank_pending.store(-1);
  if (verbose()) bkn_log("stepscr: Pad View scroll: bank %c\n", 'A' + now);
}

void stepscr_range_update() {
  if (I.pv_sel.load() != 1) return;
  int anchor = B.sel_anchor_step.load(), cursor = S.cursor.load();
  I.sel_first.store(anchor < cursor ? anchor : cursor);
  I.sel_last.store(anchor < cursor ? cursor : anchor);
  // In spread mode the anchor is a value, so it may lie off the 16 rows after scrolling. Anchor 3
  // at scroll 10 is row -7; with the cursor on row 2 the range becomes rows 0..2.
  int a = S.spread_on.load() ? B.sel_anchor_value.load() - S.spread_scroll.load() : B.sel_anchor_row.load();
  int c = stepscr_current_row();
  int lo = std::max(std::min(a, c), 0), hi = std::min(std::max(a, c), 15);
  uint32_t bits = 0;
  for (int r = lo; r <= hi; r++) bits |= 1u << r;
  // The range toggles rows against the selection it started from: base rows 1 and 2 with range
  // 0..1 leave rows 0 and 2.
  I.sel_rows.store(int32_t((uint32_t(I.sel_rows_base.load()) ^ bits) & 0xffff));
}
