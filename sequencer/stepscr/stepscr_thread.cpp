// The step screen's thread: every 30 ms (2 ms while Step Edit opens) it decides whether the grid
// is shown, asks the stock UI thread for a fresh model, copies it, follows the playhead, ends
// knob gestures that rest, keeps the zoom's Time Correct in step, drives the lights and draws
// only when the drawn state would differ. Everything stock-side comes through the environment,
// so a cycle runs on the host with an injected clock.
#include <time.h>

#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "core/regions.h"
#include "core/settings.h"
#include "core/teardown.h"
#include "mixer/padmix/padmix.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/stepscr/stepscr_state.h"
#include "sequencer/tvloop.h"

at<uint64_t> stepscr_pad_leds_word{0};
// Set to 1 by whoever posts the light update, so that a second post is not queued behind it; a
// refused post sets it back to 0. The word above can change in between, as it is stored before
// posting.
at<int32_t> stepscr_pad_leds_posted{0};

namespace {

namespace L = stock_layout;
stepscr_state& S = stepscr_st;
stepscr_input_state& I = stepscr_in;

constexpr int kGridRegion = REGION_stepscr_grid, kLabelRegion = REGION_stepscr_b2;
// Counted in thread cycles: at the usual 30 ms, 10 cycles are about 300 ms and 5 about 150 ms.
constexpr int kCloseCycles = 10, kZoomRetry = 10, kRefreshEvery = 5, kPlayheadLogEvery = 15;
constexpr int64_t kRestMs = 500, kEraseLabelMs = 2000, kPadPickUs = 400000, kLatencyUs = 500000;
constexpr uint32_t kWhite = 0xffffff;

// What the thread remembers between cycles. It is cleared with memset and its snapshots are
// compared with memcmp, so it must stay plain data.
struct thread_state {
  // work is this cycle's copy of the model, drawn the copy behind the last full draw; a difference
  // between them causes a new one.
  step_snapshot work, drawn;
  uint32_t grid[kGridMaxWidth * kGridMaxHeight];
  uint32_t label[kPageLabelWidth * kPageLabelHeight];
  int label_shown;
  // open outlasts shown: it stays set while another screen briefly covers Step Edit, and closing
  // counts the cycles that speak for a real close.
  int open, closing, shown_last;
  bool covered;  // the grid region is up
  int32_t changes_at_post;
  int posted_shown, quiet;
  int32_t changes_at_draw;
  // -1 means no line. -2 matches no computed column, so it forces another try on the next cycle.
  int line_column;
  int64_t shown_position;
  int band[3];          // of the last draw
  int logged_shown;     // of the last shown/hidden line
  int logged_band[3];
  int arrow_key, bank_held, knob_key;
  uint64_t leds_word;
  int swap;             // the SAMPLE and SEQ swap last asked for
  int play[3];          // the play-pads highlight last set
  int last_seq, last_track_number;
  int zoom_wait;
  int cycles;
  // verbose: a page turn waiting to be drawn
  int follow_pending, follow_from, follow_to, follow_prefetch;
  int64_t follow_us;
};

thread_state T;

// Zero is a real value for the fields set to -1 here, so leaving them at 0 could hide the first
// change.
void reset(thread_state& t) {
  memset(&t, 0, sizeof t);
  t.line_column = -1;
  t.shown_position = -1;
  t.play[0] = -1;
  t.last_seq = -1;
  t.last_track_number = -1;
  t.knob_key = -1;
  t.bank_held = -1;
  t.swap = -1;
}

struct reset_at_start {
  reset_at_start() { reset(T); }
} reset_once;

const stepscr_env& E() { return stepscr_env_now(); }
bool verbose() { return S.verbose.load(std::memory_order_relaxed) != 0; }
int64_t now_us() { return E().now_us ? E().now_us() : 0; }
int ask(int (*f)()) { return f ? f() : 0; }

// A width of 0 or one beyond the buffer falls back to the maximum, so rendering stays within
// T.grid.
int grid_width() {
  int w = E().grid_width;
  return w > 0 && w <= kGridMaxWidth ? w : kGridMaxWidth;
}
int grid_height() {
  int h = E().grid_height;
  return h > 0 && h <= kGridMaxHeight ? h : kGridMaxHeight;
}




bool exempt(uintptr_t vt) {
  if (!vt) return false;
  for (uintptr_t e : E().exempt_vt)
    if (e && e == vt) return true;
  return false;
}

// Knob gestures that rest are posted; one whose bank went away ends.
void idle_gestures(int64_t now_ms) {
  stepscr_gestures& g = stepscr_g;
  {
    std::lock_guard hold(g.gesture_mutex);
    step_pv_gesture& pv = g.pv;
    if (pv.kind == 2 || pv.kind == 3) {
      // The gesture belongs to the bank it began in. If that bank is gone, it is closed with a
      // final post, provided something was changed or posted and it is not marked used; without
      // such a post the preview is dropped here.
      if (pv.bank != S.bank_kept.load()) {
        bool posted = false;
        if (!(!pv.changed && !pv.posted_any) && !pv.used) posted = stepscr_pv_post(1) == 1;
        if (!posted) S.gesture_preview.store(0);
        pv.kind = 0;
        pv.cols = 0;
        S.changes.fetch_add(1);
      } else if (now_ms - pv.last_turn_ms >= kRestMs &&
                 (pv.nudge.load() != pv.nudge_posted || pv.len.load() != pv.len_posted ||
                  pv.vel.load() != pv.vel_posted)) {
        stepscr_pv_post(0);
      }
    }
  }
  {
    std::lock_guard hold(g.gesture_mutex);
    if (g.tv.active && now_ms - g.tv.last_turn_ms >= kRestMs) stepscr_tv_post(0);
  }
  std::lock_guard hold(g.gesture_mutex);
  step_value_gesture& v = g.value;
  // The job is a copy with the current serial and amount. amount_posted moves only when the post
  // is accepted, so a refused one is tried again next cycle.
  if (v.pending && now_ms - v.turn_ms >= kRestMs && v.amount != v.amount_posted) {
    step_job job = v.job;
    job.count = v.serial;
    job.value = int32_t(v.amount);
    if (stepscr_job_post(job)) v.amount_posted = v.amount;
  }
}

// Region 24: "Page" beside the stock's Erase question that Erase Page built.
void erase_label(int question, int64_t now_ms) {
  // State 2 waits for the question, 3 means it is up and the label belongs beside it, 0 is idle.
  // States 1 and 2 without a question run out after two seconds. The compare-exchange keeps a
  // state that another thread set meanwhile.
  int q = S.erase_q_state.load();
  if (q == 2 && question)
    S.erase_q_state.compare_exchange_strong(q, 3);
  else if (q == 3 && !question)
    S.erase_q_state.compare_exchange_strong(q, 0);
  else if ((q == 1 || (q == 2 && !question)) && now_ms - S.erase_q_ms.load() > kEraseLabelMs)
    S.erase_q_state.compare_exchange_strong(q, 0);
  bool want = S.erase_q_state.load() == 3;
  if (want && !T.label_shown) {
    memset(T.label, 0, sizeof T.label);
    const int size = 768;
    int w = E().text_width ? E().text_width("Page", size) : 0;
    if (E().text_draw)
      E().text_draw(T.label, kPageLabelWidth, kPageLabelHeight, (kPageLabelWidth - w) / 2, 13, "Page", kWhite, size);
    if (E().overlay_update) E().overlay_update(kLabelRegion, T.label, 1);
    T.label_shown = 1;
  } else if (!want && T.label_shown) {
    if (E().overlay_update) E().overlay_update(kLabelRegion, nullptr, 0);
    T.label_shown = 0;
  }
}

void post_refresh(int shown) {
  if (!shown) {
    // Forgetting the post while hidden makes the first shown cycle ask for a model at once.
    T.posted_shown = 0;
    return;
  }
  // Read before posting, so a change that arrives during the post still differs next time and
  // brings another refresh.
  int32_t ch = S.changes.load();
  // The quiet counter runs only when no other reason applies, because || stops early; the fifth
  // quiet cycle then refreshes anyway.
  bool want = ch != T.changes_at_post || S.refresh_requests.load() > 0 || !T.posted_shown || ++T.quiet >= kRefreshEvery;
  // A refused post leaves the counters alone, so the wish stands and the next cycle tries again.
  if (!want || !stepscr_refresh_post()) return;
  int requests = S.refresh_requests.load();
  // Takes one request off, never going below 0, even if others add requests at the same time.
  while (requests > 0 && !S.refresh_requests.compare_exchange_weak(requests, requests - 1)) {
  }
  T.changes_at_post = ch;
  T.posted_shown = 1;
  T.quiet = 0;
}

// The page or Track View scroll follows the playhead.
void follow(step_snapshot& w) {
  int64_t pos = S.position.load();
  if (pos < 0 || !w.valid || w.step_ticks < 1 || !settings_follow_playhead() || S.follow_hold.load()) return;
  int view = S.view.load(), from, to;
  if (view == 1) {
    // Quarters across the 16 visible steps: 16 * step / 960 is step / 60, so 240-tick steps show 4
    // quarters.
    int64_t q = stepscr_tv_step() / 60;
    if (q < 1) return;
    int64_t quarter = pos / 960, scroll = S.tv_scroll.load();
    if (quarter >= scroll && quarter < scroll + q) return;
    from = int(scroll);
    // The scroll jumps by whole screens: quarter 9 with 4 per screen gives 8.
    to = int(quarter / q * q);
    S.tv_scroll.store(to);
  } else {
    // At 240 ticks a page is 3840 long, so position 8000 lies on page 2. A page beyond the last
    // known one is ignored below.
    int64_t page = pos / (16 * w.step_ticks);
    from = S.page.load();
    if (page >= S.pages.load() || page == from) return;
    to = int(page);
    S.page.store(to);
  }
  auto promote = E().model_promote ? E().model_promote : stepscr_model_promote_follow;
  // The working copy is handed over for the new page, since a snapshot that does not match S.page
  // is not drawn in this cycle.
  int used = promote(&w, to, w.seq_index);
  S.changes.fetch_add(1);
  if (verbose()) {
    T.follow_pending = 1;
    T.follow_us = now_us();
    T.follow_from = from;
    T.follow_to = to;
    T.follow_prefetch = used;
  }
}

void pad_pick(step_snapshot& w) {
  int pad = S.pad_pick.load();
  if (pad < 0) return;
  // No row means the pick is too old, does not apply or has been caught up by the model. It is
  // then dropped by compare-exchange, so a newer pick survives.
  int row = stepscr_pad_pick_row(w, pad);
  if (row >= 0)
    w.cursor_row = row;
  else
    S.pad_pick.compare_exchange_strong(pad, -1);
}

void track_view(step_snapshot& w) {
  if (!w.valid || w.track_count <= 0) return;
  int pick = stepscr_up().trksel_preview.call_or(-1, w.current_index, w.track_count);
  if (pick != w.pick_track) {
    S.changes.fetch_add(1);
    // A pick outside the rows of this snapshot is not taken over, though it still counts as a
    // change.
    if (pick == -1 || (pick >= w.first_row && pick < w.first_row + w.rows)) w.pick_track = pick;
  }
  int known = S.track_count.load();
  // A known count of 0 means none was recorded yet, so the first snapshot drops nothing.
  if (known != 0 && w.track_count != known) {
    bkn_log("stepscr: tracks %d -> %d: selection + copy dropped\n", known, w.track_count);
    stepscr_tv_selection_drop();
    S.changes.fetch_add(1);
  }
  S.track_count.store(w.track_count);
  S.seq_ticks.store(w.seq_ticks);
  int number = w.track_number;
  // While a track selection of our own is under way, the snapshot may still name the old track,
  // and following it would throw the cursor back.
  if (number >= 1 && S.track_select_pending.load() == 0 && w.select_done == S.cursor_moves.load()) {
    bool moved = number != T.last_track_number || I.tv_cursor_sync.exchange(0);
    T.last_track_number = number;
    // The cursor counts tracks from 0, the track number from 1.
    if (moved && S.tv_cursor.load() + 1 != number) {
      S.tv_cursor.store(number - 1);
      stepscr_tv_range();
      S.changes.fetch_add(1);
    }
  }
  int cursor = S.tv_cursor.load();
  if (cursor >= w.track_count) S.tv_cursor.store(w.track_count - 1);
}

void page_bounds(const step_snapshot& w) {
  if (!w.valid || w.track_count != 0 || w.step_ticks <= 0 || w.seq_ticks <= 0) return;
  // A snapshot taken on another grid would give wrong page and step counts, so it must have the
  // step width in force now.
  if (w.step_ticks != (S.zoom.load() ? w.tc_ticks : stepscr_pv_step())) return;
  int64_t step = w.step_ticks, seq = w.seq_ticks;
  // Both round up: 15360 ticks at 240 are 4 pages and 64 steps, and one tick more makes 5 and 65.
  int pages = int((seq + 16 * step - 1) / (16 * step)), steps = int((seq + step - 1) / step);
  S.pages.store(pages);
  S.steps.store(steps);
  if (S.page.load() >= pages) S.page.store(pages - 1);
  if (S.cursor.load() >= steps) S.cursor.store(steps - 1);
}

// The zoom's pad lights: the 16 pads stand for the page's 16 steps of the highlighted row.
uint64_t lights_word(const step_snapshot& w, int row) {
  uint64_t word = 1;
  int start = stepscr_window_first(w.window, w.rows);
  if (I.sample_held.load()) return word | 1ull << 22 | uint64_t((start + row) & 15) << 23;
  word |= uint64_t(uint32_t(I.zoom_pads_held.load()) & 0xffff) << 32;
  int64_t step = w.step_ticks;
  if (!w.valid || step < 1) return word;
  // Notes snap to the Time Correct first when it divides the step evenly, otherwise to the step
  // itself.
  int64_t tc = w.tc_ticks, unit = tc > 0 && tc < step && step % tc == 0 ? tc : step;
  int64_t page_tick = int64_t(w.page_start) * step;
  int cells = w.cell_count < 0 ? 0 : (w.cell_count > kCells ? kCells : w.cell_count);
  for (int i = 0; i < cells; i++) {
    const step_cell& c = w.cells[i];
    if (c.row != row) continue;
    // With 960-tick steps, a 240 grid and page 0, offset 850 snaps to 960 and lights step 1, while
    // 800 snaps to 720 and stays on step 0.
    int64_t snapped = unit * stepscr_floor_div(page_tick + c.offset + unit / 2, unit);
    int64_t s = stepscr_floor_div(snapped, step) - w.page_start;
    if (s >= 0 && s < 16) word |= 1ull << (1 + s);
  }
  for (int i = 0; i < 16; i++)
    if (step * (w.page_start + i) >= w.seq_ticks) word |= 1ull << (48 + i);
  int64_t pos = S.position.load();
  if (pos >= 0) {
    int64_t s = pos / step - w.page_start;
    // Stored plus 1, so that 0 can mean no playhead on this page.
    if (s >= 0 && s < 16) word |= uint64_t(s + 1) << 17;
  }
  return word;
}

void lights(int shown, int kfx, int nr, const step_snapshot& w, int row, int copy_window, int copy_row) {
  int view = S.view.load();
  uint64_t word = 0;
  if (shown && view == 0 && !kfx && stepscr_snapshot_matches(w, S.page.load()) && S.zoom.load() && !nr &&
      !(padmix_leds_on && padmix_leds_on()))
    word = lights_word(w, row);
  if (word != T.leds_word) {
    T.leds_word = word;
    stepscr_pad_leds_word.store(word);
    // Posts only if no update is pending; a pending one is not doubled.
    if (stepscr_pad_leds_posted.exchange(1) == 0 && !stepscr_post(stepscr_pad_leds)) stepscr_pad_leds_posted.store(0);
  }
  int play[3] = {shown && w.valid ? 1 : 0, w.pad_bank, int(w.pads_in_use & 0xffff)};
  if (memcmp(play, T.play, sizeof play) != 0) {
    memcpy(T.play, play, sizeof play);
    if (E().play_pads) E().play_pads(play[0], play[1], play[2]);
  }
  int pad = -2;  // stays as it was
  if (!shown) {
    pad = -1;
  } else if (view == 1) {
    uintptr_t project = padroute_project();
    pad = w.valid && project ? int(peek_u32(project + L::project_current_pad, uint32_t(-1))) : -1;
    if (pad < -1 || pad > 127) pad = -1;
  } else if (w.valid && w.track_count == 0 && w.rows > 0) {
    int window = S.window_pick.load(), pick = S.row_pick.load();
    // Without a fresh pick, the window and row of the model copy count, as they were before follow
    // and pad_pick could alter the snapshot.
    if (window < 0) window = copy_window;
    if (pick < 0) pick = copy_row < 0 ? 0 : copy_row;
    pad = w.view_bank * 16 + stepscr_window_first(window, w.rows) + pick;
    if (pad < 0 || pad > 127) pad = -1;
  }
  if (pad != -2 && E().pv_pad) E().pv_pad(pad);
}

// Asked again only when it changes, so a swap set from elsewhere lasts until the screen changes.
void swap_lights(int on) {
  if (on == T.swap) return;
  T.swap = on;
  if (E().btnled_override) E().btnled_override(on);
}

void publish_band(const int band[3]) {
  S.band_start.store(band[0]);
  S.band_end.store(band[1]);
  S.band_first.store(band[2]);
}

}  // namespace

