// The step screen's knob-gesture commit and value jobs over stock objects of any bytes: event
// lists as ordered chains or as trees whose links point anywhere, records of any bytes, any
// Step Edit lengths, any view state and runs of jobs with any fields. The stock edits the jobs
// call may only touch records of the lists they are handed, and every undo group is closed.
#include <cstdlib>
#include <cstring>

#include "core/builds/layout.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/stepscr/stepscr_state.h"
#include "sequencer/stepscr/stepscr_stock.h"

namespace {
// make_world draws the current track from 0 to 2 with this, and list_index accepts a list of these
// tracks and no other address.
constexpr int kTracks = 3;
}  // namespace
#include "tests/fuzz/hostile_events.h"

namespace {

// event_push aborts at this many pairs, so a job that collects without end shows up as a crash and
// not as a write past the array.
constexpr int kPairs = 1200;

// The one block of memory the jobs work on. make_world clears it for each input, and the stock
// functions below compare the addresses they are handed with the fields in here.
struct world : hostile_events {
  alignas(8) unsigned char host[64];
  // the replacement list the job hands over: pairs of old and new records
  unsigned char pairs[kPairs][2 * L::ev_size];
  // Raised by event_push and set back to 0 by event_pairs_free. The entry point aborts if it is
  // not 0 after a job, so a job must free the pairs it pushed.
  int pair_count;
};
world* w;
fuzz_input in;

// An ordered chain of notes (each node the right child of the one before) whose records hold
// chosen fields, or a tree of any links over records of any bytes.
void make_list(int t) {
  // Bit 0 picks the ordered chain over the free tree, and bit 1 lets the stored count of a chain
  // differ from its real length.
  uint8_t flags = in.byte();
  if (flags & 1) {
    int n = in.byte() % (kNodes + 1);
    int64_t tick = int64_t(int8_t(in.byte())) * 30;
    for (int k = 0; k < n; k++) {
      unsigned char* r = w->nodes[t][k] + L::rb_value;
      uint8_t kind = in.byte();
      // The tick stays or grows, from a start of -3840 to 3810, so the chain is in tick order. The
      // top bit of kind puts an event on the same tick as the one before it.
      tick += kind & 0x80 ? 0 : int64_t(in.byte()) * 30;
      put(r, L::ev_tick, tick);
      r[L::ev_kind] = kind & 8 ? kind & 3 : L::ev_kind_note;
      // Six notes, 36 to 41, so that many events share a row: a kind of 0x70 gives 7 % 6 = 1, note
      // 37.
      r[L::ev_note] = 36 + (kind >> 4 & 7) % 6;
      put(r, L::ev_length, int64_t(int16_t(in.take<int16_t>())));
      // A byte of 255 gives 1.275, so velocities above 1 reach the jobs too.
      put(r, L::ev_velocity, float(in.byte()) / 200.0f);
      put(r, L::ev_param, int32_t(kind & 0x40 ? 131 : 7));
      uint8_t variation = in.byte();
      if (variation & 1) put(r, L::ev_varmask, uint16_t(1u << L::var_tune));
      // This writes the whole mask again, so with both low bits set the slice bit stands alone.
      // The two value bytes below are filled whichever mask was chosen.
      if (variation & 2) put(r, L::ev_varmask, uint16_t(1u << L::var_slice));
      r[L::ev_varbytes + L::var_tune] = uint8_t(variation + 60);
      r[L::ev_varbytes + L::var_slice] = variation >> 2;
      r[L::ev_varkind] = variation & 2 ? L::var_slice : 0;
    }
    chain_nodes(t, n, flags & 2 ? in.byte() : uint64_t(n));
    return;
  }
  hostile_tree(t, in);
}

void make_world() {
  // Must come before make_list, since it wipes the nodes as well as the objects.
  memset(w, 0, sizeof *w);
  w->drum_vtable = 0x1234;
  int current = in.byte() % kTracks;
  put(w->project, L::project_current_sequence, uintptr_t(w->sequence));
  put(w->project, L::project_current_track, uintptr_t(w->track[current]));
  put(w->project, L::project_current_pad, int32_t(int8_t(in.byte())));
  put(w->bank, L::bank_index, int32_t(in.byte()));
  put(w->padbank, L::padbank_bank, uintptr_t(w->bank));
  uint8_t lengths = in.byte();
  // A byte of 0x14 shows the plain case: bits 1 and 2 give 2, so a step of 60 << 2 = 240 ticks,
  // and the high half gives 1, so a sequence of 3840 * 2 = 7680. Bits 0 and 3 replace either
  // length with any 64-bit value, zero and negative ones included.
  put(w->controller, L::stepedit_step_ticks, lengths & 1 ? in.take<int64_t>() : int64_t(60 << (lengths >> 1 & 3)));
  put(w->controller, L::stepedit_seq_ticks, lengths & 8 ? in.take<int64_t>() : int64_t(3840) * (1 + (lengths >> 4)));
  uint8_t which = in.byte();
  // Bit 2 may hand Step Edit the list of a track other than the current one. Bits 3 and 4 take
  // away the host or its manager; a stock edit called with a zero host aborts, so a job has to
  // stop before that.
  put(w->controller, L::stepedit_list, which & 4 ? uintptr_t(w->list[which % kTracks]) : uintptr_t(w->list[current]));
  put(w->controller, L::stepedit_host, which & 8 ? uintptr_t(0) : uintptr_t(w->host));
  put(w->host, L::host_manager, which & 16 ? uintptr_t(0) : uintptr_t(0x4000));
  // Start and end pairs, 50 frames long and 100 apart: 0 to 50, 100 to 150 and so on. The vector's
  // end below is moved by 8 bytes at a time, so it holds 0 to 16 whole pairs.
  for (int i = 0; i < 32; i++) w->slices[i] = int32_t(i / 2 * 100 + (i & 1) * 50);
  put(w->sample, L::sample_slices, uintptr_t(w->slices));
  put(w->sample, L::sample_slices + 8, uintptr_t(w->slices) + 8 * (in.byte() % 17));
  put(w->instrument, L::instr_layer_samples, uintptr_t(w->sample));
  put(w->instrument, L::instr_layer1 + L::layer_play_start, int32_t(0));
  put(w->instrument, L::instr_layer1 + L::layer_play_end, int32_t(int16_t(in.take<int16_t>())));
  for (auto& p : w->pads) p = uintptr_t(w->instrument);
  for (int t = 0; t < kTracks; t++) {
    int shift = in.byte();
    lay_track(t);
    put(w->program[t], L::program_pads_end, uintptr_t(w->pads) + 8 * 128);
    // The 128 notes of one program are all different, because 128 values in a row cannot repeat
    // modulo 140. They run from 33 to 175, so some lie above 127: with a shift of 200, pad 0 gets
    // 36 + 60 - 3 = 93.
    for (int p = 0; p < 128; p++)
      put(w->program[t], L::program_pad_notes + 4 * size_t(p), int32_t(36 + (p + shift) % 140 - (shift >> 6)));
  }
}

void make_state() {
  stepscr_state& st = stepscr_st;
  uint8_t v = in.byte();
  st.view = v & 1;
  st.spread_state = v >> 1 & 1;
  // The remainder keeps the sign of a negative byte, so this gives -19 to 19 and the picks below
  // -3 to 3.
  st.rows_shown = int8_t(in.byte()) % 20;
  st.window_pick = int8_t(in.byte()) % 4;
  st.spread_scroll = int8_t(in.byte());
  st.tv_step_index = int8_t(in.byte()) % 10;
  st.step_ticks_seen = in.take<int16_t>();
  stepscr_gc.pv_serial = in.byte() % 4;
  stepscr_rin.vg_committed = int8_t(in.byte()) % 4;
}

// The job fields near the values a knob gesture posts, or any bytes.
step_job make_job() {
  step_job j{};
  uint8_t kind = in.byte();
  // A third of the kinds give a type from JOB_TYPES upwards, which the entry point still passes to
  // stepscr_commit.
  j.type = kind % 3 == 0 ? JOB_GESTURE : kind % 3 == 1 ? JOB_VALUE : JOB_TYPES + (kind >> 4);
  if (kind & 8) {
    unsigned char* b = reinterpret_cast<unsigned char*>(&j);
    // Starts behind the type, which this takes to be the first member, so the chosen type survives
    // while all else becomes raw input.
    for (size_t i = sizeof j.type; i < sizeof j; i++) b[i] = in.byte();
    return j;
  }
  j.count = in.byte() % 4;
  j.row = int8_t(in.byte()) % 20;
  j.page = int8_t(in.byte()) % 4;
  j.mask = in.take<uint32_t>();
  j.from = int64_t(int16_t(in.take<int16_t>())) * 4;
  j.to = int64_t(int16_t(in.take<int16_t>())) * (j.type == JOB_VALUE ? 8 : 1);
  j.value_a = int32_t(int16_t(in.take<int16_t>()));
  j.value_b = in.byte() & 1;
  j.flag = in.byte() & 1;
  j.rows = int32_t(in.take<uint16_t>()) * (in.byte() & 1);
  j.first = int8_t(in.byte());
  j.last = int8_t(in.byte());
  j.sel_bank = int8_t(in.byte()) % 10;
  j.step_ticks = int64_t(in.byte()) * 30;
  j.value = int8_t(in.byte());
  j.spread = in.byte() & 1;
  j.spread_scroll = int8_t(in.byte());
  j.spread_pad = int8_t(in.byte());
  return j;
}

// Turns a list address back into its track number, which is how the edits below stay within the
// one list they were given.
int list_index(uintptr_t list) {
  for (int t = 0; t < kTracks; t++)
    if (list == uintptr_t(w->list[t])) return t;
  abort();  // a stock edit of something that is no list
}

// Finds a record by its bytes, since callers pass a copy and not its address. Of identical records
// the first is returned, and null means that the track holds no such record.
unsigned char* record_in(int t, const void* record) {
  for (int k = 0; k < kNodes; k++)
    if (!memcmp(w->nodes[t][k] + L::rb_value, record, L::ev_size)) return w->nodes[t][k] + L::rb_value;
  return nullptr;
}

// ---- the stock functions, touching nothing but the records of the list they are given ----

stock_cmd_ref replace_event(uintptr_t host, uintptr_t list, const void* old_record, const void* new_record) {
  if (host != uintptr_t(w->host)) abort();
  unsigned char* at = record_in(list_index(list), old_record);
  if (at) memcpy(at, new_record, L::ev_size);
  // The first field is 1 only when a record matched and was overwritten.
  return {at ? uintptr_t(1) : 0, 2};
}
void set_note_tune(void* variation, int, int, int semitones) {
  unsigned char* v = static_cast<unsigned char*>(variation);
  v[0] |= 1;
  v[2] = uint8_t(semitones + 120);
}
// Two mask bytes come first, then one value byte a kind. Kind 9 sets bit 1 of v[1] and stores in
// v[11]; a value of 0.5 over a range of 10 rounds to 5 and is stored as 10. set_note_tune writes
// kind 0 of the same layout.
void set_note_variation(void* variation, int kind, float value, int range) {
  unsigned char* v = static_cast<unsigned char*>(variation);
  if (kind < 0 || kind > 15) abort();
  v[kind / 8] |= uint8_t(1u << (kind % 8));
  v[2 + kind] = uint8_t(2 * int(value * float(range) + 0.5f));
}
void event_copy(void* out, uintptr_t event) {
  bool ours = false;
  for (int t = 0; t < kTracks; t++)
    for (int k = 0; k < kNodes; k++) ours |= event == uintptr_t(w->nodes[t][k] + L::rb_value);
  // The address must be exactly that of a record in one of the tracks, as it is read directly on
  // the next line.
  if (!ours) abort();
  memcpy(out, reinterpret_cast<const void*>(event), L::ev_size);
}
void event_push(void* pairs, const void* pair) {
  if (w->pair_count >= kPairs) abort();
  memcpy(w->pairs[w->pair_count++], pair, 2 * L::ev_size);
  // The pair itself is kept in the world; the caller's set only gets its new size.
  put(static_cast<unsigned char*>(pairs), L::evset_size, uint64_t(w->pair_count));
}
void event_pairs_free(void*) { w->pair_count = 0; }
stock_cmd_ref edit_events(uintptr_t host, uintptr_t list, void*, void*, void*, const void*, const void*, int two) {
  if (host != uintptr_t(w->host) || two != 2) abort();
  int t = list_index(list);
  // Pairs are applied in order, each searched for by its old bytes at that moment, so a later pair
  // can match what an earlier one wrote. A pair with no match is skipped.
  for (int i = 0; i < w->pair_count; i++)
    if (unsigned char* at = record_in(t, w->pairs[i])) memcpy(at, w->pairs[i] + L::ev_size, L::ev_size);
  return {w->pair_count ? uintptr_t(1) : 0, 2};
}

}  // namespace

