// The step screen's lifecycle: its module state, the job queue and the worker that runs the jobs
// on the stock UI thread (presses, releases, track selection and spread switches inline, the
// rest through the handler rows), the one undo group, the save hooks and Time Correct state, and
// the small exports of the note capture and the compositor.
#include "sequencer/stepscr/stepscr.h"

#include <cstring>
#include <mutex>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "core/settings.h"
#include "sequencer/stepscr/stepscr_automate.h"
#include "sequencer/stepscr/stepscr_state.h"
#include "sequencer/stepscr/stepscr_stock.h"
#include "sequencer/stepscr/stepscr_humanize.h"
#include "sequencer/stepscr/stepscr_tracks.h"


namespace {

namespace L = stock_layout;
stepscr_state& S = stepscr_st;

const stepscr_env& E() { return stepscr_env_now(); }
const stepscr_fns& F() { return stepscr_fn(); }

bool verbose() { return S.verbose.load(std::memory_order_relaxed) != 0; }

// ---- the queue ----

std::mutex queue_lock;
// The oldest job is at index 0, and entries up to queue_count are valid.
int32_t queue_count;  // under queue_lock
step_job queue[kJobQueue];

// The handler rows of the modules built so far.
[[maybe_unused]] const bool rows_filled = [] {
  // Filled while the library loads. Presses, releases, track selection and spread switches get no
  // row because run_job handles them itself; another type with a null row is dropped there.
  stepscr_handlers[JOB_GESTURE] = stepscr_commit;
  stepscr_handlers[JOB_VALUE] = stepscr_value;
  stepscr_handlers[JOB_SEQUENCE] = stepscr_select_sequence;
  stepscr_handlers[JOB_ERASE_TRACKS] = stepscr_track_erase;
  stepscr_handlers[JOB_NUDGE_TRACKS] = stepscr_track_nudge;
  stepscr_handlers[JOB_COPY_TRACKS] = stepscr_track_copy;
  stepscr_handlers[JOB_PASTE_TRACKS] = stepscr_track_paste;
  stepscr_handlers[JOB_DELETE_TRACK] = stepscr_delete_track;
  stepscr_handlers[JOB_EDIT_TRACKS] = stepscr_track_edit;
  stepscr_handlers[JOB_RECORD_TRACK] = stepscr_track_rec;
  stepscr_handlers[JOB_MUTE_NOTES] = stepscr_mute_notes;
  stepscr_handlers[JOB_HUMANIZE] = stepscr_humanize;
  stepscr_handlers[JOB_CLEAR] = stepscr_clear_steps;
  stepscr_handlers[JOB_RECORD_STEP] = stepscr_rec_step;
  stepscr_handlers[JOB_COPY] = stepscr_copy_steps;
  stepscr_handlers[JOB_PASTE] = stepscr_paste_steps;
  stepscr_handlers[JOB_GRID] = stepscr_grid;
  stepscr_handlers[JOB_ERASE_PAGE] = stepscr_erase_page;
  stepscr_handlers[JOB_ZOOM] = stepscr_zoom;
  stepscr_handlers[JOB_AUTOMATE] = stepscr_track_automate;
  return true;
}();

// ---- the undo group (UI thread only) ----

bool group_open;
// The stock fills this in at begin and needs it again at end, so it lives outside both functions.
alignas(8) unsigned char group_record[24];

// ---- reads of the Step Edit controller ----

int32_t peek_i32(uintptr_t address, int32_t fallback) { return int32_t(peek_u32(address, uint32_t(fallback))); }
// -1 when the field cannot be read, which never equals a step a press accepts.
int current_step(uintptr_t controller) { return peek_i32(controller + L::stepedit_step, -1); }

// A job's pad slot indexes pad_marks: anything else leaves no mark.
bool slot_ok(int pad) { return pad >= 0 && pad < 16; }

// From this step length up, a press in the pad rows adds nothing.
constexpr int64_t kOverviewTicks = 3840;

// Pad rows show the rows the gesture began on, or its row would name another pad.
bool rows_agree(const char* word, const step_job& job, const step_edit_ctx& c) {
  if (job.bank == c.bank && job.window == c.window) return true;
  bkn_log("stepscr: %s: bank %d window %d shown, job of bank %d window %d -- no edit\n", word, c.bank, c.window,
          job.bank, job.window);
  return false;
}

// The pad of a Pad View row and its note, or -1.
int row_pad(const step_edit_ctx& c, int row) {
  // The sum is checked as well as the row: a window starting at 126 gives pad 127 for row 1, but
  // 128 for row 2, and so -1.
  if (row < 0 || row >= kRows || c.window_start < 0) return -1;
  int pad = c.window_start + row;
  return pad >= 0 && pad < 128 ? pad : -1;
}

void press_pad_rows(const step_job& job) {
  step_edit_ctx c;
  int64_t step_ticks = 0, seq_ticks = 0;
  if (!stepscr_prologue(&c, "press", &step_ticks, &seq_ticks)) return;
  // An earlier mark of this slot goes before the checks below, so a press they refuse cannot make
  // its release clear a step.
  if (slot_ok(job.pad)) S.pad_marks[job.pad] = 0;
  if (!rows_agree("press", job, c)) return;
  int pad = row_pad(c, job.row);
  int note = pad >= 0 ? stepscr_pad_note(c.program, pad) : -1;
  if (job.step < 0) return;
  int64_t start = step_ticks * job.step;
  // A step must start inside the sequence: with 240-tick steps and 3840 ticks, step 15 is the last
  // and step 16 is refused.
  if (start >= seq_ticks || note < 0 || note > 127) return;
  if (step_ticks >= kOverviewTicks) {
    bkn_log("stepscr: zoom Bar: overview, no add\n");
    return;
  }
  // Room for one event is enough, as only the presence of a note matters here.
  step_event found[1];
  if (stepscr_notes_at_step(c, note, job.step, step_ticks, found, 1) > 0) {
    if (slot_ok(job.pad)) S.pad_marks[job.pad] = 1;  // the release clears the step
    return;
  }
  if (!F().stepedit_locate || !F().add_event) return;
  // add_event is given no position, so the stock is moved to the step first. Its step is then read
  // back, because a move that did not land would put the note somewhere else.
  F().stepedit_locate(c.controller, start);
  int at = current_step(c.controller);
  if (at != job.step) {
    bkn_log("stepscr: press step %d: stock is at step %d -- no edit\n", job.step, at);
    return;
  }
  F().add_event(c.controller, pad, 0, job.velocity);
  bkn_log("stepscr: step %d pad %d note %d: added (vel %.2f)\n", job.step, pad + 1, note, double(job.velocity));
}

// A release clears its step only when its press found the note there and was used for nothing else.
bool take_mark(const step_job& job) {
  // Reading the mark also clears it, so one press can lead to one clear at most.
  if (!slot_ok(job.pad)) return false;
  int marked = S.pad_marks[job.pad];
  S.pad_marks[job.pad] = 0;
  return marked && !job.keep;
}

void release_pad_rows(const step_job& job) {
  // Taken before the other checks, so the mark is used up even when the release is then refused.
  if (!take_mark(job)) return;
  step_edit_ctx c;
  int64_t step_ticks = 0, seq_ticks = 0;
  if (!stepscr_prologue(&c, "release", &step_ticks, &seq_ticks)) return;
  if (!rows_agree("release", job, c)) return;
  int pad = row_pad(c, job.row);
  int note = pad >= 0 ? stepscr_pad_note(c.program, pad) : -1;
  if (note < 0 || note > 127 || job.step < 0) return;
  if (stepscr_clear_cell_notes(c, job.step, pad, note, step_ticks) > 0)
    bkn_log("stepscr: step %d pad %d note %d: cleared\n", job.step, pad + 1, note);
}

// The one note of `note` starting exactly at `tick`: its count (a copy of the first kept).
int notes_at_tick(uintptr_t list, int note, int64_t tick, step_event* first) {
  // The list is in tick order, so the walk can stop at the first later event. Only the low seven
  // bits of the note byte are compared: 0xBC counts as note 60. `first` is left untouched when the
  // result is 0.
  int n = 0;
  step_walk w = stepscr_walk(list);
  while (uintptr_t at = stepscr_walk_next(&w)) {
    step_event e;
    if (!stepscr_read_event(at, &e)) break;
    int64_t t = stepscr_ev<int64_t>(e, L::ev_tick);
    if (t > tick) break;
    if (t != tick || stepscr_ev<uint8_t>(e, L::ev_kind) != L::ev_kind_note) continue;
    if ((stepscr_ev<uint8_t>(e, L::ev_note) & 0x7f) != note) continue;
    if (n++ == 0) *first = e;
  }
  return n;
}

// The press of a slice or tune row. It marks the slot if the step already has this variant;
// otherwise it adds a note on a free tick of the step, finds it again by that tick and rewrites it
// with the row's value.
void press_spread_rows(const step_job& job) {
  if (slot_ok(job.pad)) S.pad_marks[job.pad] = 0;
  step_edit_ctx c;
  int64_t step_ticks = 0;
  step_variant_window w{};
  int pad = -1, slices = 0;
  if (!stepscr_spread_target(job, &c, &step_ticks, &w, &pad, &slices)) return;
  uintptr_t host = peek_ptr(c.controller + L::stepedit_host);
  uintptr_t clip = peek_ptr(c.controller + L::stepedit_clip);
  uintptr_t list = stepscr_track_list(c);
  if (!host || !peek_ptr(host + L::host_manager) || !clip || !list) return;
  if (stepscr_count_variant_notes(list, w) > 0) {
    if (slot_ok(job.pad)) S.pad_marks[job.pad] = 1;
    return;
  }
  bool slice_rows = w.mode == 1;
  int value = w.value;
  // Slice rows run from -1 to slices - 1. Tune rows hold the tuning plus 3, as the log line below
  // shows, so -117 to 123 stands for -120 to 120.
  if (slice_rows ? (value < -1 || value >= slices) : (value < -117 || value > 123)) {
    bkn_log("stepscr: spread: step %d value %d: no such row -- no note\n", job.step, value);
    return;
  }
  int64_t start = step_ticks * job.step, t = -1;
  // Other variants of the pad may already sit in this step, so the note takes the first tick
  // without one: with a start of 960 and notes at 960 and 961, it goes to 962. The free tick is
  // also what lets the added note be found again afterwards.
  for (int64_t tick = start; tick < w.to; tick++)
    if (!stepscr_note_at_tick(list, w.note, tick)) {
      t = tick;
      break;
    }
  if (t < 0) {
    bkn_log("stepscr: spread: step %d: no free tick of pad %d -- no note\n", job.step, pad + 1);
    return;
  }
  if (!F().add_event) return;
  // Slice row -1 needs no value written, so the add stands as the only command and no group is
  // opened.
  bool plain = slice_rows && value == -1;
  alignas(8) unsigned char record[24];
  bool grouped = false;
  if (!plain) {
    char text[64];
    // The add and the rewrite are two stock commands; the group makes them one Undo step.
    grouped = stepscr_undo_open(host, stepscr_undo_label(text, c, "Add Step", 0, pad), record) == 1;
  }
  // here the stock Add Event takes the step length
  stepscr_add_at(F().add_event, c.controller, 0, L::stepedit_step_ticks, t, step_ticks, pad, job.velocity);
  step_event added;
  // The tick was free before, so exactly one note there now is the one just added. Any other count
  // leaves the events alone.
  bool one = notes_at_tick(list, w.note, t, &added) == 1;
  if (one && !plain) {
    step_event copy = added;
    stepscr_set_variant(copy.bytes, w.mode, value);
    // If the added note already carries the wanted value the bytes match, and no second command is
    // issued.
    if (memcmp(copy.bytes, added.bytes, sizeof copy.bytes) != 0 && F().replace_event) {
      stock_cmd_ref r = F().replace_event(host, list, added.bytes, copy.bytes);
      // The command comes back as a counted reference, which has to be given up here.
      if (r.control && F().release_ref) F().release_ref(r.control);
    }
  }
  // Closed whether or not the note was found, or the group would stay open.
  if (grouped && F().group_end) F().group_end(record);
  // Leaves the stock at the pressed step's start, even when the note went to a later tick.
  if (F().stepedit_locate) F().stepedit_locate(c.controller, start);
  bkn_log("stepscr: spread: step %d pad %d %s %d: %s at %ld (vel %.2f)\n", job.step, pad + 1,
          slice_rows ? "slice" : "tune", slice_rows ? value : value - 3, one ? "added" : "NOT added", long(t),
          double(job.velocity));
}

void release_spread_rows(const step_job& job) {
  if (!take_mark(job)) return;
  step_edit_ctx c;
  int64_t step_ticks = 0;
  step_variant_window w{};
  int pad = -1, slices = 0;
  if (!stepscr_spread_target(job, &c, &step_ticks, &w, &pad, &slices)) return;
  uintptr_t host = peek_ptr(c.controller + L::stepedit_host);
  uintptr_t list = stepscr_track_list(c);
  int count = 0;
  if (host && list) {
    // Counted before the erase, so an empty result makes no command and no Undo step.
    count = stepscr_count_variant_notes(list, w);
    if (count > 0 && F().erase_events && F().string_make && F().string_free) {
      // The closure is built on the address of w, so w must stay alive until erase_events returns.
      stock_filter_closure filter = stepscr_filter_closure(&w, stepscr_variant_filter);
      char text[64];
      alignas(8) unsigned char name[L::stock_string_size];
      F().string_make(name, stepscr_undo_label(text, c, "Clear Steps", 0, pad));
      stock_cmd_ref r = F().erase_events(host, list, &filter, name);
      F().string_free(name);
      if (r.control && F().release_ref) F().release_ref(r.control);
    }
  }
  bkn_log("stepscr: spread: step %d pad %d value %d: %d cleared\n", job.step, pad + 1, w.value, count);
}

// The drum track under the Track View cursor when the job runs becomes the current one.
void select_track() {
  // Cleared first, so a cursor move that comes while this runs can ask for another selection.
  S.track_select_pending.store(0);
  // Read before the cursor. If the cursor moves in between, the applied count stays behind: 5 is
  // stored while cursor_moves is already 6, which shows that a newer move exists.
  int moves = S.cursor_moves.load();
  stepscr_up().trksel_set_current.call(S.tv_cursor.load());
  S.cursor_moves_applied.store(moves);
}

// Jobs whose rows must be those the worker applies.
bool gated(const step_job& job) {
  int t = job.type;
  // Relies on the order of the job types: each type from JOB_PRESS to JOB_PASTE is included, so a
  // new one placed between them is gated too.
  if ((t >= JOB_PRESS && t <= JOB_PASTE) || t == JOB_HUMANIZE) return true;
  return (t == JOB_MUTE_NOTES || t == JOB_VALUE) && job.flag == 0;
}

// The row kind the handlers should work with, or -1 for a job that does not depend on it. It
// covers the same jobs as gated: value and mute jobs count only with flag 0.
int job_spread_of(const step_job& job) {
  int t = job.type;
  if ((t >= JOB_PRESS && t <= JOB_PASTE) || t == JOB_HUMANIZE) return job.spread;
  if (t == JOB_MUTE_NOTES || t == JOB_VALUE) return job.flag ? -1 : job.spread;
  return -1;
}

void run_job(const step_job& job) {
  // The job carries the row kind from when it was posted, and a spread switch may have run since.
  // A job posted with spread 1 that meets state 0 is refused, or it would edit a different row.
  // Recording a step is refused on spread rows in any case.
  if (gated(job) && (job.spread != S.spread_state.load() || (job.type == JOB_RECORD_STEP && job.spread == 1))) {
    bkn_log("stepscr: spread: job %d of the other rows -- no edit\n", job.type);
    // The commit that would follow the gesture is not going to run, so its preview is taken down
    // here.
    if (job.type == JOB_GESTURE) S.gesture_preview.store(0);
    return;
  }
  if (job.type == JOB_SPREAD) {
    // Switching off what is already off does nothing, which matters because stepscr_fresh posts an
    // off job each time.
    if (job.flag == 0 && S.spread_state.load() == 0) return;
    S.spread_scroll.store(0);
    // -2 is neither a pad nor the -1 used for no pad, so the cached pad cannot match. Scroll and
    // cache are reset before the new state is stored.
    S.spread_cache_pad.store(-2);
    S.spread_state.store(job.flag);
    bkn_log("stepscr: spread %s\n", job.flag ? "on" : "off");
    stepscr_model_refresh(nullptr);
    S.changes.fetch_add(1);
    return;
  }
  // Published for the handlers while this job runs; the -1 at the end says no job is running on
  // either kind of row.
  S.job_spread.store(job_spread_of(job));
  S.job_spread_scroll.store(job.spread_scroll);
  S.job_spread_pad.store(job.spread_pad);
  if (job.type == JOB_PRESS || job.type == JOB_RELEASE) {
    if (job.spread)
      job.type == JOB_PRESS ? press_spread_rows(job) : release_spread_rows(job);
    else
      job.type == JOB_PRESS ? press_pad_rows(job) : release_pad_rows(job);
    stepscr_model_refresh(nullptr);
  } else if (job.type == JOB_SELECT_TRACK) {
    select_track();
  } else if (job.type >= 0) {
    // A type at or past JOB_TYPES goes to the gesture row too, which keeps the index inside the
    // table. Negative types run nothing.
    int row = job.type >= JOB_TYPES ? int(JOB_GESTURE) : job.type;
    if (step_job_handler run = stepscr_handlers[row])
      run(job);
    else if (verbose())
      bkn_log("stepscr: job %d: not built -- dropped\n", job.type);
  }
  S.job_spread.store(-1);
}

}  // namespace

