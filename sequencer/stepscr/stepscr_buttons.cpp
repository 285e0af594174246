// The step screen's buttons: copy, cut, paste and duplicate of steps and tracks, selections, the
// Pad View zoom, spread rows, the humanize panel, erasing and muting notes, page moves and loop
// playback of a selection, and the SAMPLE, SEQ and ERASE holds. Handlers decide at once on the
// control parser's thread; anything that changes the project goes out as a job.
#include <climits>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/settings.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/stepscr/stepscr_state.h"
#include "sequencer/tvloop.h"
#include "ui/dialog.h"

// Turns the buttons pressed on the step screen into selection changes, cursor and page moves, and
// jobs. stepscr_note takes a note number, velocity and shift state and hands presses to track_view
// or pad_view by S.view. A handler answers 1 to consume a press, and the note is then remembered
// so that its release is consumed too; 0 lets it pass. The selections live in shared atomics,
// where state 0 is none, 1 is still being drawn and 2 is frozen. A job carries its own copy of the
// rows or tracks and range, taken at the press. MUTE, ERASE, SEQ and SAMPLE have entry points of
// their own, the last three with state kept over the hold.
stepscr_button_state stepscr_btn;

namespace {

namespace L = stock_layout;
stepscr_state& S = stepscr_st;
stepscr_input_state& I = stepscr_in;
stepscr_render_inputs& R = stepscr_rin;
stepscr_button_state& B = stepscr_btn;

constexpr int kSample = 6, kSeq = 7, kB1 = 12, kB2 = 13, kB3 = 14, kL16 = 40, kMute = 43, kShift = 49,
              kPlus = 54, kMinus = 55, kChop = 75, kStop = 81, kPlay = 82, kEncoderPush = 111;
constexpr int kNotes = 128;
constexpr int kTapMs = 300;
constexpr int kVariationMax = 999;
constexpr int kDumpEvents = 64;
constexpr int kVariation = 4;  // its place among the humanize values
constexpr int64_t kQuarter = 960;
constexpr uint32_t kAllRows = 0xffff;

const stepscr_env& E() { return stepscr_env_now(); }
bool verbose() { return S.verbose.load(std::memory_order_relaxed) != 0; }
int64_t clock_ms() { return E().now_us ? E().now_us() / 1000 : 0; }
void changed() { S.changes.fetch_add(1); }

// A hook the environment does not supply counts as no question.
bool question() { return E().question_active && E().question_active(); }
// The screen thread sees the stock leave Step Edit a cycle late; a SEQ press meanwhile is the
// stock's, or SHIFT+SEQ back into Step Edit would be swallowed.
bool step_edit_up() { return !E().step_edit_active || E().step_edit_active(); }
bool question_or_dialog() { return question() || dialog_open(); }

// One bit per note in 32-bit words: note 82 is bit 18 of word 2. The index is only in range
// because callers pass checked or constant notes.
void swallow(int note) { B.swallowed[note >> 5].fetch_or(1u << (note & 31)); }
// Clears and tests the bit in one atomic step, so one consumed press accounts for one consumed
// release.
bool take_swallowed(int note) {
  uint32_t bit = 1u << (note & 31);
  return (B.swallowed[note >> 5].fetch_and(~bit) & bit) != 0;
}

bool zoom_pads_held() { return I.zoom_pads_held.load() != 0; }
int64_t job_step_ticks() { return S.zoom.load() ? 0 : stepscr_pv_step(); }
// Falls back to a fixed grid so that the step length is never zero or negative for the tick
// arithmetic of loop playback.
int64_t model_step_ticks() {
  step_model_view m;
  stepscr_model_view(&m);
  return m.step_ticks > 0 ? m.step_ticks : kStockGridFallback;
}

// ---- Track View ----

uint32_t cursor_track_bit() { return 1u << (S.tv_cursor.load() & 15); }
// The selected tracks, or the cursor's track without a selection.
uint32_t track_scope() {
  // An empty mask also falls back to the cursor's track, so the scope always names at least one
  // track.
  uint32_t mask = I.tv_mask.load();
  return I.tv_sel.load() == 0 || mask == 0 ? cursor_track_bit() : mask;
}
// Five tracks give 0x1f. Sixteen or more give the full 16-bit mask without shifting by the count,
// and no tracks give 0.
uint32_t every_track() {
  int n = S.track_count.load();
  return n >= 16 ? 0xffffu : n > 0 ? (1u << n) - 1 : 0;
}

// Only acts when there is no selection: the exchange from 0 to 2 fails otherwise, and an existing
// selection keeps its mask and range.
void select_cursor_track(int64_t from, int64_t to) {
  int none = 0;
  if (!I.tv_sel.compare_exchange_strong(none, 2)) return;
  I.tv_mask.store(cursor_track_bit());
  S.tv_from.store(from);
  S.tv_to.store(to);
}

// Copies the scope and range now, so the selection may move on before the job runs. Callers fill
// in whatever else their job type needs.
step_job track_job(int type) {
  step_job j{};
  j.type = type;
  j.mask = track_scope();
  j.from = S.tv_from.load();
  j.to = S.tv_to.load();
  return j;
}

// Copies the range and pastes it right behind itself, then moves the selection onto the copy. With
// a sequence of 3840 ticks, a selection of 960 to 2880 becomes 2880 to 3840, cut off at the
// sequence end.
void tv_duplicate() {
  if (I.tv_sel.load() == 0) select_cursor_track(S.tv_from.load(), S.tv_to.load());
  int64_t from = S.tv_from.load(), to = S.tv_to.load(), seq = S.seq_ticks.load();
  step_job copy = track_job(JOB_COPY_TRACKS);
  copy.mode = 1;
  step_job paste{};
  paste.type = JOB_PASTE_TRACKS;
  // The lowest selected track. Bit 16 is added because __builtin_ctz is undefined for 0; an empty
  // mask would give 16.
  paste.row = __builtin_ctz(copy.mask | 0x10000);
  paste.from = to;
  paste.mode = 1;
  // a paste without its copy would paste an older one
  if (!stepscr_post_armed(copy, &I.tv_paste_ready)) return;
  stepscr_job_post(paste);
  // When the range already ends at the sequence end, the paste is still posted but the selection
  // stays where it is.
  if (to < seq) {
    S.tv_from.store(to);
    S.tv_to.store(2 * to - from < seq ? 2 * to - from : seq);
  }
}

// The scroll position counts quarters, and a page is 16 steps: with 240-tick steps, 240 / 60 is 4
// quarters. Very short steps still scroll by one quarter.
void tv_scroll(int direction) {
  int64_t step = stepscr_tv_step(), page = step / 60 > 0 ? step / 60 : 1, seq = S.seq_ticks.load();
  int64_t old = S.tv_scroll.load(), now = old + direction * page;
  if (now < 0) now = 0;
  int64_t last_quarter = seq > 0 ? (seq - 1) / kQuarter : 0;
  // Stops at the start of the last page. With 7680 ticks the last quarter is 7, and pages of 4 put
  // the limit at 4.
  if (now > last_quarter) now = last_quarter / page * page;
  if (now == old) return;
  S.tv_scroll.store(int32_t(now));
  // The cursor moves by the time really scrolled, turned back into steps: 4 quarters at 240 ticks
  // are 16 steps. A clamped scroll thus moves it less.
  stepscr_tv_cursor_move(int((now - old) * kQuarter / step));
}

// SHIFT+PLAY loops the selection, or starts at the cursor: 1 consumed.
int tv_play(int shift) {
  // Plain PLAY passes through, and so does SHIFT+PLAY below when there is neither a selection nor
  // the setting to start at the cursor.
  if (!shift) return 0;
  if (I.tv_sel.load() != 0) {
    stepscr_sel_freeze(I.tv_sel);
    if (tvloop_play) tvloop_play(S.tv_from.load(), S.tv_to.load());
  } else if (settings_shift_play_cursor()) {
    if (tvloop_from) tvloop_from(S.tv_cursor_tick.load());
  } else {
    return 0;
  }
  return 1;
}

// A plain push drops the selection or starts a drawn one anchored at the cursor. With SHIFT it
// selects all tracks, or drops the selection if it already covers them all.
void tv_encoder_push(int shift) {
  if (!shift) {
    if (I.tv_sel.load() != 0) {
      I.tv_sel.store(0);
    } else {
      I.tv_anchor_track.store(S.tv_cursor.load());
      I.tv_anchor_tick.store(S.tv_cursor_tick.load());
      I.tv_mask_base.store(0);
      I.tv_sel.store(1);
    }
    stepscr_tv_range();
    return;
  }
  uint32_t all = every_track();
  stepscr_sel_freeze(I.tv_sel);
  if (I.tv_sel.load() != 0 && (I.tv_mask.load() & all) == all) {
    I.tv_sel.store(0);
    stepscr_tv_range();
    return;
  }
  // Sets the whole sequence as range only when nothing was selected. An existing selection keeps
  // its range, and the next line merely widens it to all tracks.
  select_cursor_track(0, S.seq_ticks.load());
  I.tv_mask.store(all);
}

// 1 consumed.
int track_view(int n, int shift) {
  // SHIFT with plus or minus is not a page move here: the gesture is dropped and the press passes
  // on.
  if ((n == kPlus || n == kMinus) && shift) {
    stepscr_gesture_drop_tv();
    return 0;
  }
  // A pending gesture is committed before the button acts, so the button's job follows it. The
  // encoder push is left out of the freeze below because a plain push ends or starts the selection
  // itself.
  if (n == kB1 || n == kB2 || n == kB3 || n == kEncoderPush || n == kPlus || n == kMinus) stepscr_tv_commit();
  if (n == kB1 || n == kB2 || n == kB3 || n == kPlus || n == kMinus) stepscr_sel_freeze(I.tv_sel);
  switch (n) {
    case kB1:
      if (shift) {
        step_job j{};
        j.type = JOB_DELETE_TRACK;
        j.row = S.tv_cursor.load();
        stepscr_job_post(j);
      } else if (I.tv_paste_ready.load()) {
        I.tv_paste_ready.store(0);
      } else {
        stepscr_post_armed(track_job(JOB_COPY_TRACKS), &I.tv_paste_ready);
      }
      return 1;
    case kB2:
      if (shift) {
        stepscr_job_post(track_job(JOB_AUTOMATE));
      } else if (I.tv_sel.load() != 0) {
        // The toggle goes into the base mask as well as the shown one, so the two stay in step.
        I.tv_mask_base.fetch_xor(cursor_track_bit());
        // fetch_xor returns the old mask, so the second xor gives the new one. Removing the last
        // track leaves 0, which ends the selection instead of keeping an empty one.
        if ((I.tv_mask.fetch_xor(cursor_track_bit()) ^ cursor_track_bit()) == 0) {
          I.tv_sel.store(0);
          stepscr_tv_range();
        }
      } else {
        select_cursor_track(0, S.seq_ticks.load());
      }
      return 1;
    case kB3:
      if (shift) {
        stepscr_up().explode_ask.call(stepscr_tv_question_valid);
      } else if (I.tv_paste_ready.load()) {
        // An armed paste lands at the cursor's track and tick, unlike the duplicate, which goes to
        // the end of the range.
        step_job j{};
        j.type = JOB_PASTE_TRACKS;
        j.row = S.tv_cursor.load();
        j.from = S.tv_cursor_tick.load();
        stepscr_job_post(j);
      } else {
        tv_duplicate();
      }
      return 1;
    case kPlus:
    case kMinus:
      tv_scroll(n == kPlus ? 1 : -1);
      return 1;
    case kPlay:
      return tv_play(shift);
    case kEncoderPush:
      tv_encoder_push(shift);
      return 1;
    default:
      return 0;
  }
}

// ---- Pad View ----

}  // namespace