stepscr_render_inputs stepscr_rin;  // the renderer is not linked: the input side's value gesture
int settings_tv_names() { return 0; }
int settings_follow_playhead() { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static world storage;
  static stepscr_fns fns{};
  events_now = w = &storage;
  in = {data, size};
  fns.event_list = event_list;
  fns.pad_in_use = pad_in_use;
  fns.replace_event = replace_event;
  fns.set_note_tune = set_note_tune;
  fns.set_note_variation = set_note_variation;
  fns.release_ref = release_ref;
  fns.event_copy = event_copy;
  fns.event_push = event_push;
  fns.event_pairs_free = event_pairs_free;
  fns.edit_events = edit_events;
  fns.string_make = string_make;
  fns.string_free = string_free;
  fns.group_begin = group_begin;
  fns.group_end = group_end;
  stepscr_use_fns(&fns);
  make_world();
  for (int t = 0; t < kTracks; t++) make_list(t);
  make_state();

  // The world is not rebuilt between jobs, so each job meets the edits and marks left by those
  // before it.
  for (int jobs = 0; jobs < 12 && in.n; jobs++) {
    step_job j = make_job();
    // A value job with its flag set runs with -1 here, the same value that is put back after each
    // job.
    stepscr_st.job_spread = j.type == JOB_VALUE && j.flag ? -1 : j.spread;
    stepscr_st.job_spread_scroll = j.spread_scroll;
    stepscr_st.job_spread_pad = j.spread_pad;
    if (j.type == JOB_VALUE)
      stepscr_value(j);
    else
      stepscr_commit(j);
    stepscr_st.job_spread = -1;
    if (w->groups_open || w->pair_count) abort();
    if (stepscr_gc.mark_count < 0 || stepscr_gc.mark_count > kCollectMax) abort();
    // Marks must stand in ascending order; equal neighbours pass.
    for (int i = 1; i < stepscr_gc.mark_count; i++)
      if (stepscr_mark_order(&stepscr_gc.marks[i - 1], &stepscr_gc.marks[i]) > 0) abort();
  }
  return 0;
}