// ---- the queue ----

int stepscr_job_post(const step_job& job) {
  if (!F().post_to_ui) return 0;  // nothing would run it
  {
    std::lock_guard hold(queue_lock);
    // A full queue refuses the new job and keeps the older ones, so the caller learns of the loss
    // through the 0.
    if (queue_count >= kJobQueue) {
      bkn_log("stepscr: job queue full -- dropped\n");
      return 0;
    }
    step_job& slot = queue[queue_count];
    slot = job;
    // The row kind, scroll and pad are those of the moment of posting and replace what the caller
    // had set. run_job compares the kind with the worker's own state later.
    slot.spread = S.spread_on.load();
    if (slot.spread == 1) {
      slot.spread_scroll = S.spread_scroll.load();
      uintptr_t project = padroute_project();
      slot.spread_pad = project ? peek_i32(project + L::project_current_pad, -1) : -1;
    }
    queue_count++;
  }
  // Posted after the lock is released, since the worker takes the same lock. There is one post for
  // each queued job, and each worker run takes one job.
  stepscr_post(stepscr_job_worker);
  return 1;
}

void stepscr_job_worker(void*) {
  step_job job;
  {
    // The job is copied out and the lock dropped before it runs, so a handler may post further
    // jobs. Moving the rest down keeps them in posting order.
    std::lock_guard hold(queue_lock);
    if (queue_count == 0) return;
    job = queue[0];
    memmove(&queue[0], &queue[1], sizeof(step_job) * size_t(queue_count - 1));
    queue_count--;
  }
  run_job(job);
}

