// The step context every edit job and model build starts from, and the note operations the edit
// jobs share. Stock UI thread; every stock read a safe one.
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/stepscr/stepscr_state.h"
#include "sequencer/stepscr/stepscr_stock.h"
#include "sequencer/undo.h"

namespace {

namespace L = stock_layout;

constexpr int kPads = 128;
constexpr int kSliceMax = 128;
// A slice table longer than this is taken as damaged, and the pad counts as having no slices.
constexpr uint64_t kSliceBytesMax = 65535;
constexpr int64_t kBarOverview = 3840;  // a step of a bar or more: the zoom's overview
constexpr int kTuneLo = -117, kTuneHi = 123, kSliceLo = -1, kSliceHi = 127;
// One pair is the old record followed directly by the new one.
constexpr size_t kPairBytes = 2 * kEventRecord;


// The spread decision of the last gather (its pad is stepscr_st.spread_cache_pad).
struct {
  // Reused only while pad, slice count, sequence and track all match. Notes edited meanwhile do
  // not change the decision; storing another pad in spread_cache_pad forces a new walk.
  int slices = -1, seq = -1, mode = 1;
  uintptr_t track = 0;
} cache;

// Raw storage for one stock string: string_make must fill it before use and string_free must
// release it, since no constructor or destructor does so.
struct stock_text {
  alignas(8) unsigned char b[L::stock_string_size];
};



bool is_note(const step_event& e) { return e.bytes[L::ev_kind] == L::ev_kind_note; }
// Ticks beyond any sequence (a damaged record) are held where the arithmetic stays in range.
constexpr int64_t kTickLimit = int64_t(1) << 40;
int64_t clamp_tick(int64_t t) { return t < -kTickLimit ? -kTickLimit : t > kTickLimit ? kTickLimit : t; }
int64_t tick_of(const step_event& e) { return clamp_tick(stepscr_ev<int64_t>(e, L::ev_tick)); }
int note_of(const step_event& e) { return e.bytes[L::ev_note]; }

// The note matches a row key: any note for -1; else its number and, on spread rows, its value.
bool key_match(const step_event& e, int key) {
  if (key < 0) return true;
  if (note_of(e) != (key & 0xFF)) return false;
  // Without bit 8 the key is a plain note number from a pad row, and tune or slice values do not
  // matter.
  if (!(key & 0x100)) return true;
  return stepscr_note_variant(e.bytes, (key >> 9) & 3) == (key >> 11) - 256;
}

// The program holds a begin and end pointer to an array of 8-byte instrument pointers. A null or
// reversed range, or a pad past its end, gives 0, so callers need only test the result.
uintptr_t pad_instrument(uintptr_t program, int pad) {
  uintptr_t begin = program ? peek_ptr(program + L::program_pads_begin) : 0;
  uintptr_t end = program ? peek_ptr(program + L::program_pads_end) : 0;
  if (!begin || end < begin || pad < 0 || uint64_t(pad) >= (end - begin) / 8) return 0;
  return peek_ptr(begin + 8 * uint64_t(pad));
}

int current_step(uintptr_t controller) { return stepscr_peek_i32(controller + L::stepedit_step, -1); }

// The controller's selected event, copied; 0 when it has none.
int selected_event(uintptr_t controller, step_event* out, int* index) {
  *index = stepscr_peek_i32(controller + L::stepedit_selection, -1);
  uintptr_t begin = peek_ptr(controller + L::stepedit_events_begin);
  uintptr_t end = peek_ptr(controller + L::stepedit_events_end);
  if (*index < 0 || !begin || end < begin || uint64_t(*index) >= (end - begin) / 8) return 0;
  uintptr_t event = peek_ptr(begin + 8 * uint64_t(*index));
  return event && stepscr_read_event(event, out);
}

// Chooses what the spread rows mean for the pad's note: 1 (Slice) as soon as one note carries a
// slice, 2 (Tune) when there are only notes without one, and 1 again when there are no notes.
// slice_notes is a flag rather than a count, because the walk stops at the first hit.
int spread_decision(const step_edit_ctx& c, int* slice_notes, int* plain_notes) {
  *slice_notes = *plain_notes = 0;
  uintptr_t list = stepscr_track_list(c);
  step_walk w = stepscr_walk(list);
  step_event e;
  for (uintptr_t a; (a = stepscr_walk_next(&w)) && stepscr_read_event(a, &e);) {
    if (!is_note(e) || (note_of(e) & 127) != c.spread_note) continue;
    if (stepscr_ev<uint16_t>(e, L::ev_varmask) & (1u << L::var_slice)) {
      *slice_notes = 1;
      break;
    }
    (*plain_notes)++;
  }
  return (!*slice_notes && *plain_notes) ? 2 : 1;
}

// Here c->bank becomes the scroll value, the tune or slice value of row 0, while pad_bank keeps
// the real bank. A window_start of -1 is what tells the other functions that spread rows are
// shown.
void spread_rows(step_edit_ctx* c) {
  stepscr_state& st = stepscr_st;
  c->window = 0;
  c->bank = st.spread_scroll.load();
  if (st.job_spread.load() <= 0) {
    st.bank_kept.store(c->bank);
  } else {
    // A job posted from spread rows brings its own scroll and pad, so scrolling or picking another
    // pad meanwhile does not redirect its edit.
    c->bank = st.job_spread_scroll.load();
    c->current_pad = st.job_spread_pad.load();
  }
  c->window_start = -1;
  int note = c->current_pad >= 0 && c->current_pad < kPads ? stepscr_pad_note(c->program, c->current_pad) : -1;
  // These defaults stand when the pad has no usable note or fewer than two slices: Tune rows, with
  // spread_note -1 marking that there is nothing to edit.
  c->spread_mode = 2;
  c->spread_note = -1;
  c->slices = 0;
  if (note < 0 || note > 127) return;
  c->spread_note = note;
  int count = stepscr_pad_slices(c->program, c->current_pad);
  if (count < 2) return;
  int seq = stepscr_peek_i32(c->sequence + L::sequence_index, -1);
  int mode;
  if (st.spread_cache_pad.load() == c->current_pad && cache.slices == count && cache.seq == seq &&
      cache.track == c->track) {
    mode = cache.mode;
  } else {
    int slice_notes, plain_notes;
    mode = spread_decision(*c, &slice_notes, &plain_notes);
    st.spread_cache_pad.store(c->current_pad);
    cache = {count, seq, mode, c->track};
    if (st.verbose.load())
      bkn_log("stepscr: spread: pad %d, %d slices: %s (slice notes %d, plain notes %d)\n", c->current_pad + 1, count,
              mode == 2 ? "Tune" : "Slice", slice_notes, plain_notes);
  }
  c->spread_mode = mode;
  c->slices = mode == 1 ? count : 0;
}

// Chooses which part of the bank's 16 rows is visible when fewer are shown. An explicit pick comes
// first, then the window kept across a bank change, then the window holding the current pad.
void pad_rows(step_edit_ctx* c) {
  stepscr_state& st = stepscr_st;
  int rows = st.rows_shown.load();
  if (rows < 1 || rows > kRows) rows = kRows;
  int windows = (kRows + rows - 1) / rows;
  int holding = 0;
  // Stays 0 when the current pad belongs to another bank.
  if (c->current_pad >= 0 && c->current_pad / 16 == c->bank) holding = (c->current_pad & 15) / rows;
  int pick = st.window_pick.load();
  int kept = st.bank_kept.load();
  if (pick < 0 && kept >= 0 && kept != c->bank) {
    // a pick the input thread makes meanwhile wins
    int kept_window = st.window_kept.load();
    // When the exchange fails it loads the newer pick into pick, and the false branch then uses
    // that value.
    pick = st.window_pick.compare_exchange_strong(pick, kept_window) ? kept_window : pick;
  }
  int window = pick >= 0 ? pick : holding;
  if (window > windows - 1) window = windows - 1;
  if (window < 0) window = 0;
  st.window_kept.store(window);
  st.bank_kept.store(c->bank);
  c->window = window;
  // The last window is pulled up so that it stays full. With 6 rows shown there are 3 windows;
  // window 2 would cover 12 to 17, so it starts at row 10 and shows 10 to 15.
  int first = window * rows + rows > kRows ? kRows - rows : window * rows;
  c->window_start = c->bank * 16 + first;
}

// The notes of a key whose raw tick lies in [from, to), or whose snapped tick does when snap is set.
int collect(uintptr_t list, int key, int64_t from, int64_t to, int64_t grid, int64_t origin, bool snap,
            bool stop_at_to, step_event* out, int max) {
  int n = 0;
  int64_t stop = to;
  // A note can snap to a tick below its own, so the walk must run on past to. With to 1000 and
  // both grid and step 240, a note at 1070 snaps to 960 and still belongs. The sum is capped so
  // that it cannot overflow.
  if (snap && grid > 0 && !stop_at_to) stop = to > INT64_MAX - grid ? INT64_MAX : to + grid;
  step_walk w = stepscr_walk(list);
  step_event e;
  // Testing n first ends the walk once the buffer is full, so notes past max are left out without
  // notice. An event that cannot be read also ends it.
  for (uintptr_t a; n < max && (a = stepscr_walk_next(&w)) && stepscr_read_event(a, &e);) {
    int64_t tick = tick_of(e);
    // Leaving here relies on the list being in tick order.
    if (tick >= stop) break;
    if (!is_note(e) || !key_match(e, key)) continue;
    int64_t at = snap ? stepscr_snap(tick, grid, origin) : tick;
    if (at < from || at >= to) continue;
    out[n++] = e;
  }
  return n;
}

// Position is tested on the snapped tick, except that one_tick also demands the exact raw tick.
// Pad rows then look the note up in a 128-bit set, where note 70 is bit 6 of word 1. Spread rows
// need the one spread note and a value whose row, counted from first, is set in row_mask; a mask
// of -1 takes every value.
int selection_match(const step_sel_filter& f, const step_event& e) {
  if (!is_note(e)) return 0;
  int64_t tick = tick_of(e);
  int64_t at = stepscr_snap(tick, f.grid, f.origin);
  if (at < f.from || at >= f.to || (f.one_tick && tick != f.tick)) return 0;
  int note = note_of(e);
  if (f.mode == 0) return note <= 127 && (f.notes[note >> 6] >> (note & 63) & 1);
  if (note != f.note) return 0;
  if (f.row_mask == -1) return 1;
  int r = stepscr_note_variant(e.bytes, f.mode) - f.first;
  return r >= 0 && r <= 15 && (f.row_mask >> r & 1);
}

// "%d.%d.%d": bar, beat and sixteenth, each from 1.
void position_text(char* out, size_t size, int64_t tick, int64_t bar, int64_t beat) {
  if (tick < 0) tick = 0;
  // With bar 3840 and beat 960, tick 4320 is one bar plus 480 ticks and prints as 2.1.3.
  snprintf(out, size, "%" PRId64 ".%" PRId64 ".%" PRId64, tick / bar + 1, tick % bar / beat + 1, tick % beat / 240 + 1);
}

}  // namespace

