// Pad View edits on steps, run by the worker on the stock UI thread: clear or cut the selected or
// cursor steps, record a note at the cursor, set the grid (the stock Time Correct), erase one
// pad's events of a page, and the zoom, which borrows the stock Time Correct.
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/peek.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/stepscr/stepscr_state.h"
#include "sequencer/stepscr/stepscr_stock.h"
#include "sequencer/tseq/tseq.h"

namespace {

namespace L = stock_layout;
stepscr_state& S = stepscr_st;

const stepscr_fns& F() { return stepscr_fn(); }
const stepscr_env& E() { return stepscr_env_now(); }

// A Time Correct of n per bar gives steps of kBarTicks / n: 16 per bar is 3840 / 16 = 240 ticks.
constexpr int64_t kBarTicks = 3840;
constexpr long kSoundMs = 250;
constexpr int kTcMax = 10;

int current_step(uintptr_t controller) { return stepscr_peek_i32(controller + L::stepedit_step, -1); }

// The setter is handed an address inside the holder, not the holder itself. With the stock
// function unbound this does nothing, and callers get no sign of it.
void set_time_correct(uintptr_t holder, int value) {
  if (F().set_time_correct) F().set_time_correct(holder + L::tcholder_setter_this, value);
}

// The user's Time Correct and its holder, in both copies.
void keep_user(int value, uintptr_t holder) {
  S.tc_user_work.store(value);
  S.tc_user.store(value);
  S.tc_holder_work.store(holder);
  S.tc_holder.store(holder);
}

// "%c%02d": bank letter and pad number.
void pad_label(char out[16], int pad) { snprintf(out, 16, "%c%02d", 'A' + ((pad >> 4) & 7), (pad & 15) + 1); }

// Builds one filter from the job, counts its matches while looking for the note farthest off the
// grid, then erases either that note or every match. A missing host or track list leaves found at
// 0, so nothing is erased, but the refresh at the end still runs.
void clear_selection(const step_job& job, const step_edit_ctx& c, int64_t l) {
  // A job may carry its own step width; without one the width from the prologue counts.
  const int64_t g = job.step_ticks > 0 ? job.step_ticks : l;
  uintptr_t host = stepscr_host(c), list = stepscr_track_list(c);
  step_sel_filter f;
  bool ok = stepscr_selection_filter(c, job, g, 0, &f) && host && list;
  // how far off the user's grid a note lies decides which one ERASE takes from the cursor cell
  int user = S.tc_user_work.load();
  // A negative value means the zoom holds no Time Correct aside, so what the stock holder has now
  // is the user's own setting.
  if (user < 0) {
    uintptr_t holder = peek_ptr(c.controller + L::stepedit_tc_holder);
    user = holder ? stepscr_peek_i32(holder + L::tcholder_value, -1) : -1;
  }
  int division = stepscr_tc_division(user);
  int64_t d = division ? kBarTicks / division : g;
  int found = 0;
  int64_t far = ok ? stepscr_farthest_off_grid(list, f, d, &found) : 0;
  const bool spread = c.window_start < 0;
  int cleared = 0;
  if (found > 0) {
    // With flag 1 and several matches a single note goes per call. For notes at ticks 0 and 50 on
    // a 240 grid the distances are 0 and 50, so the one at 50 is taken first.
    bool one = job.flag == 1 && found > 1;
    if (one) {
      f.one_tick = 1;
      f.tick = far;
    }
    uint32_t rows = uint32_t(job.rows) & 0xffff;
    // The undo text names a pad only when there is exactly one: in bank 1, rows 0x0004 gives 1 *
    // 16 + 2 = 18, while two set bits give -1.
    int cell = spread ? c.current_pad : __builtin_popcount(rows) == 1 ? c.bank * 16 + __builtin_ctz(rows) : -1;
    char text[64];
    stepscr_undo_label(text, c, job.mode == 2 ? "Cut Steps" : "Clear Steps", 0, cell);
    if (stepscr_erase(host, list, stepscr_filter_closure(&f, stepscr_selection_match_cb), text)) cleared = one ? 1 : found;
  }
  bkn_log("stepscr: clear pads %04x steps %d..%d: %d notes (of %d)\n", unsigned(job.rows), job.first, job.last,
          cleared, found);
  char label[16];
  uint32_t rows = uint32_t(job.rows) & 0xffff;
  if (spread && c.current_pad >= 0)
    pad_label(label, c.current_pad);
  else if (__builtin_popcount(rows) == 1)
    snprintf(label, sizeof label, "%c%02d", 'A' + (c.bank & 7), __builtin_ctz(rows) + 1);
  else
    snprintf(label, sizeof label, "%d pads", __builtin_popcount(rows));
  // A cut that took nothing stays silent; a clear reports even 0 notes. The end tick is exclusive:
  // steps 4 to 7 at 240 ticks show as 960 to 1920.
  if (!(job.mode == 2 && cleared == 0)) stepscr_cleared_popup(cleared, label, g * job.first, g * (int64_t(job.last) + 1));
  stepscr_model_refresh(nullptr);
  // The thread compares this counter with the values at its last draw and last refresh, so raising
  // it brings both.
  S.changes.fetch_add(1);
}

// Clears the steps set in job.mask, 16 bits for one page, on a single row. All of it goes into one
// undo group.
void clear_row(const step_job& job, const step_edit_ctx& c, int64_t l) {
  const bool spread = c.window_start < 0;
  int cell = spread ? c.current_pad : c.window_start + job.row;
  int index = job.row + (spread ? 0 : stepscr_window_first(c.window, S.rows_shown.load()));
  int key = stepscr_row_key(c, index);
  if (key < 0) return;
  bool any = false;
  // Looks for at least one note before the group is opened, so a row with nothing to clear leaves
  // no empty entry in Undo.
  for (int j = 0; j < 16 && !any; j++) {
    step_event e;
    any = (job.mask >> j & 1) && stepscr_notes_at_step(c, key, job.page * 16 + j, l, &e, 1) > 0;
  }
  uintptr_t host = stepscr_host(c);
  if (!any || !host) return;
  char text[64];
  // Holds the stock's 24-byte group record, which group_end needs again after the loop; keep the
  // buffer alive until then.
  alignas(8) unsigned char group[24];
  // clears one by one would be as many Undo steps
  if (stepscr_undo_open(host, stepscr_undo_label(text, c, "Clear Steps", 0, cell), group) != 1) {
    bkn_log("stepscr: clear row %d page %d: no undo group -- nothing\n", job.row, job.page);
    return;
  }
  int total = 0;
  for (int j = 0; j < 16; j++)
    if (job.mask >> j & 1) total += stepscr_clear_row_step(c, job.page * 16 + j, cell, key, l);
  if (F().group_end) F().group_end(group);
  bkn_log("stepscr: clear row %d page %d mask %04x: %d notes\n", job.row, job.page, unsigned(job.mask), total);
}

}  // namespace