// ---- the undo group ----

int stepscr_group_begin(uintptr_t manager, const char* name) {
  // group_end is required up front as well, because a group that could be opened but not closed
  // would swallow the commands that follow.
  const stepscr_fns& f = F();
  if (!manager || !f.group_begin || !f.group_end || !f.string_make || !f.string_free || group_open) return -1;
  alignas(8) unsigned char text[L::stock_string_size], second[L::stock_string_size];
  f.string_make(text, name ? name : "");
  f.string_make(second, "");
  f.group_begin(group_record, manager, text, second);
  f.string_free(text);
  f.string_free(second);
  group_open = true;
  return 0;
}

void stepscr_group_end() {
  if (!group_open || !F().group_end) return;
  // The flag falls before the stock call, so a second end finds nothing to close.
  group_open = false;
  F().group_end(group_record);
}

uintptr_t stepscr_cmdmgr() {
  uintptr_t eraser = E().eraser ? E().eraser() : 0;
  uintptr_t pad_context = eraser ? peek_ptr(eraser + L::eraser_context) : 0;
  return pad_context ? peek_ptr(pad_context + L::padctx_manager) : 0;
}

// ---- Time Correct ----

int stepscr_tc_division(int value) {
  static constexpr int kDivisions[] = {1, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96};
  return value >= 0 && value <= 10 ? kDivisions[value] : 0;
}