// Builds an empty red-black tree in place: no root, size 0, and the header's left and right links
// pointing at the header itself. As it holds its own address, the buffer must not be copied or
// moved afterwards.
void stepscr_set_init(unsigned char* tree) {
  memset(tree, 0, L::evset_object);
  uintptr_t header = uintptr_t(tree) + L::evset_header;
  memcpy(tree + L::evset_header + L::rb_left, &header, 8);
  memcpy(tree + L::evset_header + L::rb_right, &header, 8);
}
uint64_t stepscr_set_count(const unsigned char* tree) {
  uint64_t n;
  memcpy(&n, tree + L::evset_size, 8);
  return n;
}
uintptr_t stepscr_set_root(const unsigned char* tree) {
  uintptr_t root;
  memcpy(&root, tree + L::evset_header + L::rb_parent, 8);
  return root;
}

// Copies the record out instead of handing back a pointer, so callers work on a stable copy. Gives
// 0 for a null or unreadable address.
int stepscr_read_event(uintptr_t address, step_event* out) {
  return address && peek_bytes(out->bytes, address, kEventRecord) == 0;
}

uintptr_t stepscr_track_list(const step_edit_ctx& c) {
  const stepscr_fns& f = stepscr_fn();
  return f.event_list && c.sequence && c.track ? f.event_list(c.sequence, c.track, 0) : 0;
}

