// The step screen's pads. In the Pad View zoom a pad is a step of the highlighted row: its press
// adds the row's note there or marks it for clearing, and holds it for the knobs. Otherwise, while
// the stock records step by step (REC armed, sequencer stopped), a pad records its note at the
// cursor, which moves on; else the pad plays and its row becomes the cursor row. With SAMPLE,
// SEQ or ERASE held a pad picks a row, selects a sequence or leaves the stock its Erase question.
#include <mutex>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/peek.h"
#include "core/settings.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/stepscr/stepscr_state.h"
#include "sequencer/stepscr/stepscr_stock.h"

stepscr_pad_state stepscr_pads;

namespace {

namespace L = stock_layout;
stepscr_state& S = stepscr_st;
stepscr_input_state& I = stepscr_in;
stepscr_pad_state& P = stepscr_pads;
stepscr_gestures& G = stepscr_g;

constexpr int kPads = 16;
constexpr int kRefreshesAfterPress = 6;

const stepscr_env& E() { return stepscr_env_now(); }
bool verbose() { return S.verbose.load(std::memory_order_relaxed) != 0; }
int64_t now_us() { return E().now_us ? E().now_us() : 0; }



// The velocity a pad plays with after the stock's rules (FULL LEVEL ...), 0..1.
float pad_velocity(int velocity) {
  float v = float(velocity) / 127.0f;
  return context_pad_vel ? context_pad_vel(v) : v;
}

// "Step Edit Step 1" Top Left turns the pad grid upside down: the bottom-left pad is step 1.
int column_of(int pad) { return settings_step1_top() ? pad ^ 12 : pad; }


// The shown window: the pick, else the model's.
int window_now(const step_model_view& m) {
  int window = S.window_pick.load();
  if (window < 0) window = m.window < 0 ? 0 : m.window;
  return window;
}

// The cursor row's spread value: the scroll, the window's first row and the row pick.
int cursor_value(const step_model_view& m) {
  int rows = S.rows_shown.load();
  int row = S.row_pick.load();
  if (row < 0) row = m.cursor_row < 0 ? 0 : m.cursor_row;
  return S.spread_scroll.load() + stepscr_window_first(window_now(m), rows < 1 ? 1 : rows) + row;
}

void swallow(int pad) { P.pad_swallowed.fetch_or(1u << pad); }

// ---- the zoom's held steps ----

void zoom_press(int pad, int velocity) {
  const int col = column_of(pad);
  step_model_view m;
  stepscr_model_view(&m);
  step_job job{};
  job.type = JOB_PRESS;
  job.pad = col;
  job.velocity = pad_velocity(velocity);
  job.value = cursor_value(m);
  {
    std::lock_guard hold(G.gesture_mutex);
    step_pv_gesture& g = G.pv;
    if (g.kind == 2 || g.kind == 3) stepscr_zoom_gesture_end();
    if (g.kind == 0) stepscr_pv_gesture_start(1, 0);
    // the first held step starts the hold: its jobs name the rows it began on
    if (I.zoom_pads_held.fetch_or(1 << col) == 0) {
      int kept = S.bank_kept.load();
      P.zoom_bank.store(kept >= 0 ? kept : m.view_bank);
      P.zoom_window.store(window_now(m));
    }
    g.cols |= 1 << col;
    stepscr_rin.pvg_cols.store(g.cols);
    job.step = col + kPads * g.page;
    job.row = g.row;
    job.bank = P.zoom_bank.load();
    job.window = P.zoom_window.load();
    stepscr_job_post(job);
  }
  P.zoom_pressed.fetch_or(1u << pad);
}

int zoom_release(int pad) {
  P.zoom_pressed.fetch_and(~(1u << pad));
  const int col = column_of(pad);
  step_model_view m;
  stepscr_model_view(&m);
  step_job job{};
  job.type = JOB_RELEASE;
  job.pad = col;
  job.value = cursor_value(m);
  std::lock_guard hold(G.gesture_mutex);
  const step_pv_gesture& g = G.pv;
  int left = I.zoom_pads_held.fetch_and(~(1 << col)) & ~(1 << col);
  job.step = col + kPads * g.page;
  job.row = g.row;
  // notes the knobs moved, or erased, stay where they are now
  job.keep = g.changed || g.posted_any || g.used;
  job.bank = P.zoom_bank.load();
  job.window = P.zoom_window.load();
  stepscr_job_post(job);
  if (left == 0 && g.kind == 1) stepscr_zoom_gesture_end();
  return 1;
}

// ---- step recording ----

// Pad View: the note at the cursor, the pad's row the cursor row, the cursor to the next step or,
// on a stock grid coarser than the step, to the grid line after the nearest one.
void record_step(int pad, int velocity) {
  const int64_t t = stepscr_pv_step();
  const int cursor = S.cursor.load();
  step_job job{};
  job.type = JOB_RECORD_STEP;
  job.pad = pad;
  job.step = cursor;
  job.velocity = pad_velocity(velocity);
  job.step_ticks = t;
  stepscr_job_post(job);
  stepscr_row_pick(pad);
  step_model_view m;
  stepscr_model_view(&m);
  const int64_t u = m.tc_ticks > 0 ? m.tc_ticks : kStockGridFallback;
  int64_t next = t > 0 && t < u ? u * (stepscr_floor_div(int64_t(cursor) * t + u / 2, u) + 1) / t : int64_t(cursor) + 1;
  const int steps = S.steps.load();
  int to = steps > 0 ? int((next % steps + steps) % steps) : 0;
  S.cursor.store(to);
  S.page.store(to / kPads);
}

// Track View: the note on the cursor's track at the cursor, which moves one step (from the last
// step back to the first).
void record_track(int pad, int velocity) {
  step_job job{};
  job.type = JOB_RECORD_TRACK;
  job.pad = pad;
  job.row = S.tv_cursor.load();
  job.velocity = pad_velocity(velocity);
  job.from = S.tv_cursor_tick.load();
  stepscr_job_post(job);
  int64_t before = S.tv_cursor_tick.load();
  stepscr_tv_cursor_move(1);
  int64_t at = S.tv_cursor_tick.load(), back = at / stepscr_tv_step();
  if (at == before && back > 0) stepscr_tv_cursor_move(back > INT32_MAX ? INT32_MIN : -int(back));
}

// ---- the press of each view ----

int track_view_press(int pad, int velocity) {
  if (!S.screen_on.load() || S.erase_held.load() || !stepscr_step_recording()) return 0;
  record_track(pad, velocity);
  swallow(pad);
  S.changes.fetch_add(1);
  return 1;
}

int pad_view_press(int pad, int velocity) {
  const int screen = S.screen_on.load(), erase = S.erase_held.load();
  const int zoom = S.zoom.load();
  if (screen && erase) {
    // the stock asks its Erase question; B2 on it erases the page instead
    S.erase_q_pad.store(pad);
    S.erase_q_page.store(S.page.load());
    S.erase_q_step_ticks.store(zoom ? 0 : stepscr_pv_step());
    S.erase_q_ms.store(now_us() / 1000);
    S.erase_q_state.store(1);
  }
  if (!screen || erase) return 0;
  const int spread = S.spread_on.load();
  const int recording = !zoom && stepscr_step_recording();
  if (spread && recording) {
    if (verbose()) bkn_log("stepscr: spread: %s -- no edit\n", "REC");
    swallow(pad);
    return 1;
  }
  stepscr_value_end(0);
  if (I.pv_sel.exchange(0) != 0) S.changes.fetch_add(1);
  if (zoom) {
    zoom_press(pad, velocity);
  } else if (spread) {
    stepscr_pv_commit();
    return 0;
  } else if (!recording) {
    // the stock plays it; the thread shows its row as the cursor row until the model knows it
    S.row_pick.store(-1);
    S.window_pick.store(-1);
    S.pad_pick_us.store(now_us());
    S.pad_pick.store(pad);
    S.changes.fetch_add(1);
    return 0;
  } else {
    record_step(pad, velocity);
    swallow(pad);
  }
  S.changes.fetch_add(1);
  return 1;
}

}  // namespace