// A type 5 record of the selection, or of the cursor cell without one.
step_job stepscr_sel_job() {
  // Callers reuse the record for other work by changing its type, as the clear and mute paths do,
  // so the choice between selection and cursor cell is made here alone.
  step_job j{};
  j.type = JOB_COPY;
  if (stepscr_sel_valid()) {
    j.rows = I.sel_rows.load() & int32_t(kAllRows);
    j.first = I.sel_first.load();
    j.last = I.sel_last.load();
    j.sel_bank = I.sel_bank.load();
  } else {
    j.rows = int32_t(1u << (stepscr_current_row() & 15));
    j.first = j.last = S.cursor.load();
    j.sel_bank = S.bank_kept.load();
  }
  j.step_ticks = job_step_ticks();
  return j;
}

namespace {

// Starts a frozen selection on the cursor's row and stretches it from step 0 to the last step. If
// the start fails, the bounds are left alone.
void whole_row_selection() {
  if (!stepscr_sel_start(2)) return;
  I.sel_first.store(0);
  I.sel_last.store(S.steps.load() - 1);
}

// Pastes behind the last selected step and moves the selection there. With 32 steps, a selection
// of 24 to 29 pastes at 30 and becomes 30 to 31, since the computed end of 35 is clamped.
void pv_duplicate() {
  if (!stepscr_sel_valid()) stepscr_sel_start(2);
  step_job copy = stepscr_sel_job();
  copy.mode = 1;
  int first = copy.first, last = copy.last, steps = S.steps.load();
  step_job paste{};
  paste.type = JOB_PASTE;
  paste.step = last + 1;
  paste.row = __builtin_ctz(uint32_t(copy.rows) | 0x10000);
  paste.mode = 1;
  paste.step_ticks = copy.step_ticks;
  if (!stepscr_post_armed(copy, &I.pv_paste_ready)) return;
  stepscr_job_post(paste);
  // A selection that reaches the last step has no room behind it, so it and the cursor stay put
  // although the paste was posted.
  if (stepscr_sel_valid() && last < steps - 1) {
    I.sel_first.store(last + 1);
    int end = last + (last - first + 1);
    I.sel_last.store(end < steps - 1 ? end : steps - 1);
    // the user sees where the copy went: the page holding it, the cursor on its first step
    S.follow_hold.store(1);
    S.cursor.store(last + 1);
    S.page.store((last + 1) / 16);
  }
  S.changes.fetch_add(1);
}

int pv_play(int shift) {
  if (!shift) return 0;
  int64_t l = model_step_ticks();
  if (stepscr_sel_valid()) {
    stepscr_sel_freeze(I.pv_sel);
    // The end tick is exclusive, so one more step is added: steps 4 to 7 at 240 ticks loop 960 to
    // 1920.
    if (tvloop_play) tvloop_play(I.sel_first.load() * l, l + I.sel_last.load() * l);
  } else if (settings_shift_play_cursor()) {
    if (tvloop_from) tvloop_from(S.cursor.load() * l);
  } else {
    return 0;
  }
  return 1;
}

void pv_encoder_push(int shift) {
  stepscr_pv_commit();
  // Read after the commit, so the decision sees the selection as the gesture left it.
  bool valid = stepscr_sel_valid();
  if (!shift) {
    if (valid)
      I.pv_sel.store(0);
    else
      stepscr_sel_start(1);
    return;
  }
  stepscr_sel_freeze(I.pv_sel);
  if (valid && (uint32_t(I.sel_rows.load()) & kAllRows) == kAllRows) {
    I.pv_sel.store(0);
  } else if (valid) {
    // Widens to all rows but keeps the selected steps; without a selection, the branch below takes
    // all steps as well.
    I.sel_rows.store(int32_t(kAllRows));
  } else {
    whole_row_selection();
    I.sel_rows.store(int32_t(kAllRows));
  }
}

// The panel stays open only for the second button, which moves to the next variation and posts a
// job. The first posts with the flag set and closes the panel, and the third closes it without a
// job.
void humanize_button(int n) {
  if (zoom_pads_held()) return;
  stepscr_sel_freeze(I.pv_sel);
  stepscr_pv_commit();
  if (n == kB2) {
    int v = R.humanize_values[kVariation].load();
    // Steps through 1 to 999 and wraps: 998 gives 999, 999 gives 1. Adding the maximum before the
    // second remainder keeps a negative value in range.
    R.humanize_values[kVariation].store((v % kVariationMax + kVariationMax) % kVariationMax + 1);
  }
  step_job j{};
  j.type = JOB_HUMANIZE;
  // The serial advances when the panel opens, so all jobs from one opening share a number.
  j.count = B.humanize_serial.load();
  j.flag = n == kB1;
  j.sel_bank = -1;
  // Only the second button sends the selection; otherwise the bank stays -1.
  if (n == kB2 && stepscr_sel_valid()) {
    j.rows = I.sel_rows.load() & int32_t(kAllRows);
    j.first = I.sel_first.load();
    j.last = I.sel_last.load();
    j.sel_bank = I.sel_bank.load();
  }
  j.step_ticks = job_step_ticks();
  for (int i = 0; i < 6; i++) j.humanize[i] = R.humanize_values[i].load();
  j.bar_ticks = S.bar_ticks.load();
  if (n == kB1) {
    stepscr_job_post(j);
    S.humanize_open.store(0);
  } else if (n == kB3) {
    S.humanize_open.store(0);
  } else {
    // Records the cells this job was sent for, and clears the dirty mark because the posted values
    // are now the current ones.
    R.humanize_memory[0].store(j.rows);
    R.humanize_memory[1].store(j.first);
    R.humanize_memory[2].store(j.last);
    R.humanize_memory[3].store(j.sel_bank);
    R.humanize_dirty.store(0);
    stepscr_job_post(j);
  }
}

// 1 consumed.
int pad_view_table(int n, int shift) {
  // While zoom pads are held, most buttons are consumed without effect, so they cannot change the
  // selection or page under the gesture.
  bool held = zoom_pads_held();
  switch (n) {
    case kB1:
      if (held) return 1;
      if (I.pv_paste_ready.load()) {
        I.pv_paste_ready.store(0);
      } else {
        step_job j = stepscr_sel_job();
        j.mode = shift ? 2 : 0;
        // a cut is pasted as a copy is, else its notes would be gone
        if (!stepscr_post_armed(j, &I.pv_paste_ready)) return 1;
        // The notes are cleared only once the copy job has been accepted; a refused copy returns
        // above and leaves them in place.
        if (shift) {
          j.type = JOB_CLEAR;
          stepscr_job_post(j);
        }
      }
      return 1;
    case kB2:
      if (shift) {
        stepscr_zoom_toggle();  // also while zoom pads are held
      } else if (held) {
        return 1;
      } else if (stepscr_sel_valid()) {
        uint32_t bit = 1u << (stepscr_current_row() & 15);
        // As in Track View, the row is toggled in both masks, and taking out the last row ends the
        // selection.
        I.sel_rows_base.fetch_xor(int32_t(bit));
        if ((uint32_t(I.sel_rows.fetch_xor(int32_t(bit))) ^ bit) == 0) I.pv_sel.store(0);
      } else {
        whole_row_selection();
      }
      return 1;
    case kB3:
      if (held) return 1;
      if (I.pv_paste_ready.load()) {
        step_job j{};
        j.type = JOB_PASTE;
        j.step = S.cursor.load();
        j.row = stepscr_current_row();
        j.step_ticks = job_step_ticks();
        stepscr_job_post(j);
      } else {
        pv_duplicate();
      }
      return 1;
    case kPlus:
    case kMinus:
      if (shift) {
        stepscr_gesture_drop_pv();
        return 0;
      }
      if (held) return 1;
      stepscr_pv_commit();
      stepscr_page_move(n == kPlus ? 1 : -1);
      return 1;
    case kPlay:
      return pv_play(shift);
    case kEncoderPush:
      if (!held) pv_encoder_push(shift);
      return 1;
    default:
      return 0;
  }
}

// 1 consumed.
int pad_view(int n, int shift) {
  bool panel = S.humanize_open.load() != 0;
  // CHOP passes on while a question or dialog is up. Otherwise it is always consumed, but only a
  // plain press with no zoom pads held and no panel toggles the spread.
  if (n == kChop) {
    if (question_or_dialog()) return 0;
    if (!shift && !zoom_pads_held() && !panel) stepscr_spread_toggle();
    return 1;
  }
  if (n == kB3 && shift && !panel) {
    stepscr_sel_freeze(I.pv_sel);
    stepscr_pv_commit();
    B.humanize_serial.fetch_add(1);
    R.humanize_dirty.store(1);
    S.humanize_open.store(1);
    return 1;
  }
  // Does not return: the press goes on to the table, which drops the gesture and answers 0.
  // stepscr_note reports no change for a 0, hence the call to changed() here.
  if ((n == kPlus || n == kMinus) && shift && panel) {
    R.humanize_dirty.store(1);
    changed();
  }
  // SHIFT+SAMPLE only ever closes the spread; with the spread off it passes through.
  if (n == kSample && shift) {
    if (!S.spread_on.load() || panel || question_or_dialog()) return 0;
    stepscr_spread_toggle();
    return 1;
  }
  bool button = n == kB1 || n == kB2 || n == kB3;
  // Comes before the freeze and the table, so the open panel owns the three buttons, with or
  // without SHIFT.
  if (panel && button) {
    humanize_button(n);
    return 1;
  }
  if (button || n == kPlus || n == kMinus) stepscr_sel_freeze(I.pv_sel);
  if (button) stepscr_pv_commit();
  return pad_view_table(n, shift);
}

}  // namespace