// Gives -1 for a pad out of range or a failed read. Other values come back as stored, so callers
// must still check for 0 to 127.
int stepscr_pad_note(uintptr_t program, int pad) {
  if (!program || pad < 0 || pad >= kPads) return -1;
  return stepscr_peek_i32(program + L::program_pad_notes + 4 * size_t(pad), -1);
}

int stepscr_pad_muted(uintptr_t program, int pad) {
  uintptr_t instrument = pad_instrument(program, pad);
  return instrument ? int(peek_u32(instrument + L::mix_mute, 0) & 1) : 0;
}

// Counts the slices, at most 128, but gives 0 when the first layer's play range contains fewer
// than two whole slices. spread_rows then falls back to Tune rows for that pad.
int stepscr_pad_slices(uintptr_t program, int pad) {
  uintptr_t instrument = pad_instrument(program, pad);
  uintptr_t sample = instrument ? peek_ptr(instrument + L::instr_layer_samples) : 0;
  uintptr_t begin = sample ? peek_ptr(sample + L::sample_slices) : 0;
  uintptr_t end = sample ? peek_ptr(sample + L::sample_slices + 8) : 0;
  if (!begin || end < begin || end - begin > kSliceBytesMax) return 0;
  uint64_t n = (end - begin) / L::slice_size;
  int count = n > uint64_t(kSliceMax) ? kSliceMax : int(n);
  uintptr_t layer = instrument + L::instr_layer1;
  int32_t play_start = stepscr_peek_i32(layer + L::layer_play_start, 0);
  int32_t play_end = stepscr_peek_i32(layer + L::layer_play_end, 0);
  // With fewer than two slices or an empty play range there is nothing to test against, so the
  // plain count stands.
  if (count < 2 || play_start >= play_end) return count;
  int inside = 0;
  // Two slices inside the range settle the question, so the loop stops there; the result is still
  // the full count, not the number inside.
  for (int i = 0; i < count && inside < 2; i++) {
    int32_t s[2];
    if (peek_bytes(s, begin + uint64_t(i) * L::slice_size + L::slice_start, sizeof s) != 0) break;
    if (s[0] < s[1] && s[0] >= play_start && s[1] <= play_end) inside++;
  }
  return inside < 2 ? 0 : count;
}