// Returns the tick of the match farthest from its nearest grid line, and the number of matches in
// *found. The result is 0 when nothing matched, which is also a valid tick, so test *found first.
int64_t stepscr_farthest_off_grid(uintptr_t list, const step_sel_filter& f, int64_t d, int* found) {
  *found = 0;
  int64_t far = 0, farthest = -1;
  step_walk w = stepscr_walk(list);
  while (uintptr_t at = stepscr_walk_next(&w)) {
    if (!stepscr_selection_match(f, at)) continue;
    (*found)++;
    int64_t tick = int64_t(peek_ptr(at + L::ev_tick));
    // Floor division keeps m within 0 to d - 1 for negative ticks too. Tick 470 on a 240 grid
    // gives m = 230, and the nearer line is then 10 ticks away.
    int64_t m = d > 0 ? tick - stepscr_floor_div(tick, d) * d : 0;
    int64_t distance = m < d - m ? m : d - m;
    // Using >= lets the later note in list order win a tie.
    if (distance >= farthest) farthest = distance, far = tick;
  }
  return far;
}

// Returns the holder only if two stock objects agree: the divisions kept by the quantiser must map
// to the same enum value the holder has. On 0 the caller must change nothing, though *value is
// filled in either way.
uintptr_t stepscr_time_correct(const step_edit_ctx& c, int* value) {
  uintptr_t quantiser = peek_ptr(c.controller + L::stepedit_quantiser);
  uintptr_t holder = peek_ptr(c.controller + L::stepedit_tc_holder);
  *value = holder ? stepscr_peek_i32(holder + L::tcholder_value, -1) : -1;
  float divisions = 0;
  if (!quantiser || peek_bytes(&divisions, quantiser + L::quant_divisions, sizeof divisions) != 0) divisions = 0;
  int at = -1;
  for (int v = 0; v <= kTcMax; v++)
    if (float(stepscr_tc_division(v)) == divisions) at = v;
  if (!holder || at < 0 || at != *value) {
    bkn_log("stepscr: grid: divisions %.1f / enum %d do not match -- no change\n", double(divisions), *value);
    return 0;
  }
  return holder;
}