// The Pad View erase step: the held zoom pads' columns, else the selection or the cursor cell.
void stepscr_pv_erase() {
  stepscr_sel_freeze(I.pv_sel);
  // The gesture's kind, row, page and columns must be read together, and marking it used must hit
  // the same gesture.
  std::lock_guard hold(stepscr_g.gesture_mutex);
  step_pv_gesture& g = stepscr_g.pv;
  if (g.kind == 1 && zoom_pads_held()) {
    step_job j{};
    j.type = JOB_CLEAR;
    j.row = g.row;
    j.page = g.page;
    j.mask = uint32_t(g.cols);
    j.step_ticks = job_step_ticks();
    // Marked as used only if the job went out.
    if (stepscr_job_post(j)) g.used = 1;
    return;
  }
  // Pads held in any other kind of gesture erase nothing, rather than falling back to the
  // selection.
  if (zoom_pads_held()) return;
  stepscr_zoom_gesture_end();
  const bool selection = stepscr_sel_valid();
  step_job j = stepscr_sel_job();
  j.type = JOB_CLEAR;
  // The flag tells a lone cursor cell from a real selection, even one that covers a single cell.
  j.flag = selection ? 0 : 1;
  stepscr_job_post(j);
}

// Debug: the spread pad's notes as the stock list holds them (UI thread).
void stepscr_spread_dump(void*) {
  step_edit_ctx c;
  int ready = stepscr_edit_context(&c);
  if (!ready) {
    bkn_log("spread: no context (sel %d)\n", I.pv_sel.load());
    return;
  }
  int pad = c.current_pad;
  int note = pad >= 0 ? stepscr_pad_note(c.program, pad) : -1;
  uintptr_t list = stepscr_track_list(c);
  if (!list || note < 0) {
    bkn_log("spread: pad %d note %d list %p: nothing\n", pad + 1, note, reinterpret_cast<void*>(list));
    return;
  }
  step_walk w = stepscr_walk(list);
  bkn_log("spread: pad %d note %d, %ld events in the list\n", pad + 1, note, long(w.left));
  step_event e;
  int shown = 0;
  // Stops at the end of the list or after 64 matching notes; events that do not match are skipped
  // without counting.
  for (uintptr_t a; shown < kDumpEvents && (a = stepscr_walk_next(&w)) && stepscr_read_event(a, &e);) {
    if (e.bytes[L::ev_kind] != L::ev_kind_note || e.bytes[L::ev_note] != note) continue;
    bkn_log("spread: ev %d tick %ld len %ld note %d var %d\n", shown++, long(stepscr_ev<int64_t>(e, L::ev_tick)),
            long(stepscr_ev<int64_t>(e, L::ev_length)), note, stepscr_note_variant(e.bytes, c.spread_mode));
  }
}