// Puts the user's Time Correct into the project for the save and returns the zoom's value for
// stepscr_save_end to put back. With user 5 and zoom 7 it writes 5 and returns 7. -1 means nothing
// was changed, and stepscr_save_end ignores it.
int stepscr_save_begin() {
  int user = S.tc_user_work.load(), zoom = S.tc_zoom.load();
  uintptr_t holder = S.tc_holder_work.load();
  if (user < 0 || user == zoom || !holder) return -1;
  if (peek_i32(holder + L::tcholder_value, -1) != zoom) return -1;  // the user changed it since
  if (!F().set_time_correct) return -1;
  F().set_time_correct(holder + L::tcholder_setter_this, user);
  bkn_log("stepscr: save: Time Correct %d per bar in the project\n", stepscr_tc_division(user));
  return zoom;
}

void stepscr_save_end(int value) {
  uintptr_t holder = S.tc_holder_work.load();
  if (value < 0 || !holder || !F().set_time_correct) return;
  F().set_time_correct(holder + L::tcholder_setter_this, value);
}

// Forgets the set-aside values, so the old project's Time Correct cannot be written into the new
// one: with user at -1, stepscr_save_begin returns at once.
void stepscr_project_change(uintptr_t, uintptr_t) {
  S.project_changed.store(1);
  S.tc_user_work.store(-1);
  S.tc_user.store(-1);
  S.tc_zoom.store(-1);
  S.tc_ours_now.store(-1);
  S.tc_ours_prev.store(-1);
  S.zoom_on.store(0);
}