// Clears one step of one row and returns the number of notes erased. A key without bit 0x100 is a
// plain note and goes to the cell clear; with it, the low 8 bits are the note, bits 9 and 10 a
// second field, and the rest a signed value stored plus 256. Key 545596 splits into 60, 1 and 266
// - 256 = 10.
int stepscr_clear_row_step(const step_edit_ctx& c, int step, int cell, int key, int64_t l) {
  if (key < 0) return 0;
  if (!(key & 0x100)) return stepscr_clear_cell_notes(c, step, cell, key & 0xff, l);
  // The window reaches half a step to each side: step 4 at 240 ticks covers 840 to 1080.
  step_variant_window w{l * step - l / 2, l * step + l / 2, key & 0xff, (key >> 9) & 3, (key >> 11) - 256};
  uintptr_t list = stepscr_track_list(c), host = stepscr_host(c);
  // Counted before erasing, because stepscr_erase only tells whether a command came back.
  int count = list ? stepscr_count_variant_notes(list, w) : 0;
  if (count <= 0 || !host) return 0;
  char text[64];
  stepscr_undo_label(text, c, "Clear Steps", 0, cell);
  return stepscr_erase(host, list, stepscr_filter_closure(&w, stepscr_variant_filter), text) ? count : 0;
}

void stepscr_clear_steps(const step_job& job) {
  step_edit_ctx c;
  int64_t l = 0, s = 0;
  if (!stepscr_prologue(&c, "clear", &l, &s)) return;
  // A job with row bits works on the selection; with none it names a single row and a step mask.
  if (job.rows)
    clear_selection(job, c, l);
  else
    clear_row(job, c, l);
}

void stepscr_rec_step(const step_job& job) {
  step_edit_ctx c;
  int64_t l = 0, s = 0;
  if (!stepscr_prologue(&c, "rec", &l, &s)) return;
  int pad = job.pad + c.pad_bank * 16;
  int note = stepscr_pad_note(c.program, pad);
  // Turns a step of the job's own width into the nearest controller step: step 3 at 480 ticks with
  // l = 240 is (1440 + 120) / 240 = 6.
  int step = job.step_ticks > 0 ? int((job.step_ticks * job.step + l / 2) / l) : job.step;
  int64_t tick = l * step;
  if (tick >= s || tick < 0 || note < 0 || note > 127) return;
  // Sounded ahead of the duplicate check, so the pad is heard even where the step already has its
  // note.
  tseq_trigger_post_vel(pad, kSoundMs, job.velocity);
  step_event e;
  if (stepscr_notes_at_step(c, note, step, l, &e, 1) > 0) {
    bkn_log("stepscr: rec step %d pad %d: already set\n", step, pad + 1);
    return;
  }
  if (!F().stepedit_locate || !F().add_event) return;
  F().stepedit_locate(c.controller, tick);
  // add_event takes no tick, so the place comes from the controller's position. If the locate did
  // not land on the wanted step, adding now would put the note elsewhere.
  if (current_step(c.controller) != step) return;
  F().add_event(c.controller, pad, 0, job.velocity);
  bkn_log("stepscr: rec step %d pad %d note %d: added (vel %.2f)\n", step, pad + 1, note, double(job.velocity));
}

void stepscr_grid(const step_job& job) {
  step_edit_ctx c;
  if (!stepscr_ready(&c, "grid")) return;
  int now;
  uintptr_t holder = stepscr_time_correct(c, &now);
  if (!holder || job.flag < 0 || job.flag > kTcMax || job.flag == now) return;
  // While the zoom holds the user's Time Correct aside, a new grid replaces the zoom's value and
  // leaves the user's untouched.
  bool held = S.tc_user_work.load() >= 0;
  // The zoom is chosen but its swap has not run yet. Setting the grid now would make the new value
  // look like the user's own when the swap puts it aside.
  if (!held && S.zoom.load() && E().save_hooked && E().save_hooked()) {
    bkn_log("stepscr: grid: the zoom swap is not in yet -- it brings %d per bar\n", stepscr_tc_division(job.flag));
    return;
  }
  if (held) {
    // During the stock call both the old and the new value are marked as ours; afterwards both
    // marks settle on the new one. stepscr_zoom keeps the same order.
    S.tc_ours_prev.store(S.tc_zoom.load());
    S.tc_ours_now.store(job.flag);
  }
  set_time_correct(holder, job.flag);
  if (held) {
    S.tc_zoom.store(job.flag);
    S.tc_ours_now.store(job.flag);
    S.tc_ours_prev.store(job.flag);
  }
  bkn_log("stepscr: grid %d -> %d per bar\n", stepscr_tc_division(now), stepscr_tc_division(job.flag));
  S.changes.fetch_add(1);
}

