// Pad View copy, cut, paste and duplicate of steps, run by the worker on the stock UI thread: the
// copy keeps the notes of the selected rows and steps; a paste lands them at the cursor (or right
// after the copied steps), asking whether to merge or replace when the destination holds notes.
#include <climits>
#include <cstring>
#include <mutex>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/peek.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/stepscr/stepscr_state.h"
#include "sequencer/stepscr/stepscr_stock.h"
#include "ui/dialog.h"

namespace {

namespace L = stock_layout;
stepscr_state& S = stepscr_st;

const stepscr_fns& F() { return stepscr_fn(); }

constexpr uint32_t kAllRows = 0xffff;
// The same limits as stepscr_row_key uses. A slice value of -1 stands for a note without a slice,
// so it is a legal row value.
constexpr int kTuneLo = -117, kTuneHi = 123, kSliceLo = -1, kSliceHi = 127;

// The Pad View copy (UI thread).
struct {
  step_event notes[kCollectMax];
  // Row offset of each note from the lowest copied row, parallel to notes. A paste adds it to its
  // own start row, so the rows keep their spacing.
  int8_t row[kCollectMax];
  int32_t count;
  // The note ticks in this copy are relative to origin, the tick of the first copied step. len is
  // the width of the whole copied step range, empty steps included.
  int64_t len, origin;
  int32_t first_row;
  // Shifted so that the lowest copied row is bit 0: rows 4 to 7 selected (0x00f0) give first_row 4
  // and rows 0x000f.
  uint32_t rows;
  int32_t bank, seq;
  uintptr_t track;
  // spread holds rows_kind at copy time, and spread_pad is -1 for a copy of pad rows.
  int32_t spread, spread_pad;
} clip;

// The destination notes of a paste, with their cells and row keys.
struct {
  step_event notes[kCollectMax];
  // Both run parallel to notes: the replace pass clears by cell and key, and stepscr_dest_had_note
  // looks through the notes themselves.
  int32_t cell[kCollectMax], key[kCollectMax];
  int32_t count;
} dest;

// The paste the question asks about: set only once the question opened, under the mutex its
// answer takes, so an answer at once still finds it and a refused ask keeps the open one's.
std::mutex kept_mutex;
step_job kept;

int64_t tick_of(const step_event& e) { return stepscr_ev<int64_t>(e, L::ev_tick); }
void set_tick(step_event* e, int64_t t) { memcpy(e->bytes + L::ev_tick, &t, sizeof t); }
int note_of(const step_event& e) { return e.bytes[L::ev_note]; }

void popup(const char* title, const char* text) {
  if (context_popup) context_popup(title, text);
}

// Clears only the armed flag and leaves the notes in clip. That is enough, since
// stepscr_paste_steps and stepscr_paste_q_valid both test the flag.
void disarm() {
  stepscr_in.pv_paste_ready.store(0);
  S.changes.fetch_add(1);
}

// The row kind the rows show: 0 pad rows, else the spread mode.
int rows_kind(const step_edit_ctx& c) { return c.window_start < 0 ? c.spread_mode : 0; }

// Slice values must also lie below the pad's own slice count: with 8 slices, -1 to 7 pass. Tune
// values have fixed limits.
bool value_ok(const step_edit_ctx& c, int value) {
  if (c.spread_mode == 1) return value >= kSliceLo && value <= kSliceHi && value < c.slices;
  return value >= kTuneLo && value <= kTuneHi;
}

}  // namespace

// The Step Edit Add Event at the record's tick with its length, then the added note given the
// record's fields (length, velocity, variations, play byte). 1 added.
int stepscr_paste_note(const step_edit_ctx& c, uintptr_t host, uintptr_t list, int cell, const step_event& record) {
  const stepscr_fns& f = F();
  if (!f.add_event) return 0;
  stepscr_add_at(f.add_event, c.controller, 0, L::stepedit_note_ticks, tick_of(record),
                 stepscr_ev<int64_t>(record, L::ev_length), cell, stepscr_ev<float>(record, L::ev_velocity));
  step_event added;
  int64_t t = tick_of(record);
  // Finds the new note again through a window one tick wide; grid 0 turns snapping off. The caller
  // must have checked that no note of this number lies at the tick, or an older note could be
  // picked up and overwritten.
  if (stepscr_collect_notes(c, note_of(record), t, t + 1, 0, 0, &added, 1) != 1) return 0;
  // The add call takes just tick, length, pad and velocity, so a record that differs in another
  // field is swapped for the full one.
  if (memcmp(added.bytes, record.bytes, sizeof added.bytes) != 0 && f.replace_event) {
    stock_cmd_ref r = f.replace_event(host, list, added.bytes, record.bytes);
    if (r.control && f.release_ref) f.release_ref(r.control);
  }
  return 1;
}