// Fills the context from the current project, track, sequence and program. On 0 it may be partly
// filled and must not be used. The bank and the current pad are read before the row setup, which
// depends on them and may replace them for spread rows.
int stepscr_edit_context(step_edit_ctx* out) {
  stepscr_state& st = stepscr_st;
  *out = step_edit_ctx{};
  out->window_start = -1;
  out->current_pad = -1;
  out->spread_note = -1;
  out->project = padroute_project();
  out->controller = context_stepedit_object ? context_stepedit_object() : 0;
  if (out->project) {
    out->track = peek_ptr(out->project + L::project_current_track);
    out->sequence = peek_ptr(out->project + L::project_current_sequence);
  }
  out->program = out->track ? peek_ptr(out->track + L::track_program) : 0;
  uintptr_t padbank = context_padbank_object ? context_padbank_object() : 0;
  uintptr_t bank_object = padbank ? peek_ptr(padbank + L::padbank_bank) : 0;
  if (!out->controller || !out->sequence || !out->program || !bank_object || !padroute_drum_program(out->program))
    return 0;
  // Masked to 0 to 7, so bank * 16 + row stays within the 128 pads.
  out->pad_bank = out->bank = int(peek_u32(bank_object + L::bank_index, 0) & 7);
  out->current_pad = stepscr_peek_i32(out->project + L::project_current_pad, -1);
  // Zero or more means that a running job fixes the row kind. A negative value falls back to the
  // live state, where spread counts only in view 0.
  int job = st.job_spread.load();
  bool spread = job >= 0 ? job != 0 : st.spread_state.load() != 0 && st.view.load() == 0;
  if (spread)
    spread_rows(out);
  else
    pad_rows(out);
  return 1;
}

int stepscr_ready(step_edit_ctx* c, const char* tag) {
  bool shown = context_step_edit_active && context_step_edit_active() == 1;
  // The order matters: the controller can be read only after stepscr_edit_context has filled it
  // and reported success.
  if (stepscr_edit_context(c) && peek_ptr(c->controller + L::stepedit_list) && shown) return 1;
  bkn_log("stepscr: %s: Step Edit not ready\n", tag);
  return 0;
}

uintptr_t stepscr_host(const step_edit_ctx& c) { return peek_ptr(c.controller + L::stepedit_host); }

// The stock string lives just for the call, and the returned command reference is released here,
// so the caller owns nothing afterwards. 1 means that a command was made.
int stepscr_erase(uintptr_t host, uintptr_t clip, const stock_filter_closure& filter, const char* text) {
  const stepscr_fns& f = stepscr_fn();
  if (!f.erase_events || !f.string_make || !f.string_free) return 0;
  alignas(8) unsigned char name[L::stock_string_size];
  f.string_make(name, text);
  stock_cmd_ref r = f.erase_events(host, clip, &filter, name);
  f.string_free(name);
  if (r.control && f.release_ref) f.release_ref(r.control);
  return r.command != 0;
}

// Edit jobs call this first. It refuses to run unless Step Edit is ready and both the step and the
// sequence length are positive, so later divisions by the step length are sound.
int stepscr_prologue(step_edit_ctx* c, const char* tag, int64_t* step_ticks, int64_t* seq_ticks) {
  if (!stepscr_ready(c, tag)) return 0;
  *step_ticks = stepscr_peek_i64(c->controller + L::stepedit_step_ticks);
  if (*step_ticks <= 0) return 0;
  // stepscr_snap reads this value, so it has to be stored before a job collects notes.
  stepscr_st.step_ticks_seen.store(*step_ticks);
  *seq_ticks = stepscr_peek_i64(c->controller + L::stepedit_seq_ticks);
  return *seq_ticks > 0;
}

// Turns a shown row into the key that collect matches notes by: the pad's note number on pad rows,
// or a packed note, mode and value on spread rows. -1 means that the row cannot hold notes.
int stepscr_row_key(const step_edit_ctx& c, int row) {
  if (row < 0 || row >= 16) return -1;
  if (c.window_start >= 0) {
    int pad = c.bank * 16 + row;
    int note = stepscr_pad_note(c.program, pad);
    return note >= 0 && note <= 127 ? note : -1;
  }
  if (c.spread_note < 0 || c.spread_note > 127) return -1;
  int value = c.bank + row;
  if (c.spread_mode == 2 ? (value < kTuneLo || value > kTuneHi) : (value < kSliceLo || value > kSliceHi)) return -1;
  // Bits 0 to 7 hold the note, bit 8 marks a spread key, bits 9 and 10 the mode, and the rest the
  // value plus 256, which keeps negative values positive. Note 60, mode 2, value 3 gives 60 + 256
  // + 1024 + 259 * 2048 = 531772. Readers in both this namespace and the paste code decode the
  // same layout.
  int64_t key = int64_t(c.spread_note) | 0x100 | int64_t(c.spread_mode & 3) << 9 | int64_t(value + 256) << 11;
  return key > INT32_MAX ? -1 : int(key);
}

// Reads the row value a note stands for. Without a slice the result is -1, and without a tune it
// is 3, the value stepscr_set_variant writes as tune 0.
int stepscr_note_variant(const void* record, int mode) {
  const unsigned char* r = static_cast<const unsigned char*>(record);
  uint16_t mask;
  memcpy(&mask, r + L::ev_varmask, 2);
  // Two neighbouring stored bytes give one slice number: 9 and 10 both give 5.
  if (mode == 1) return mask & (1u << L::var_slice) ? (r[L::ev_varbytes + L::var_slice] + 1) / 2 : -1;
  return mask & (1u << L::var_tune) ? r[L::ev_varbytes + L::var_tune] - 117 : 3;
}