// A negative flag ends the zoom and gives the user's Time Correct back; otherwise the flag is the
// enum value to zoom to.
void stepscr_zoom(const step_job& job) {
  if (job.flag < 0) {
    // Cleared before the early return, since the thread compares zoom_on with what it wants and
    // would go on posting this job.
    S.zoom_on.store(0);
    int user = S.tc_user_work.load();
    if (user < 0) return;
    uintptr_t holder = S.tc_holder_work.load();
    int now = holder ? stepscr_peek_i32(holder + L::tcholder_value, -1) : -1;
    const char* how = "changed elsewhere -- kept";
    // Put back only if the holder still has the zoom's value. Another value means someone changed
    // the Time Correct meanwhile, and that choice stands.
    if (now == S.tc_zoom.load()) {
      if (user != now) set_time_correct(holder, user);
      how = "back";
    }
    bkn_log("stepscr: zoom off: Time Correct %d per bar %s\n", stepscr_tc_division(user), how);
    keep_user(-1, holder);
    S.tc_zoom.store(-1);
    S.tc_ours_now.store(-1);
    S.tc_ours_prev.store(-1);
    S.changes.fetch_add(1);
    return;
  }
  if (!E().save_hooked || !E().save_hooked()) {
    bkn_log("stepscr: zoom: no save hook -- the grid stays the Time Correct\n");
    return;
  }
  if (job.flag > kTcMax) return;
  step_edit_ctx c;
  if (!stepscr_ready(&c, "zoom")) return;
  int now;
  uintptr_t holder = stepscr_time_correct(c, &now);
  if (!holder) return;
  // Saved on the first swap only. On a second zoom step the holder already has the zoom's value,
  // and saving it would lose the user's.
  if (S.tc_user_work.load() < 0) keep_user(now, holder);
  S.tc_ours_prev.store(S.tc_zoom.load());
  S.tc_ours_now.store(job.flag);
  if (now != job.flag) set_time_correct(holder, job.flag);
  S.tc_zoom.store(job.flag);
  S.tc_ours_now.store(job.flag);
  S.tc_ours_prev.store(job.flag);
  S.zoom_on.store(1);
  bkn_log("stepscr: zoom on: %d per bar (Time Correct %d per bar aside)\n", stepscr_tc_division(job.flag),
          stepscr_tc_division(S.tc_user_work.load()));
  S.changes.fetch_add(1);
}

void stepscr_erase_page(const step_job& job) {
  step_edit_ctx c;
  if (!stepscr_edit_context(&c)) return;
  int64_t l = stepscr_peek_i64(c.controller + L::stepedit_step_ticks);
  int64_t s = stepscr_peek_i64(c.controller + L::stepedit_seq_ticks);
  if (l <= 0 || s <= 0) return;
  S.step_ticks_seen.store(l);
  // Each read falls to 0 once an earlier one did, so the single test below covers a break anywhere
  // in the chain.
  uintptr_t eraser = E().eraser ? E().eraser() : 0;
  uintptr_t host = eraser ? peek_ptr(eraser + L::eraser_context) : 0;
  uintptr_t current = eraser ? peek_ptr(eraser + L::eraser_current) : 0;
  uintptr_t program = current ? peek_ptr(current + L::ecur_program) : 0;
  uintptr_t clip = current ? peek_ptr(current + L::ecur_clip) : 0;
  uintptr_t list = stepscr_track_list(c);
  // the clip is its own event list
  if (!host || !clip || program != c.program || list != clip) {
    bkn_log("stepscr: erase page: objects do not match -- no erase (eraser %p cf %p cur %p clip %p prog %p/%p evlist "
            "%p/%p)\n",
            reinterpret_cast<void*>(eraser), reinterpret_cast<void*>(host), reinterpret_cast<void*>(current),
            reinterpret_cast<void*>(clip), reinterpret_cast<void*>(program), reinterpret_cast<void*>(c.program),
            reinterpret_cast<void*>(list), reinterpret_cast<void*>(clip));
    return;
  }
  int pad = job.pad + c.pad_bank * 16;
  int64_t page = (job.step_ticks > 0 ? job.step_ticks : l) * 16;
  // Starts half a controller step early, to catch notes played just ahead of the page. With
  // 240-tick steps page 2 runs from 7680 - 120 = 7560 up to 11400.
  int64_t from = page * job.page - l / 2;
  stepscr_pad_filter f;
  int count = 0;
  if (stepscr_pad_filter_make(&f, c.program, pad, from, from + page, nullptr)) count = stepscr_pad_filter_count(clip, f);
  if (count > 0) {
    char text[64];
    stepscr_undo_label(text, c, "Erase Page", 0, pad);
    // When no command comes back, nothing was erased, so the count in the log drops to 0.
    if (!stepscr_erase(host, clip, stepscr_filter_closure(&f, stepscr_pad_filter_cb), text)) count = 0;
  }
  bkn_log("stepscr: erase page %d pad %d: %d events\n", job.page, pad + 1, count);
  S.changes.fetch_add(1);
}