namespace {

// Gathers the notes already lying under the area the copy would cover, with h as its top row.
// Copied rows that would fall past row 15 are left out, just as the paste skips them.
void collect_destination(const step_edit_ctx& c, int h, int64_t from, int64_t grid) {
  dest.count = 0;
  const int rows = h >= 1 && h <= 15 ? 16 - h : 16;
  const bool spread = c.window_start < 0;
  for (int i = 0; i < rows && dest.count < kCollectMax; i++) {
    if (!(clip.rows >> i & 1)) continue;
    int cell, key;
    if (spread) {
      // Spread rows all share one note number, so without it no row has a key.
      if (c.spread_note < 0) break;
      cell = c.current_pad;
      key = stepscr_row_key(c, h + i);
    } else {
      cell = c.bank * 16 + h + i;
      key = stepscr_pad_note(c.program, cell);
      if (key > 127) key = -1;
    }
    if (key < 0) continue;
    int n = stepscr_collect_notes(c, key, from, from + clip.len, grid, 0, dest.notes + dest.count,
                                  kCollectMax - dest.count);
    for (int k = dest.count; k < dest.count + n; k++) dest.cell[k] = cell, dest.key[k] = key;
    dest.count += n;
  }
}

void ask(const step_job& job) {
  // The question's answer callback posts the kept job again, with the choice in its flag.
  dialog_spec q = stepscr_paste_question("These steps have notes.", stepscr_paste_q_valid, stepscr_paste_answer);
  std::lock_guard hold(kept_mutex);
  const step_job before = kept;
  kept = job;
  if (dialog_ask(&q) == 0) return;
  kept = before;
  bkn_log("stepscr: paste: a question is open -- no paste\n");
}

}  // namespace

dialog_spec stepscr_paste_question(const char* has_notes, int (*still_valid)(), void (*answer)(int)) {
  dialog_spec q{};
  q.title = "PASTE";
  q.lines[0] = has_notes;
  q.lines[1] = "Merge: keep them.";
  q.lines[2] = "Replace: clear them first.";
  q.b2_label = "Merge";
  q.b3_label = "Replace";
  q.b3_highlight = 1;
  q.still_valid = still_valid;
  q.answer = answer;
  return q;
}

// Steps first to last are both included. With a grid of 240 and steps 4 to 7 the window is 960 to
// 1920, and a note at 1200 is kept as 240. The count is zeroed first, so a copy that fails leaves
// nothing to paste.
void stepscr_copy_steps(const step_job& job) {
  clip.count = 0;
  step_edit_ctx c;
  int64_t l = 0, s = 0;
  if (stepscr_prologue(&c, "copy", &l, &s)) {
    const int64_t g = job.step_ticks > 0 ? job.step_ticks : l;
    const int64_t from = g * job.first, to = g * (int64_t(job.last) + 1);
    const uint32_t rows = uint32_t(job.rows) & kAllRows;
    const int r0 = rows ? __builtin_ctz(rows) : 0;
    // INT32_MIN marks a job that is tied to no bank.
    if (job.sel_bank != INT32_MIN && job.sel_bank != c.bank) {
      bkn_log("stepscr: copy: selection of bank %d, bank %d shown -- nothing\n", job.sel_bank, c.bank);
    } else {
      const bool spread = c.window_start < 0;
      bool seen[128] = {};
      for (int b = r0; b < 16 && clip.count < kCollectMax; b++) {
        if (!(rows >> b & 1)) continue;
        int key = stepscr_row_key(c, b);
        if (key < 0) continue;
        // Pad row keys are note numbers from 0 to 127 and fit the table. Spread keys carry mode
        // and value bits above that range and must not index it.
        if (!spread) {
          if (seen[key]) continue;  // a note two pads share is copied once
          seen[key] = true;
        }
        int n = stepscr_collect_notes(c, key, from, to, g, 0, clip.notes + clip.count, kCollectMax - clip.count);
        for (int k = clip.count; k < clip.count + n; k++) clip.row[k] = int8_t(b - r0);
        clip.count += n;
      }
      // The result can be negative: a note at 950 snaps to the step at 960 and is stored as -10.
      // Pasted at step 0 it would start before the sequence, and stepscr_paste_steps skips it.
      for (int k = 0; k < clip.count; k++) set_tick(&clip.notes[k], tick_of(clip.notes[k]) - from);
      clip.len = to - from;
      clip.origin = from;
      clip.first_row = r0;
      clip.rows = (rows >> r0) & kAllRows;
      clip.bank = c.bank;
      // Sequence, track, bank and pad are kept so that a paste can tell whether it would land
      // exactly on its own source.
      clip.seq = stepscr_peek_i32(c.sequence + L::sequence_index, -1);
      clip.track = c.track;
      clip.spread = rows_kind(c);
      clip.spread_pad = spread ? c.current_pad : -1;
    }
  }
  bkn_log("stepscr: copy pads %04x steps %d..%d: %d notes\n", unsigned(job.rows), job.first, job.last, clip.count);
  // The armed flag may have been set when the job was posted, so an empty copy has to take it
  // back.
  if (clip.count == 0) {
    stepscr_in.pv_paste_ready.store(0);
    popup(job.mode == 0 ? "Copy" : job.mode == 2 ? "Cut" : "Duplicate", "Nothing to copy");
  }
  S.changes.fetch_add(1);
}