// The counterpart of stepscr_note_variant, working on a record in place. When the setter function
// is missing the record stays unchanged.
void stepscr_set_variant(void* record, int mode, int value) {
  const stepscr_fns& f = stepscr_fn();
  unsigned char* r = static_cast<unsigned char*>(record);
  if (mode == 1 && value >= 0) {
    if (!f.set_note_variation) return;
    f.set_note_variation(r + L::ev_varmask, L::var_slice, float(value) / 127.0f, 127);
    r[L::ev_varkind] = L::var_slice;
  } else if (mode == 1) {
    // Value -1 means no slice: the mask bit is cleared, and the kind byte is reset only if it
    // named the slice, so another variation's kind survives.
    uint16_t mask;
    memcpy(&mask, r + L::ev_varmask, 2);
    mask &= uint16_t(~(1u << L::var_slice));
    memcpy(r + L::ev_varmask, &mask, 2);
    if (r[L::ev_varkind] == L::var_slice) r[L::ev_varkind] = 0;
  } else {
    if (!f.set_note_tune) return;
    f.set_note_tune(r + L::ev_varmask, 0, 0, value - 3);
    r[L::ev_varkind] = 0;
  }
}

// Rounds a tick to the nearest grid point counted from origin, with half a step rounding up. A
// grid of 0 or less returns the tick as it is.
int64_t stepscr_snap(int64_t tick, int64_t grid, int64_t origin) {
  if (grid <= 0) return tick;
  int64_t seen = stepscr_st.step_ticks_seen.load();
  grid = grid > kTickLimit ? kTickLimit : grid;
  // On a coarse grid that the real step divides, notes snap to the real step instead. With grid
  // 960 and step 240, tick 700 snaps to 720 and stays in the first cell; snapping to 960 would
  // push it into the next one.
  int64_t g = seen > 0 && seen < grid && grid % seen == 0 ? seen : grid;
  tick = clamp_tick(tick);
  origin = clamp_tick(origin);
  // The floor division matters for ticks before origin: with g 240, tick -130 must give -240,
  // while plain division would round it to 0.
  return origin + stepscr_floor_div(tick - origin + g / 2, g) * g;
}

// Works on raw ticks, from half a step before the step's start up to half a step after it: step 4
// at 240 ticks covers 840 to 1079.
int stepscr_notes_at_step(const step_edit_ctx& c, int key, int step, int64_t step_ticks, step_event* out, int max) {
  int64_t start = step_ticks * step;
  return collect(stepscr_track_list(c), key, start - step_ticks / 2, start + step_ticks / 2, 0, 0, false, true, out,
                 max);
}

// The window applies to snapped ticks, so notes played slightly early or late count for their
// step. Passing grid 0 makes it a raw tick window.
int stepscr_collect_notes(const step_edit_ctx& c, int key, int64_t from, int64_t to, int64_t grid, int64_t origin,
                          step_event* out, int max) {
  return collect(stepscr_track_list(c), key, from, to, grid, origin, true, false, out, max);
}

// Takes notes of every number, and ends at the raw tick to: a later note is left out even if it
// would snap back into the window.
int stepscr_collect_range(uintptr_t list, int64_t from, int64_t to, int64_t grid, step_event* out, int max) {
  return collect(list, -1, from, to, grid, 0, true, true, out, max);
}

int stepscr_collect_selection(uintptr_t list, const step_sel_filter& f, step_event* out) {
  int n = 0;
  int64_t stop = f.grid > 0 && f.to <= INT64_MAX - f.grid ? f.to + f.grid : f.to;
  step_walk w = stepscr_walk(list);
  step_event e;
  for (uintptr_t a; (a = stepscr_walk_next(&w)) && stepscr_read_event(a, &e);) {
    if (tick_of(e) >= stop) break;
    if (!selection_match(f, e)) continue;
    // One more than the limit tells the caller that the selection did not fit, so it can refuse
    // the edit rather than change part of it. out still holds just kCollectMax notes.
    if (n == kCollectMax) return kCollectMax + 1;
    out[n++] = e;
  }
  return n;
}

// Looks for an exact raw tick. Since the list is in tick order, the walk can stop at the first
// later event.
int stepscr_note_at_tick(uintptr_t list, int note, int64_t tick) {
  step_walk w = stepscr_walk(list);
  step_event e;
  for (uintptr_t a; (a = stepscr_walk_next(&w)) && stepscr_read_event(a, &e);) {
    if (tick_of(e) > tick) break;
    if (tick_of(e) == tick && is_note(e) && note_of(e) == note) return 1;
  }
  return 0;
}