int stepscr_play_state(uintptr_t host) {
  uintptr_t method = stepscr_fn().playstate_method;
  uintptr_t sequencer = host ? peek_ptr(host + L::host_sequencer) : 0;
  uintptr_t states = sequencer ? peek_ptr(sequencer + L::seq_playstates) : 0;
  uintptr_t play = states ? peek_ptr(states + L::playstates_play) : 0;
  uintptr_t vtable = play ? peek_ptr(play) : 0;
  if (!method || !vtable || peek_ptr(vtable + 8 * L::playstate_method_slot) != method) return -1;
  uint8_t state = 0;
  if (peek_bytes(&state, play + L::playstate_state, sizeof state) != 0) return -1;
  return (state & L::playstate_playing) != 0;
}

int stepscr_step_recording() {
  uintptr_t controller = context_stepedit_object ? context_stepedit_object() : 0;
  uintptr_t host = controller ? peek_ptr(controller + L::stepedit_host) : 0;
  uintptr_t sequencer = host ? peek_ptr(host + L::host_sequencer) : 0;
  uintptr_t states = sequencer ? peek_ptr(sequencer + L::seq_playstates) : 0;
  uintptr_t record = states ? peek_ptr(states + L::playstates_record) : 0;
  uint32_t armed = 0;
  if (!record || peek_bytes(&armed, record + L::record_armed, sizeof armed) != 0 || !armed) return 0;
  return stepscr_play_state(host) == 0;
}

int stepscr_pad(int pad, int velocity) {
  if (pad < 0 || pad >= kPads) return 0;
  const uint32_t bit = 1u << pad;
  const bool press = velocity > 0, release = velocity == 0;
  if (!press && (P.pad_swallowed.load() & bit)) {
    if (release) P.pad_swallowed.fetch_and(~bit);
    return 1;
  }
  if (press) {
    S.refresh_requests.store(kRefreshesAfterPress);
    if (verbose()) {
      S.last_input_us.store(now_us());
      bkn_log("stepscr: lat pad %d\n", pad);
    }
    if (S.erase_held.load()) S.erase_used.store(1);
    if (P.pad_swallowed.load() & bit) return 1;
    if (I.sample_held.load()) {
      if (I.zoom_pads_held.load() == 0) {
        stepscr_pv_commit();
        stepscr_row_pick(pad);
        stepscr_range_update();
        S.changes.fetch_add(1);
      }
      S.sample_used.store(1);
      swallow(pad);
      return 1;
    }
    if (stepscr_rin.seq_held.load()) {
      step_job job{};
      job.type = JOB_SEQUENCE;
      job.pad = pad;
      stepscr_job_post(job);
      stepscr_rin.seq_pick.store(0);
      S.seq_used.store(1);
      swallow(pad);
      return 1;
    }
  }
  const bool zoom_held = P.zoom_pressed.load() & bit;
  if (S.view.load() == 1 && !zoom_held) {
    if (release) return 0;
    if (press) return track_view_press(pad, velocity);
  }
  if (!press && !release) return zoom_held ? 1 : 0;  // pressure
  if (release) return zoom_held ? zoom_release(pad) : 0;
  return pad_view_press(pad, velocity);
}