// Runs up to twice for one paste: with flag 0 it may stop to ask, and the answer posts the job
// again with flag 1 (merge) or 2 (replace). The second run reads the context and the destination
// afresh.
void stepscr_paste_steps(const step_job& job) {
  if (clip.count == 0 || stepscr_in.pv_paste_ready.load() == 0) return;
  step_edit_ctx c;
  int64_t l = 0, s = 0;
  if (!stepscr_prologue(&c, "paste", &l, &s)) return;
  uintptr_t host = stepscr_host(c), list = stepscr_track_list(c);
  if (!host || !list) return;
  const bool duplicate = job.mode != 0, spread = c.window_start < 0;
  const int64_t g = job.step_ticks > 0 ? job.step_ticks : l;
  const int64_t t0 = job.step * g;
  // A copy of all 16 rows fits only from row 0, so the cursor row is ignored for it.
  const int h = clip.rows == kAllRows ? 0 : job.row;
  const bool on_source = t0 == clip.origin && stepscr_peek_i32(c.sequence + L::sequence_index, -1) == clip.seq &&
                         c.track == clip.track && c.bank == clip.bank && h == clip.first_row &&
                         (!spread || c.current_pad == clip.spread_pad);
  // This also refuses Slice rows pasted onto Tune rows, since their modes differ.
  if (clip.spread != rows_kind(c)) {
    popup("Paste", clip.spread ? "The copy has Spread rows" : "The copy has pad rows");
    bkn_log("stepscr: paste: copy rows %d, shown rows %d -- no paste\n", clip.spread, rows_kind(c));
    disarm();
    return;
  }
  if (duplicate && t0 >= s) {
    popup("Duplicate", "Past the end");
    disarm();
    return;
  }
  collect_destination(c, h, t0, g);
  // Pasting notes onto themselves would do nothing useful. If those steps are empty by now, the
  // paste goes on and puts the notes back.
  if (on_source && dest.count > 0) {
    bkn_log("stepscr: paste: on the source -- nothing\n");
    return;
  }
  if (dest.count > 0 && job.flag == 0) {
    ask(job);
    return;
  }
  // Kept so that the Step Edit position can be put back once the edits are done.
  const int64_t position = int64_t(peek_ptr(c.controller + L::stepedit_position));
  alignas(8) unsigned char group[24];
  bool grouped = false;
  char text[64];
  stepscr_undo_label(text, c, "Paste Steps", 0, -1);
  int cleared = 0, added = 0, skipped = 0, last_row = -1;
  // the paste is one Undo step: without its group, nothing is changed
  auto group_open = [&] {
    // Opened at the first real change, so a paste that skips every note leaves no empty undo step.
    if (!grouped) grouped = stepscr_undo_open(host, text, group) == 1;
    if (!grouped) bkn_log("stepscr: paste: no undo group -- no paste\n");
    return grouped;
  };
  if (job.flag == 2 && dest.count > 0) {
    if (!group_open()) return;
    // The step index is the nearest step of the Step Edit length l, not of the job's grid: with l
    // 240, tick 950 gives (950 + 120) / 240 = 4.
    for (int k = 0; k < dest.count; k++)
      cleared += stepscr_clear_row_step(c, int((tick_of(dest.notes[k]) + l / 2) / l), dest.cell[k], dest.key[k], l);
  }
  for (int k = 0; k < clip.count; k++) {
    step_event e = clip.notes[k];
    int64_t t = t0 + tick_of(e);
    int row = h + clip.row[k];
    if (row > 15) {
      skipped++;
      continue;
    }
    int cell, note, key;
    if (!spread) {
      cell = c.bank * 16 + row;
      // The destination pad gives the note number, so a copy pasted on other rows plays those
      // pads.
      note = key = stepscr_pad_note(c.program, cell);
    } else {
      // On spread rows c.bank holds the scroll value, so the sum is the tune or slice value of the
      // row.
      int value = c.bank + row;
      if (c.spread_note < 0 || !value_ok(c, value)) {
        skipped++;
        continue;
      }
      stepscr_set_variant(e.bytes, c.spread_mode, value);
      note = c.spread_note;
      cell = c.current_pad;
      key = stepscr_row_key(c, row);
      // Spread rows share one note number, so notes from two rows can meet on one tick. The later
      // one shifts to the first free tick within half a step: for t 960 and l 240, ticks 961 to
      // 1079 are tried. If none is free, t stays and the note is skipped below.
      if (t >= 0 && stepscr_note_at_tick(list, note, t)) {
        for (int64_t free = t + 1; free < t + l / 2; free++)
          if (!stepscr_note_at_tick(list, note, free)) {
            bkn_log("stepscr: paste: tick %ld of pad %d taken -- at %ld\n", long(t), cell + 1, long(free));
            t = free;
            break;
          }
      }
    }
    last_row = spread ? cell : row;
    if (note >= 0 && note <= 127) e.bytes[L::ev_note] = uint8_t(note);
    set_tick(&e, t);
    // For a merge, dest still describes the state before the paste, so two copied notes on one
    // step can both land, while a step that already held the row's note is left alone.
    if (t >= s || t < 0 || cell < 0 || cell > 127 || note < 0 || note > 127 || stepscr_note_at_tick(list, note, t) ||
        (job.flag != 2 && stepscr_dest_had_note(dest.count, key, t, l))) {
      skipped++;
      continue;
    }
    if (!group_open()) return;
    added += stepscr_paste_note(c, host, list, cell, e);
  }
  if (grouped && F().group_end) F().group_end(group);
  if (F().stepedit_locate) F().stepedit_locate(c.controller, position);
  bkn_log("stepscr: paste step %d row %d mode %d: %d cleared, %d added, %d skipped\n", job.step, last_row, job.flag,
          cleared, added, skipped);
  stepscr_model_refresh(nullptr);
  // a duplicate keeps its copy armed: B3 pastes it again, B1 drops it
  if (!duplicate) disarm();
  else S.changes.fetch_add(1);
}