int stepscr_tc_user() { return S.tc_user.load(); }
uintptr_t stepscr_tc_holder() { return S.tc_holder.load(); }

int stepscr_tc_ours(int value) {
  // Either of the last two values counts as ours. The test for 0 or more keeps the -1 of an unset
  // slot from matching.
  return value >= 0 && (value == S.tc_ours_now.load() || value == S.tc_ours_prev.load()) ? 1 : 0;
}

int stepscr_tc_set_user(int value) {
  // Accepted only while a user value is already set aside; 0 tells the caller that nothing was
  // kept here.
  if (value < 0 || value > 10 || S.tc_user_work.load() < 0) return 0;
  S.tc_user_work.store(value);
  S.tc_user.store(value);
  bkn_log("stepscr: Time Correct %d per bar aside (the zoom stays)\n", stepscr_tc_division(value));
  return 1;
}

// ---- the note capture and the compositor ----

int stepscr_shift(int held) {
  int old = S.shift.exchange(held);
  // The change counter moves only for a real change on a visible step screen, so repeated calls
  // cause no redraw.
  if (old != held && S.screen_on.load()) S.changes.fetch_add(1);
  return held;
}

int stepscr_view(int view) {
  int now = S.view.load();
  // Done even when view 1 is already shown, so asking for it again still closes Humanize.
  if (view == 1) S.humanize_open.store(0);
  if (view != now) {
    // Pending edits of both views are committed while the old view is still the current one.
    stepscr_pv_commit();
    stepscr_tv_commit();
    S.view.store(view);
    S.changes.fetch_add(1);
  }
  return view;
}