// ---- selections and moves ----

int stepscr_current_row() {
  // Gives the row counted over all windows. A picked row wins, then the row of a picked pad, then
  // the model's cursor row, then 0; the window is likewise the picked one before the model's.
  step_model_view m;
  stepscr_model_view(&m);
  int rows = S.rows_shown.load(), window = S.window_pick.load();
  if (rows < 1 || rows > 16) rows = 16;
  if (window < 0) window = m.window < 0 ? 0 : m.window;
  int row = S.row_pick.load();
  if (row < 0) row = stepscr_pad_pick_row_in(m, S.pad_pick.load());
  if (row < 0) row = m.cursor_row < 0 ? 0 : m.cursor_row;
  return stepscr_window_first(window, rows) + row;
}

namespace {

// The bank the grid shows: the last build's, or, the view reset since (INT32_MIN), the shown
// snapshot's; INT32_MIN while neither is known.
int shown_bank() {
  int kept = S.bank_kept.load();
  if (kept != INT32_MIN) return kept;
  step_model_view m;
  stepscr_model_view(&m);
  return m.valid ? m.view_bank : INT32_MIN;
}

}  // namespace

// More than a query: it drops a selection whose bank is no longer the one shown. While the shown
// bank is unknown, the selection is kept.
int stepscr_sel_valid() {
  if (I.pv_sel.load() == 0) return 0;
  int bank = shown_bank(), sel = I.sel_bank.load();
  // begun before any bank was known: its bank is the first one shown
  if (sel == INT32_MIN && bank != INT32_MIN && I.sel_bank.compare_exchange_strong(sel, bank)) sel = bank;
  if (bank != INT32_MIN && sel != bank) {
    I.pv_sel.store(0);
    return 0;
  }
  return I.sel_rows.load() != 0;
}