// A pad played on Pad View is the cursor row before the model catches up.
int stepscr_pad_pick_row_in(const step_model_view& w, int pad) {
  if (pad < 0) return -1;
  int rows = w.rows;
  int row = rows > 0 && w.spread_mode == 0 ? pad - stepscr_window_first(w.window, rows) : -1;
  // The pick leads the model for 400 ms at most.
  bool fresh = now_us() - S.pad_pick_us.load() <= kPadPickUs;
  bool ahead = fresh && w.valid && w.track_count == 0 && !S.zoom.load() && row >= 0 && row < rows;
  // Once the model's cursor is on the same row there is nothing left to bridge, and -1 lets the
  // caller drop the pick.
  return ahead && row != w.cursor_row ? row : -1;
}

int stepscr_pad_pick_row(const step_snapshot& w, int pad) {
  step_model_view m{};
  m.valid = w.valid, m.window = w.window, m.rows = w.rows, m.cursor_row = w.cursor_row;
  m.spread_mode = w.spread_mode, m.track_count = w.track_count;
  return stepscr_pad_pick_row_in(m, pad);
}

void stepscr_thread_reset() { reset(T); }

// One pass: decide whether the screen is shown, post what the worker and UI thread must do, copy
// the model and adjust that copy, then draw and push only on a difference. The adjusting steps
// work on the same snapshot, so they must come before the compare with the last drawn one.
void stepscr_thread_cycle() {
  const stepscr_env& e = E();
  int64_t now = now_us(), now_ms = now / 1000;
  // knob arrows
  int key = e.arrow_key ? e.arrow_key(I.knob_states) : 0;
  if (key != T.arrow_key) {
    T.arrow_key = key;
    S.changes.fetch_add(1);
  }
  // shown: Step Edit up with no other recorded screen over it
  uintptr_t screen = e.step_edit_screen ? e.step_edit_screen() : 0;
  int active = ask(e.step_edit_active);
  uintptr_t over = screen && active && e.visible_screen ? e.visible_screen(screen) : 0;
  int shown = screen && active && !over;
  int kfx = ask(e.knob_fx_active), nr = ask(e.note_repeat_active), question = ask(e.question_active);
  // a project change resets the view state at the next opening
  int changed = S.project_changed.exchange(0);
  if (shown && !T.open) {
    if (verbose()) bkn_log("stepscr: opens fresh\n");
    stepscr_fresh();
    T.open = 1;
  } else if (!shown && (changed || !T.open)) {
    T.open = 0;
  }
  // closing: screens Step Edit opens over itself keep it open
  uintptr_t vt = e.visible_screen_vt ? e.visible_screen_vt(screen) : 0;
  bool padmix = (padmix_open && padmix_open()) || (padmix_editing && padmix_editing());
  if (active || question || exempt(vt) || padmix)
    T.closing = 0;
  else
    T.closing++;
  // One cycle without Step Edit is not yet a close; it takes ten in a row, so a passing screen
  // does not reset the view.
  if (!shown && T.open && !changed && T.closing >= kCloseCycles) {
    T.open = 0;
    S.humanize_open.store(0);
    if (verbose()) bkn_log("stepscr: closed, screen vt 0x%lx\n", static_cast<unsigned long>(vt));
  }
  // the zoom holds the stock Time Correct only while open in Pad View
  int want = T.open && S.view.load() == 0 && S.zoom.load() && ask(e.save_hooked);
  // zoom_on changes only when the worker has run the job, which may be some cycles away. The wait
  // keeps this from posting the same job every cycle, yet tries again if it came to nothing.
  if (want != S.zoom_on.load()) {
    if (T.zoom_wait > 0) {
      T.zoom_wait--;
    } else {
      step_job job{};
      job.type = JOB_ZOOM;
      job.flag = want ? S.grid.load() : -1;
      stepscr_job_post(job);
      T.zoom_wait = kZoomRetry;
    }
  } else {
    T.zoom_wait = 0;
  }
  // the handlers' flags and the lights
  S.screen_on.store(shown && !kfx && !nr);
  S.repeat_over.store(shown && nr && !kfx);
  int running = 0;
  int64_t playhead = -1;
  if (shown) {
    playhead = e.playhead ? e.playhead(&running) : -1;
    swap_lights(S.view.load() == 0);
    if (verbose() && T.cycles % kPlayheadLogEvery == 0)
      bkn_log("stepscr: playhead %ld run %d\n", long(playhead), running & 1);
    T.cycles++;
  } else {
    swap_lights(0);
    // On the cycle that hides the screen, unfinished knob gestures are committed rather than left
    // open.
    if (T.shown_last) {
      stepscr_pv_commit();
      stepscr_tv_commit();
    }
  }
  // knob gestures at rest
  idle_gestures(now_ms);
  // the "Page" label of Erase Page
  erase_label(question, now_ms);
  // model refresh
  post_refresh(shown);
  // the working copy; a new sequence starts at its first page
  step_snapshot& w = T.work;
  (e.model_copy ? e.model_copy : stepscr_model_copy_current)(&w);
  int copy_window = w.window, copy_row = w.cursor_row;
  if (w.valid) {
    // last_seq is -1 until a first valid snapshot, so opening does not count as a change of
    // sequence.
    if (T.last_seq >= 0 && w.seq_index != T.last_seq) {
      if (tvloop_restore) tvloop_restore(0);
      S.page.store(0);
      S.cursor.store(0);
      I.pv_sel.store(0);
    }
    T.last_seq = w.seq_index;
  }
  // the playhead
  int64_t position = shown && (running & 1) && playhead >= 0 ? playhead : -1;
  // The hold on following ends when playback starts, that is when the position goes from negative
  // to valid.
  if (S.position.exchange(position) < 0 && position >= 0) S.follow_hold.store(0);
  follow(w);
  // After follow, which may have replaced the snapshot: a cursor row set earlier would be lost.
  pad_pick(w);
  track_view(w);
  page_bounds(w);
  // probes of what the frame shows
  int held = shown ? stepscr_up().trksel_held.call_or(0) : T.bank_held;
  int knobs = ask(e.knobval_key);
  if (held != T.bank_held || knobs != T.knob_key) {
    if (T.bank_held != -1 || T.knob_key != -1) S.changes.fetch_add(1);
    T.bank_held = held;
    T.knob_key = knobs;
  }
  // the band left to the stock screen
  int band[3] = {0, 0, 0};
  if (kfx) {
    band[0] = 202, band[1] = 240, band[2] = 33;
  } else if (nr) {
    band[0] = 4, band[1] = 47, band[2] = 0;
  }
  // the highlighted row and the playhead line's column
  int row = S.row_pick.load();
  if (row < 0) row = w.cursor_row < 0 ? 0 : w.cursor_row;
  int view = S.view.load();
  // Track View counts page_start in quarters of 960 ticks, Pad View in steps.
  int64_t step = w.step_ticks, base = int64_t(w.page_start) * (view == 1 ? 960 : step);
  // Each step is 18 pixels wide, starting at x = 30: with 240-tick steps on page 0, position 600
  // gives 600 * 18 / 240 + 30 = 75. Off the page it is -1.
  int column = step >= 1 && position >= base && position < base + 16 * step ? int((position - base) * 18 / step + 30) : -1;
  // pad lights
  lights(shown, kfx, nr, w, row, copy_window, copy_row);
  // the displayed position
  int64_t displayed = position >= 0 && !settings_step_pos_cursor()
                          ? position
                          : (view == 1 ? S.tv_cursor_tick.load() : int64_t(S.cursor.load()) * step);
  // draw only what would differ
  int32_t ch = S.changes.load();
  bool drawable = shown && stepscr_snapshot_matches(w, S.page.load());
  bool band_changed = memcmp(band, T.band, sizeof band) != 0;
  bool same = ch == T.changes_at_draw && T.shown_last && memcmp(&w, &T.drawn, sizeof w) == 0;
  int gw = grid_width(), gh = grid_height();
  bool push = false;
  // not ready: nothing new is drawn; before any grid was, the stock page stays uncovered
  bool cover = shown && (w.valid || T.drawn.valid);
  if (drawable && !w.valid) {
    if (cover != T.covered) push = true;
  } else if (drawable && same && !band_changed) {
    // The model is unchanged and only the line or the position moved, so the small position box is
    // pushed instead of the whole region.
    if (column != T.line_column || displayed != T.shown_position) {
      int px = -1, pw = 0;
      stepscr_render(T.grid, gw, gh, w, row, S.zoom.load(), column, displayed, &px, &pw);
      if (displayed != T.shown_position && pw > 0 && e.overlay_update_rect)
        e.overlay_update_rect(kGridRegion, T.grid, px, 34, pw + 1, 13);
      T.shown_position = displayed;
      if (column != T.line_column) {
        int moved = e.step_line ? e.step_line() : 0;
        // A 0 from step_line means the line was not moved that way, so the whole region goes out.
        // A 2 leaves the column at -2 and the move is tried again.
        if (moved == 0 && e.overlay_update) e.overlay_update(kGridRegion, T.grid, 1);
        T.line_column = moved == 2 ? -2 : column;
      }
    }
  } else if (drawable) {
    int px = -1, pw = 0;
    stepscr_render(T.grid, gw, gh, w, row, S.zoom.load(), column, displayed, &px, &pw);
    if (w.cell_count != T.drawn.cell_count || w.valid != T.drawn.valid || w.page_start != T.drawn.page_start)
      bkn_log("stepscr: bank %d window %d/%d sel %d page %d step %ld len %ld notes %d\n", w.view_bank, w.window,
              w.rows, w.cursor_row, S.page.load(), long(w.step_ticks), long(w.seq_ticks), w.cell_count);
    // Must follow the render: this copy is what later cycles compare against to skip drawing.
    memcpy(&T.drawn, &w, sizeof w);
    T.line_column = column;
    T.shown_position = displayed;
    T.changes_at_draw = ch;
    memcpy(T.band, band, sizeof band);
    push = true;
  } else if (shown != T.shown_last || band_changed) {
    // Nothing can be drawn here, but a change of visibility or band still has to reach the region,
    // to cover or uncover the stock screen.
    memcpy(T.band, band, sizeof band);
    push = true;
  }
  // the region
  publish_band(band);
  if (push) {
    // A null picture with 0 takes the region down; otherwise the buffer goes up as last rendered.
    if (e.overlay_update) e.overlay_update(kGridRegion, cover ? T.grid : nullptr, cover ? 1 : 0);
    T.covered = cover;
    if (verbose() && T.follow_pending) {
      bkn_log("stepscr: follow switch view %d from %d to %d drawn after %lld us prefetch %d\n", view, T.follow_from,
              T.follow_to, static_cast<long long>(now_us() - T.follow_us), T.follow_prefetch);
      T.follow_pending = 0;
    }
    int64_t input = S.last_input_us.exchange(0);
    if (verbose() && input > 0 && now_us() - input <= kLatencyUs) {
      int64_t lock_us = 0, total_us = 0;
      if (e.step_upd_times) e.step_upd_times(&lock_us, &total_us);
      bkn_log("stepscr: lat +%lld ms update (lock %lld, call %lld ms) sel %d row %d\n",
              static_cast<long long>((now_us() - input) / 1000), static_cast<long long>(lock_us / 1000),
              static_cast<long long>(total_us / 1000), w.cursor_row, row);
    }
    if (shown) {
      // The screen is up, so quick polling ends and held flips are let go.
      if (S.fast_polls.exchange(0) > 0 && e.hold_flips) e.hold_flips(0);
      // A full push replaces the region, so the line is set again; 2 asks for another try next
      // cycle.
      int moved = e.step_line ? e.step_line() : 1;
      if (moved == 2) T.line_column = -2;
    }
  }
  if (shown != T.logged_shown || memcmp(band, T.logged_band, sizeof band) != 0) {
    if (shown)
      bkn_log("stepscr: shown band %d..%d top %d\n", band[0], band[1], band[2]);
    else
      bkn_log("stepscr: hidden band %d..%d top %d (Step Edit %s, covered by vt 0x%lx)\n", band[0], band[1], band[2],
              !screen ? "not found" : active ? "up" : "down", static_cast<unsigned long>(over ? vt : 0));
    T.logged_shown = shown;
    memcpy(T.logged_band, band, sizeof band);
  }
  // Set last, because the commit on hiding and the draw decision above need the previous cycle's
  // value.
  T.shown_last = shown;
}

void* stepscr_thread(void*) {
  bool held = false;
  for (;;) {
    // Left at the top of the next round, so the pause below is slept outside the teardown guard
    // and does not hold it up.
    if (held) teardown_leave();
    held = false;
    int fast = S.fast_polls.load();
    timespec pause{0, fast > 0 ? 2000000L : 30000000L};
    nanosleep(&pause, nullptr);
    // Counts down one fast poll without losing a new count stored by another thread.
    while (fast > 0 && !S.fast_polls.compare_exchange_weak(fast, fast - 1)) {
    }
    // The last fast poll lets the flips go even if the screen never came up.
    if (fast == 1 && E().hold_flips) E().hold_flips(0);
    // A refusal means teardown has begun, and the thread ends without touching any state again.
    if (!teardown_enter()) return nullptr;
    held = true;
    stepscr_thread_cycle();
  }
}