int stepscr_count_variant_notes(uintptr_t list, const step_variant_window& w) {
  // Packs a pointer to the window the way stepscr_variant_filter unpacks it, so counting applies
  // exactly the same test as that callback.
  unsigned char payload[16] = {};
  const step_variant_window* p = &w;
  memcpy(payload, &p, sizeof p);
  int n = 0;
  step_walk walk = stepscr_walk(list);
  step_event e;
  for (uintptr_t a; (a = stepscr_walk_next(&walk)) && stepscr_read_event(a, &e);) {
    if (tick_of(e) >= w.to) break;
    n += stepscr_variant_filter(payload, a);
  }
  return n;
}

// The payload carries the window's address, not a copy, so the window must outlive every call.
// Ticks are compared raw, and a mode other than 1 is read as Tune.
int stepscr_variant_filter(const void* payload, uintptr_t event) {
  const step_variant_window* w;
  memcpy(&w, payload, sizeof w);
  step_event e;
  if (!w || !stepscr_read_event(event, &e) || !is_note(e)) return 0;
  int64_t tick = tick_of(e);
  return tick >= w->from && tick < w->to && note_of(e) == w->note &&
         stepscr_note_variant(e.bytes, w->mode == 1 ? 1 : 2) == w->value;
}

// Turns a job's rows and steps into the filter selection_match reads. On 0 nothing could match or
// the shown bank has changed, and the filter must not be used.
int stepscr_selection_filter(const step_edit_ctx& c, const step_job& job, int64_t grid, int64_t origin,
                             step_sel_filter* out) {
  *out = step_sel_filter{};
  if (job.sel_bank != c.bank) {
    bkn_log("stepscr: selection of bank %d, bank %d shown -- no edit\n", job.sel_bank, c.bank);
    return 0;
  }
  // Both end steps are included: grid 240, origin 0 and steps 2 to 3 give 480 up to 960.
  out->from = origin + grid * job.first;
  out->to = origin + grid * (int64_t(job.last) + 1);
  out->grid = grid;
  out->origin = origin;
  // On spread rows the scroll value in c.bank becomes first, so bit r of row_mask means the value
  // first + r.
  if (c.window_start == -1) {
    out->mode = c.spread_mode;
    out->note = c.spread_note;
    out->first = c.bank;
    out->row_mask = job.rows & 0xFFFF;
    return out->row_mask != 0 && c.spread_note >= 0;
  }
  for (int r = 0; r < 16; r++) {
    if (!(job.rows & (1 << r))) continue;
    int note = stepscr_pad_note(c.program, c.bank * 16 + r);
    // Pads that share a note number set the same bit, so the filter selects by note and also
    // matches notes meant for an unselected pad with that number.
    if (note >= 0 && note <= 127) out->notes[note >> 6] |= uint64_t(1) << (note & 63);
  }
  return (out->notes[0] | out->notes[1]) != 0;
}

int stepscr_selection_match(const step_sel_filter& f, uintptr_t event) {
  step_event e;
  return stepscr_read_event(event, &e) && selection_match(f, e);
}

// Callback form: the payload holds the filter's address, so the filter must stay alive while the
// callback is in use.
int stepscr_selection_match_cb(const void* payload, uintptr_t event) {
  const step_sel_filter* f;
  memcpy(&f, payload, sizeof f);
  return f ? stepscr_selection_match(*f, event) : 0;
}

// Resolves a spread job to the one note, value and tick window it edits, reaching half a step
// either side of the step's start.
int stepscr_spread_target(const step_job& job, step_edit_ctx* c, int64_t* step_ticks, step_variant_window* w,
                          int* pad, int* slices) {
  int64_t seq_ticks;
  if (!stepscr_prologue(c, "spread", step_ticks, &seq_ticks)) return 0;
  int64_t l = *step_ticks;
  // Steps of a bar or more are refused, as are steps outside the sequence.
  if (l >= kBarOverview || l * job.step >= seq_ticks || job.step < 0) return 0;
  int note = stepscr_pad_note(c->program, c->current_pad);
  if (note < 0 || note > 127) return 0;
  *w = {l * job.step - l / 2, l * job.step + l / 2, note, c->spread_mode, job.value};
  *pad = c->current_pad;
  *slices = c->slices;
  return 1;
}

// Deletes one note at a time through the Step Edit controller and looks again after each, since
// every delete changes the list. The loop is capped at kCellClearMax, so a delete that removes
// nothing cannot run forever. The controller is left at the cleared step, and callers restore its
// position if they need it.
int stepscr_clear_cell_notes(const step_edit_ctx& c, int step, int pad, int note, int64_t step_ticks) {
  const stepscr_fns& f = stepscr_fn();
  if (!f.stepedit_locate || !f.stepedit_select_pad || !f.stepedit_delete || note < 0 || note > 127) return 0;
  int cleared = 0;
  while (cleared < kCellClearMax) {
    step_event found;
    if (!stepscr_notes_at_step(c, note, step, step_ticks, &found, 1)) break;
    f.stepedit_locate(c.controller, step_ticks * step);
    // The delete acts on the controller's own selection, so the loop gives up if locating did not
    // reach the wanted step.
    if (current_step(c.controller) != step) break;
    f.stepedit_select_pad(c.controller, pad);
    step_event selected;
    int index;
    // Last check before deleting: the selected event must be a note of the wanted number, or
    // something else would be removed.
    if (!selected_event(c.controller, &selected, &index) || !is_note(selected) || note_of(selected) != note) {
      bkn_log("stepscr: step %d pad %d: selection %d is not its note -- no clear\n", step, pad + 1, index);
      break;
    }
    f.stepedit_delete(c.controller);
    cleared++;
  }
  return cleared;
}