// Begins a one-cell selection at the cursor, drawn for state 1 or frozen for 2, replacing any
// earlier one. Returns 0 without touching the bounds if the state changed meanwhile.
int stepscr_sel_start(int state) {
  // from the state seen here, so a change the screen thread made meanwhile stands
  int seen = I.pv_sel.load();
  if (!I.pv_sel.compare_exchange_strong(seen, state)) return 0;
  int row = stepscr_current_row(), cursor = S.cursor.load();
  B.sel_anchor_row.store(row);
  // The row with the spread's scroll added, so the anchor can be told from its place on the
  // screen.
  B.sel_anchor_value.store(row + S.spread_scroll.load());
  B.sel_anchor_step.store(cursor);
  I.sel_first.store(cursor);
  I.sel_last.store(cursor);
  I.sel_rows.store(int32_t(1u << (row & 15)));
  I.sel_rows_base.store(0);
  I.sel_bank.store(shown_bank());
  return 1;
}

// Only turns 1 into 2. No selection and an already frozen one stay as they are, so callers need
// not check first.
void stepscr_sel_freeze(at<int32_t>& sel) {
  int drawn = 1;
  sel.compare_exchange_strong(drawn, 2);
}

void stepscr_spread_toggle() {
  // Commits before the switch, while the gesture's rows still belong to the old view. The
  // selection, picks and kept bank are reset after it for the same reason.
  stepscr_pv_commit();
  int now = !S.spread_on.load();
  S.spread_on.store(now);
  I.pv_sel.store(0);
  S.row_pick.store(-1);
  S.window_pick.store(-1);
  S.bank_kept.store(INT32_MIN);
  S.pad_pick.store(-1);
  step_job j{};
  j.type = JOB_SPREAD;
  j.flag = now;
  stepscr_job_post(j);
}