void stepscr_open_hold() {
  // A screen that is already active keeps its page, cursor and selection.
  if (E().step_edit_active && E().step_edit_active()) return;
  stepscr_fresh();
  stepscr_refresh_post();
  S.fast_polls.store(60);
  if (E().hold_flips) E().hold_flips(120);
}

void stepscr_lat_mark() {
  // The time is only taken for verbose logging.
  if (verbose() && E().now_us) S.last_input_us.store(E().now_us());
}

void stepscr_band(int* start, int* end, int* first) {
  *start = S.band_start.load();
  *end = S.band_end.load();
  *first = S.band_first.load();
}

// ---- the view state ----

void stepscr_tv_selection_drop() {
  stepscr_input_state& in = stepscr_in;
  in.tv_paste_ready.store(0);
  in.tv_sel.store(0);
  in.tv_mask.store(0);
  in.tv_mask_base.store(0);
  // Last, because with the selection off the range shrinks back to the cursor's own step.
  stepscr_tv_range();
}

void stepscr_tv_range() {
  stepscr_input_state& in = stepscr_in;
  int64_t cursor = S.tv_cursor_tick.load(), from = cursor, end = cursor;
  if (in.tv_sel.load() == 1) {
    int a = in.tv_anchor_track.load(), c = S.tv_cursor.load();
    int lo = a < c ? a : c, hi = a < c ? c : a;
    uint32_t bits = 0;
    // The track span is inclusive in either direction: anchor 5 and cursor 3 give bits 3 to 5,
    // 0x38. The check for t >= 0 keeps a negative cursor from shifting by a negative count.
    for (int t = lo; t <= hi && t < 16; t++)
      if (t >= 0) bits |= 1u << t;
    // The span toggles what was marked before: 0x38 over a base of 0x08 leaves 0x30.
    in.tv_mask.store((in.tv_mask_base.load() ^ bits) & 0xffff);
    int64_t anchor = in.tv_anchor_tick.load();
    from = anchor < cursor ? anchor : cursor;
    end = anchor < cursor ? cursor : anchor;
  }
  // The end takes in the whole last step: anchor 960, cursor 480 and a step of 240 give 480 to
  // 1200, cut to the sequence's length when that is known.
  int64_t to = end + stepscr_tv_step();
  int64_t seq = S.seq_ticks.load();
  if (seq > 0 && to > seq) to = seq;
  S.tv_from.store(from);
  S.tv_to.store(to);
}