// Moves or rewrites notes in one stock command, built as a map of old and new record pairs, and
// takes the parameter points lying under each note along. Returns how many pairs the map held,
// points included, or 0 when no command was made; written, if given, marks the notes the map took.
int stepscr_nudge_events(uintptr_t host, uintptr_t list, const step_event* old_records, const step_event* new_records,
                         int n, const char* tag, int* points, uint8_t* written) {
  const stepscr_fns& f = stepscr_fn();
  *points = 0;
  if (written && n > 0) memset(written, 0, size_t(n));
  if (!f.event_push || !f.event_copy || !f.edit_events || !f.event_pairs_free || !f.string_make || !f.string_free ||
      !list || n <= 0)
    return 0;
  alignas(8) unsigned char pairs[L::evpairs_object], remove[L::evset_object], add[L::evset_object];
  stepscr_set_init(pairs);
  stepscr_set_init(remove);
  stepscr_set_init(add);
  alignas(8) unsigned char pair[kPairBytes];
  int appended = 0;
  for (int i = 0; i < n; i++, appended++) {
    memcpy(pair, old_records[i].bytes, kEventRecord);
    memcpy(pair + kEventRecord, new_records[i].bytes, kEventRecord);
    // The map refuses a second pair with an equal key, which shows only as a count that does not
    // grow.
    uint64_t before = stepscr_set_count(pairs);
    f.event_push(pairs, pair);
    if (written) written[i] = stepscr_set_count(pairs) > before;
  }
  step_walk w = stepscr_walk(list);
  step_event e;
  for (uintptr_t a; (a = stepscr_walk_next(&w)) && stepscr_read_event(a, &e);) {
    // Skips the notes themselves and flagged events; what remains is tested for being a per-note
    // parameter.
    if (e.bytes[L::ev_kind] >= L::ev_kind_note || (e.bytes[L::ev_flag] & 1)) continue;
    if (!stepscr_per_note_param(stepscr_ev<int32_t>(e, L::ev_param))) continue;
    int target = stepscr_ev<int32_t>(e, L::ev_target) & 0xFF;
    int64_t tick = tick_of(e);
    for (int i = 0; i < n; i++) {
      int64_t start = tick_of(old_records[i]);
      int64_t length = clamp_tick(stepscr_ev<int64_t>(old_records[i], L::ev_length));
      // A point belongs to a note when its target is the note's number and its tick lies within
      // the note, both ends included. The first match takes it, so overlapping notes do not move
      // it twice.
      if (note_of(old_records[i]) != target || tick < start || tick > start + length) continue;
      f.event_copy(pair, a);
      f.event_copy(pair + kEventRecord, a);
      // The point shifts by as much as its note: a note going from 960 to 1000 takes a point at
      // 1080 to 1120.
      int64_t moved = tick + (tick_of(new_records[i]) - start);
      memcpy(pair + kEventRecord + L::ev_tick, &moved, 8);
      f.event_push(pairs, pair);
      // Counts every push, taken or not, so the comparison with the map's size below reveals
      // refused pairs.
      appended++;
      (*points)++;
      break;
    }
  }
  int held = int(stepscr_set_count(pairs));
  if (held < appended)
    bkn_log("stepscr: %s: map %d of %d events (same-key twins stay)\n", tag, held, appended);
  int result = 0;
  if (held > 0) {
    stock_text name, empty;
    char text[32];
    undo_name(text, sizeof text, "Nudge Events", nullptr);
    f.string_make(name.b, text);
    f.string_make(empty.b, "");
    // The remove and add sets are passed empty, as the pairs describe the whole change.
    stock_cmd_ref ref = f.edit_events(host, list, remove, add, pairs, name.b, empty.b, 2);
    f.string_free(name.b);
    f.string_free(empty.b);
    if (ref.control && f.release_ref) f.release_ref(ref.control);
    if (ref.command) result = held;
  }
  // Without a command nothing was changed, so marks set while filling the map are withdrawn.
  if (written && result == 0) memset(written, 0, size_t(n));
  f.event_pairs_free(pairs);
  uint64_t left_remove = stepscr_set_count(remove), left_add = stepscr_set_count(add);
  // The two sets are expected to come back empty; if they hold nodes, these are freed from the
  // root here.
  if (left_remove || left_add) {
    bkn_log("stepscr: %s: remove/add set not empty (%zu/%zu)\n", tag, size_t(left_remove), size_t(left_add));
    if (f.evset_free) {
      if (left_remove) f.evset_free(remove, stepscr_set_root(remove));
      if (left_add) f.evset_free(add, stepscr_set_root(add));
    }
  }
  return result;
}