void stepscr_page_move(int step) {
  S.follow_hold.store(1);
  int pages = S.pages.load(), steps = S.steps.load();
  int page = S.page.load() + step;
  // The upper limit is applied first, so that with no pages the resulting -1 is still raised to 0.
  if (page > pages - 1) page = pages - 1;
  if (page < 0) page = 0;
  // Keeps the column: step 21 is column 5, so page 2 gives 37, or 35 if there are only 36 steps.
  int cursor = page * 16 + S.cursor.load() % 16;
  if (cursor > steps - 1) cursor = steps - 1;
  S.page.store(page);
  S.cursor.store(cursor < 0 ? 0 : cursor);
}

int stepscr_zoom_toggle() {
  const bool on = !S.zoom.load();
  // the zoom's step borrows the stock Time Correct when it can, else it is the stock's grid
  const bool borrows = on ? E().save_hooked && E().save_hooked() : S.zoom_on.load() == 1;
  const int g = S.grid.load();
  step_model_view m;
  stepscr_model_view(&m);
  const int64_t a = stepscr_pv_step();
  // The grid index is checked against 0 to 10 before it is used in the table; otherwise the
  // model's ticks serve, and the fixed grid if those are not positive.
  const int64_t z = borrows && g >= 0 && g <= 10 ? kTcStepTicks[g] : m.tc_ticks > 0 ? m.tc_ticks : kStockGridFallback;
  S.zoom.store(on);
  const int64_t from = on ? a : z, to = on ? z : a;
  if (a != z && from >= 1 && to >= 1) {
    // Keeps the cursor at the same time, rounded down: step 6 at 240 ticks becomes step 24 at 60,
    // while step 27 at 60 goes back to step 6.
    int cursor = int(from * S.cursor.load() / to);
    S.cursor.store(cursor);
    S.page.store(cursor / 16);
    // The selection's bounds count steps of the old length and would cover another stretch of
    // time.
    I.pv_sel.store(0);
  }
  if (verbose()) bkn_log("stepscr: zoom %s (step %ld -> %ld)\n", on ? "on" : "off", long(from), long(to));
  changed();
  return on;
}