// Compares by nearest step of length l, so a note slightly off the grid still occupies its step.
// For a spread key the tune or slice value must match too, using the bit layout stepscr_row_key
// packs.
int stepscr_dest_had_note(int count, int key, int64_t tick, int64_t l) {
  if (key < 0 || l <= 0) return 0;
  const int64_t step = (tick + l / 2) / l;
  for (int k = 0; k < count && k < dest.count; k++) {
    const step_event& e = dest.notes[k];
    if (note_of(e) != (key & 0xff)) continue;
    if ((key & 0x100) && stepscr_note_variant(e.bytes, (key >> 9) & 3) != (key >> 11) - 256) continue;
    if ((tick_of(e) + l / 2) / l == step) return 1;
  }
  return 0;
}

int stepscr_paste_q_valid() { return S.screen_on.load() && stepscr_in.pv_paste_ready.load(); }

void stepscr_paste_answer(int answer) {
  step_job again;
  {
    std::lock_guard hold(kept_mutex);
    again = kept;
  }
  if (answer == kAnswerCancel) {
    if (again.mode) disarm();  // a duplicate's copy goes with it; a paste's stays armed
    return;
  }
  // Any answer other than Cancel and B2 counts as Replace.
  again.flag = answer == kAnswerB2 ? 1 : 2;
  stepscr_job_post(again);
}

int stepscr_post_armed(const step_job& job, at<int32_t>* ready) {
  // Set before posting, because the job may run and clear the flag before stepscr_job_post
  // returns; setting it afterwards would arm an empty copy.
  ready->store(1);
  if (stepscr_job_post(job)) return 1;
  ready->store(0);
  return 0;
}