// Names the sequence, track and optional pad for the undo list. Sequence index 0, track mask 0b110
// and cell 17 give "S01/T02+1 B02", where +1 counts the further tracks. A mask of 0 uses the
// context's own track, and a negative cell adds no pad.
const char* stepscr_undo_label(char out[64], const step_edit_ctx& c, const char* verb, uint32_t track_mask, int cell) {
  int seq = c.sequence ? stepscr_peek_i32(c.sequence + L::sequence_index, -1) : -1;
  int track = track_mask ? __builtin_ctz(track_mask) + 1 : undo_track_no(c.track);
  char object[40];
  int n = snprintf(object, sizeof object, "S%02d/T%02d", seq + 1, track);
  int more = __builtin_popcount(track_mask) - 1;
  if (more > 0) n += snprintf(object + n, sizeof object - size_t(n), "+%d", more);
  if (cell >= 0) snprintf(object + n, sizeof object - size_t(n), " %c%02d", 'A' + ((cell >> 4) & 7), (cell & 15) + 1);
  undo_name(out, 64, verb, object);
  return out;
}

// On 1 the caller must close the group with group_end on the same 24-byte record. The record is
// zeroed first, so it is defined even when opening fails.
int stepscr_undo_open(uintptr_t host, const char* text, void* record24) {
  const stepscr_fns& f = stepscr_fn();
  memset(record24, 0, 24);
  uintptr_t manager = host ? peek_ptr(host + L::host_manager) : 0;
  if (!manager || !f.group_begin || !f.string_make || !f.string_free) return 0;
  stock_text name, empty;
  f.string_make(name.b, text ? text : "");
  f.string_make(empty.b, "");
  f.group_begin(record24, manager, name.b, empty.b);
  f.string_free(name.b);
  f.string_free(empty.b);
  return 1;
}

// The add function receives only pad and velocity, so the tick, the length and optionally the list
// are placed in the controller's fields for the call and put back afterwards. A list of 0 keeps
// the controller's own.
void stepscr_add_at(stepscr_add_fn add, uintptr_t controller, uintptr_t list, size_t length_field, int64_t tick,
                    int64_t length, int pad, float velocity) {
  if (!add || !controller) return;
  auto* list_cell = reinterpret_cast<volatile uintptr_t*>(controller + L::stepedit_list);
  auto* position = reinterpret_cast<volatile int64_t*>(controller + L::stepedit_position);
  auto* length_cell = reinterpret_cast<volatile int64_t*>(controller + length_field);
  uintptr_t old_list;
  int64_t old_position, old_length;
  if (peek_bytes(&old_list, controller + L::stepedit_list, sizeof old_list) != 0 ||
      peek_bytes(&old_position, controller + L::stepedit_position, sizeof old_position) != 0 ||
      peek_bytes(&old_length, controller + length_field, sizeof old_length) != 0)
    return;  // fields it cannot read back are not written
  if (list) *list_cell = list;
  *position = tick;
  *length_cell = length;
  add(controller, pad, 0, velocity);
  *list_cell = old_list;
  *position = old_position;
  *length_cell = old_length;
}

void stepscr_tick_text(char* out, size_t size, int64_t tick) {
  int64_t bar = stepscr_st.bar_ticks.load(), beat = stepscr_st.beat_ticks.load();
  // Until both lengths are known, four beats of 960 ticks to the bar are assumed.
  if (bar <= 0 || beat <= 0) bar = 3840, beat = 960;
  position_text(out, size, tick, bar, beat);
}

// Clearing exactly one note shows no popup, which is why the text can use a fixed plural. Returns
// -1 when there is no popup function.
int stepscr_cleared_popup(int count, const char* label, int64_t from, int64_t to) {
  if (count == 1) return 0;
  char a[48], b[48], text[160];
  stepscr_tick_text(a, sizeof a, from);
  stepscr_tick_text(b, sizeof b, to);
  if (count)
    snprintf(text, sizeof text, "Cleared %d note%s\n%s  %s-%s", count, "s", label ? label : "", a, b);
  else
    snprintf(text, sizeof text, "Nothing to clear\n%s  %s-%s", label ? label : "", a, b);
  return context_popup ? context_popup("", text) : -1;
}

int stepscr_tv_question_valid() { return stepscr_st.screen_on.load() && stepscr_st.view.load() == 1; }

// Uses pad_bank rather than bank, since on spread rows bank holds the scroll value. Bit p stands
// for pad p of the bank, and the mask is 0 when pad_in_use is missing.
uint32_t stepscr_bank_pads_in_use(const step_edit_ctx& c) {
  const stepscr_fns& f = stepscr_fn();
  uint32_t mask = 0;
  for (int p = 0; p < 16 && f.pad_in_use; p++)
    if (f.pad_in_use(c.program, c.pad_bank * 16 + p)) mask |= 1u << p;
  return mask;
}

int stepscr_pick_pads_in_use(uint32_t* mask) {
  step_edit_ctx c;
  // The caller's mask is left untouched when there is no context.
  if (!stepscr_edit_context(&c)) return 0;
  *mask = stepscr_bank_pads_in_use(c);
  return 1;
}