// ---- the note capture ----

int stepscr_note(int n, int v, int shift) {
  // Also keeps the index into the swallowed bits within the array.
  if (n < 0 || n >= kNotes) return 0;
  if (verbose() && (n == kChop || n == kL16) && S.screen_on.load()) {
    bkn_log("spread: note 0x%02x vel %d shift %d view %d\n", n, v, shift, S.view.load());
    if (n == kChop && v && S.view.load() == 0) stepscr_post(stepscr_spread_dump);
  }
  // Runs even with the screen off and does not consume the press by itself.
  if (n == kStop && v && tvloop_stop) tvloop_stop();
  // Decided before the view and screen checks, so a consumed press gets its release consumed even
  // if the screen has closed in between.
  if (!v) return take_swallowed(n) ? 1 : 0;
  const int view = S.view.load();
  if (n == kPlay) {
    if (!shift) {
      if (tvloop_restore) tvloop_restore(0);
    } else {
      bool selection = view == 1 ? I.tv_sel.load() != 0 : stepscr_sel_valid();
      // Without a selection on the screen, SHIFT+PLAY first tries to resume the earlier loop; if
      // that reports 0, the press goes on to the view.
      if ((!S.screen_on.load() || !selection) && tvloop_again && tvloop_again()) {
        swallow(n);
        return 1;
      }
    }
  }
  // a stock question over the screen takes the buttons before the poll sees it
  if (!S.screen_on.load() || question()) return 0;
  if (!(view == 1 ? track_view(n, shift) : pad_view(n, shift))) return 0;
  swallow(n);
  changed();
  return 1;
}

// Takes plain MUTE only when there is a selection; unlike the copy and erase paths it has no
// fallback to the cursor, and the press passes on.
int stepscr_mute(int n, int v, int shift) {
  if (n != kMute) return 0;
  if (!v) return take_swallowed(n) ? 1 : 0;
  if (shift || !S.screen_on.load() || question_or_dialog()) return 0;
  step_job j{};
  if (S.view.load() == 1) {
    if (I.tv_sel.load() == 0) return 0;
    stepscr_sel_freeze(I.tv_sel);
    j = track_job(JOB_MUTE_NOTES);
    j.flag = 1;
  } else {
    if (!stepscr_sel_valid()) return 0;
    stepscr_sel_freeze(I.pv_sel);
    j = stepscr_sel_job();
    j.type = JOB_MUTE_NOTES;
  }
  stepscr_job_post(j);
  swallow(n);
  changed();
  return 1;
}