void stepscr_fresh() {
  S.rows_shown.store(settings_pv_rows());
  S.tv_rows.store(settings_tv_rows());
  S.zoom.store(0);
  S.grid.store(settings_pv_grid());
  S.page.store(0);
  S.cursor.store(0);
  S.window_pick.store(-1);
  S.row_pick.store(-1);
  // No bank has this number, so the first comparison is sure to find a change.
  S.bank_kept.store(INT32_MIN);
  S.spread_on.store(0);
  S.spread_state.store(0);
  // The states are already 0, but a job that turns spread on may still be queued. This one runs
  // after it and turns spread off again.
  step_job off{};
  off.type = JOB_SPREAD;
  off.flag = 0;
  stepscr_job_post(off);
  stepscr_input_state& in = stepscr_in;
  in.pv_paste_ready.store(0);
  S.tv_scroll.store(0);
  S.tv_cursor_tick.store(0);
  // The cursor tick is reset first, since this works out the range from it.
  stepscr_tv_selection_drop();
  in.tv_cursor_sync.store(1);
  in.pv_sel.store(0);
  std::lock_guard hold(stepscr_g.gesture_mutex);
  // -1 marks a knob with no earlier reading; the mutex guards these values against a gesture in
  // progress.
  for (int32_t& raw : stepscr_g.knob_raw) raw = -1;
}

int stepscr_live() {
  const stepscr_env& e = E();
  uintptr_t screen = e.step_edit_screen ? e.step_edit_screen() : 0;
  if (!screen || !e.step_edit_active || !e.step_edit_active()) return 0;
  // Any screen reported on top makes the step screen not live. Without visible_screen an active
  // one counts as live.
  return e.visible_screen && e.visible_screen(screen) ? 0 : 1;
}