// The press only arms the erase, and the release carries it out unless something used the hold.
// Held zoom pads are the exception: their columns are erased at the press, and the hold is marked
// used.
void stepscr_erase(int pressed) {
  S.erase_held.store(pressed);
  const bool screen = S.screen_on.load() != 0, track_view = S.view.load() == 1;
  if (pressed) {
    if (S.shift.load() || !screen) {
      S.erase_used.store(1);
    } else if (!track_view && zoom_pads_held()) {
      stepscr_pv_erase();
      S.erase_used.store(1);
    } else {
      S.erase_used.store(0);
    }
    return;
  }
  // The exchange marks the hold as spent, so a second release without a new press erases nothing.
  if (S.erase_used.exchange(1) || !screen || question()) return;
  if (!track_view) {
    stepscr_pv_erase();
    return;
  }
  stepscr_sel_freeze(I.tv_sel);
  stepscr_job_post(track_job(JOB_ERASE_TRACKS));
}

// Marks the hold as used in a combination, which keeps the release from erasing.
void stepscr_erase_combo() { S.erase_used.store(1); }

// Moves only from 1 to 2; any other state stands.
void stepscr_erase_q_built() {
  int armed = 1;
  S.erase_q_state.compare_exchange_strong(armed, 2);
}

// Answers the erase question with its button. The job takes the pad, page and step length stored
// for the question, not what the screen shows now, and the state returns to 0 so that a second
// press posts nothing.
int stepscr_erase_q_note(int n, int pressed) {
  if (n != kB2) return 0;
  if (!pressed) return B.erase_q_swallowed.exchange(0);
  if (S.erase_q_state.load() != 3 || !question()) return 0;
  step_job j{};
  j.type = JOB_ERASE_PAGE;
  j.pad = S.erase_q_pad.load();
  j.page = S.erase_q_page.load();
  j.step_ticks = S.erase_q_step_ticks.load();
  stepscr_job_post(j);
  S.erase_q_state.store(0);
  B.erase_q_swallowed.store(1);
  return 1;
}

// Returns 0 if the note is not its concern, 1 if consumed, 2 for the release of an unused plain
// SEQ hold, and 3 when another press ends the hold.
int stepscr_seq_note(int n, int v, int shift) {
  if (n == kSeq) {
    if (v) {
      if (!S.screen_on.load() || !step_edit_up()) return 0;
      R.seq_held.store(1);
      S.seq_used.store(0);
      R.seq_pick.store(0);
      // SHIFT is remembered from the press, since it may be let go before SEQ is.
      B.seq_shift.store(shift != 0);
      changed();
      return 1;
    }
    if (!R.seq_held.load()) return 0;
    // Taken with an exchange so that a pick is posted once; 0 means nothing was picked.
    if (int pick = R.seq_pick.exchange(0)) {
      step_job j{};
      j.type = JOB_SEQUENCE;
      j.pad = pick;
      j.flag = 1;
      stepscr_job_post(j);
    }
    R.seq_held.store(0);
    changed();
    return B.seq_shift.load() || S.seq_used.load() ? 1 : 2;
  }
  // SHIFT does not break the hold, and neither does any note once the hold has been used. The pick
  // is dropped, so the later release posts no sequence job.
  if (v && n != kShift && R.seq_held.load() && !S.seq_used.load()) {
    R.seq_pick.store(0);
    R.seq_held.store(0);
    changed();
    return 3;
  }
  return 0;
}

int stepscr_seq_held() { return R.seq_held.load() != 0; }

int stepscr_sample_note(int n, int v, int shift) {
  if (n == kSample) {
    if (v) {
      // The hold exists only in the zoomed Pad View without SHIFT; anywhere else SAMPLE passes
      // through.
      if (shift || !S.screen_on.load() || S.view.load() != 0 || !S.zoom.load()) return 0;
      S.sample_used.store(0);
      B.sample_press_ms.store(clock_ms());
      I.sample_held.store(1);
      changed();
      return 1;
    }
    // A hold already ended by another note leaves nothing to release, so this release passes on.
    if (!I.sample_held.exchange(0)) return 0;
    changed();
    if (S.sample_used.load()) return 1;
    // An unused hold of 299 ms is a tap and gives 2, one of 300 ms gives 1. Without a clock hook
    // both times are 0, so it counts as a tap.
    return clock_ms() - B.sample_press_ms.load() < kTapMs ? 2 : 1;
  }
  if (v && n != kShift && I.sample_held.load() && !S.sample_used.load()) {
    I.sample_held.store(0);
    changed();
    return 3;
  }
  return 0;
}
