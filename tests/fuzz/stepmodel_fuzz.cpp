// The step screen's view model built over stock objects of any bytes: event trees whose links
// point anywhere (cycles, the header, stray addresses), counts of any size, records of any
// bytes, slice vectors and time signatures of any length, and any view state. Bounded, in range.
#include <cstdlib>
#include <cstring>

#include "core/builds/layout.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/stepscr/stepscr_state.h"
#include "sequencer/stepscr/stepscr_stock.h"

namespace {
constexpr int kTracks = 2;
}  // namespace
#include "tests/fuzz/hostile_events.h"

namespace {

// Adds the time signature and the name setting to the shared event objects. All of it is cleared
// at the start of make_world, so no input sees the objects of the one before.
struct world : hostile_events {
  alignas(8) unsigned char timesig[16];
  int32_t signature[8];
  // What settings_tv_names answers, so the input decides which way the model names its rows.
  int names;
};
world* w;
fuzz_input in;

void make_tree(int t) {
  unsigned char* header = w->list[t] + L::clip_evheader;
  uint8_t flags = in.byte();
  link_node(t, header, in);
  // counts below and above the nodes (the walk's own bound on any count is fuzzed with the walk)
  uint64_t count = flags & 1 ? in.take<uint16_t>() % 1024 : in.byte();
  // The count is drawn apart from the links, up to 1023 or up to 255, so it need not agree with
  // the number of nodes that can be reached.
  put(w->list[t], L::clip_evcount, count);
  for (int k = 0; k < kNodes; k++) {
    unsigned char* node = w->nodes[t][k];
    link_node(t, node, in);
    unsigned char* r = node + L::rb_value;
    for (size_t i = 0; i < L::ev_size; i++) r[i] = in.byte();
    // Only some fields are rewritten, so the rest of the record stays raw input. Ticks run from
    // -2000 to 522280 in steps of 8, and notes from 36 to 43.
    if (!(flags & 2)) {  // mostly notes at ticks near the first pages
      int64_t tick = int64_t(in.take<uint16_t>()) * 8 - 2000;
      put(r, L::ev_tick, tick);
      // Bit 2 of the random byte decides: set, the kind becomes 0 to 3; clear, the record is a
      // note.
      r[L::ev_kind] = r[L::ev_kind] & 4 ? r[L::ev_kind] & 3 : L::ev_kind_note;
      r[L::ev_note] = 36 + r[L::ev_note] % 8;
      put(r, L::ev_length, int64_t(in.take<uint16_t>()));
    }
  }
}

void make_world() {
  memset(w, 0, sizeof *w);
  w->drum_vtable = 0x1234;
  put(w->project, L::project_current_sequence, uintptr_t(w->sequence));
  put(w->project, L::project_current_track, uintptr_t(w->track[in.byte() & 1]));
  put(w->project, L::project_sequence_count, in.take<int32_t>());
  put(w->project, L::project_current_pad, int32_t(int8_t(in.byte())));
  put(w->bank, L::bank_index, in.take<int32_t>());
  put(w->padbank, L::padbank_bank, uintptr_t(w->bank));
  put(w->controller, L::stepedit_step_ticks, int64_t(in.take<int32_t>()));
  put(w->controller, L::stepedit_seq_ticks, in.take<int64_t>());
  put(w->sequence, L::sequence_index, in.take<int32_t>());
  put(w->sequence, L::sequence_loop_start, in.take<int64_t>());
  put(w->sequence, L::sequence_loop_end, in.take<int64_t>());
  // time signatures: any entries, any length
  for (int i = 0; i < 8; i++) w->signature[i] = in.take<int32_t>();
  put(w->timesig, L::timesig_begin, uintptr_t(w->signature));
  // The end is moved by bytes and not by entries: 10 puts it in the middle of the third entry, and
  // values above 32 put it past the array.
  put(w->timesig, L::timesig_end, uintptr_t(w->signature) + in.take<uint8_t>());
  put(w->sequence, L::sequence_timesig, uintptr_t(w->timesig));
  // slices: any length (above 65,535 bytes there are none), any frames, any play range
  for (int i = 0; i < 16; i++) w->slices[i] = int32_t(int8_t(in.byte()));
  uintptr_t slices = uintptr_t(w->slices);
  uint32_t length = in.take<uint32_t>() % 70000;
  put(w->sample, L::sample_slices, slices);
  // With bit 0 clear the end lies 8 bytes before the start, a vector of negative length.
  put(w->sample, L::sample_slices + 8, in.byte() & 1 ? slices + length : slices - 8);
  put(w->instrument, L::instr_layer_samples, uintptr_t(w->sample));
  // Start and end are drawn separately, so the play range may be negative or end before it starts.
  put(w->instrument, L::instr_layer1 + L::layer_play_start, int32_t(int8_t(in.byte())));
  put(w->instrument, L::instr_layer1 + L::layer_play_end, int32_t(int8_t(in.byte())));
  put(w->instrument, L::mix_mute, in.byte());
  // Every pad shares the one instrument, so its mute, slices and play range hold for all of them.
  for (auto& p : w->pads) p = uintptr_t(w->instrument);
  for (int t = 0; t < kTracks; t++) {
    lay_track(t);
    // The literal is split because "cd" are hex digits and would be read as part of the escape
    // before them. A three-byte UTF-8 character sits after two letters, so a size of 3 or 4 below
    // cuts it in the middle. The array is static because the track keeps a pointer to it.
    static const char kName[] = "Ab\xe2\x82\xac" "cd";
    put(w->track[t], L::track_name + L::string_data, kName);
    put(w->track[t], L::track_name + L::string_size, uint64_t(in.byte() % 8));
    // From no pads up to 129, one more than the 128 notes laid below.
    put(w->program[t], L::program_pads_end, uintptr_t(w->pads) + 8 * (in.byte() % 130));
    put(w->program[t], L::program_flags2, uint32_t(in.byte()));
    // Each pad draws its own byte, so several pads may share a note. The range is 32 to 171.
    for (int p = 0; p < 128; p++)
      put(w->program[t], L::program_pad_notes + 4 * size_t(p), int32_t(36 + (p + in.byte()) % 140 - 4));
  }
  w->names = in.byte() & 1;
}

void make_state() {
  stepscr_state& st = stepscr_st;
  uint8_t v = in.byte();
  st.view = v & 1;
  st.zoom = v >> 1 & 1;
  st.spread_state = v >> 2 & 1;
  st.gesture_preview = v >> 3 & 1;
  st.follow_hold = v >> 4 & 1;
  st.rows_shown = int8_t(in.byte()) % 20;
  st.tv_rows = int8_t(in.byte()) % 20;
  st.pv_step_index = int8_t(in.byte()) % 10;
  st.tv_step_index = int8_t(in.byte()) % 10;
  st.page = in.take<int32_t>();
  st.tv_scroll = in.take<int32_t>();
  st.tv_cursor = int8_t(in.byte());
  st.spread_scroll = in.take<int16_t>();
  st.window_pick = int8_t(in.byte());
  st.position = in.take<int32_t>();
  st.step_ticks_seen = in.take<int16_t>();
  st.pv_commit[0] = int8_t(in.byte());
  st.pv_commit[1] = in.take<int64_t>();
  st.pv_commit[3] = in.byte() & 1;
  st.tv_nudge[0] = int8_t(in.byte());
  st.tv_nudge[1] = in.take<int64_t>();
  st.tv_nudge[4] = in.byte() & 1;
  stepscr_gesture_copies& g = stepscr_gc;
  g.pv_serial = int8_t(in.byte());
  g.pv_page = in.take<int32_t>();
  g.pv_first = in.take<int32_t>();
  g.pv_last = in.take<int32_t>();
  g.pv_selection = in.byte() & 1;
  g.tv_preview = in.byte() & 1;
  g.tv_mask = in.take<uint32_t>();
  g.tv_from = in.take<int64_t>();
  g.tv_to = in.take<int64_t>();
  g.tv_serial = int8_t(in.byte());
  g.tv_picked_count = int8_t(in.byte());
  // Ticks take the same form as in make_tree, so a picked event can fall on a real one. The count
  // above is drawn on its own and may be negative or larger than the eight entries filled here.
  for (int i = 0; i < 8; i++) g.tv_picked[i] = {int8_t(in.byte()), in.byte(), int64_t(in.take<uint16_t>()) * 8 - 2000};
  g.marks_valid = in.byte() & 1;
  g.mark_count = int8_t(in.byte());
  // The marks are left in whatever order the input gives, and marks_valid may still call them
  // valid.
  for (int i = 0; i < 8; i++) g.marks[i] = {int8_t(in.byte()) % 2, int64_t(in.take<uint16_t>()) * 8 - 2000, 0};
}

// What a snapshot must hold whatever it was built from: at least one row, counts within their
// arrays, and every cell and preview on a row that is shown.
void check(const step_snapshot& s) {
  if (s.rows < 1 || s.rows > kRows || s.cell_count < 0 || s.cell_count > kCells || s.preview_count < 0 ||
      s.preview_count > kPreviews)
    abort();
  for (int i = 0; i < s.cell_count; i++)
    if (s.cells[i].row < 0 || s.cells[i].row >= s.rows || s.cells[i].count < 1) abort();
  for (int i = 0; i < s.preview_count; i++)
    if (s.preview[i].row < 0 || s.preview[i].row >= s.rows) abort();
  // Goes over all kRows and not just the rows shown, so unused rows too need an ended name of at
  // most 4 bytes and a lane count of 0 to 128.
  for (int r = 0; r < kRows; r++) {
    if (!memchr(s.row_name[r], 0, 8) || strlen(s.row_name[r]) > 4) abort();
    if (s.row_lanes[r] < 0 || s.row_lanes[r] > 128) abort();
  }
}

}  // namespace

int settings_tv_names() { return w->names; }
int settings_follow_playhead() { return 1; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static world storage;
  static stepscr_fns fns{};
  events_now = w = &storage;
  in = {data, size};
  fns.event_list = event_list;
  fns.pad_in_use = pad_in_use;
  stepscr_use_fns(&fns);
  make_world();
  // Has to follow make_world, which clears the nodes and lays the tracks these trees hang from.
  for (int t = 0; t < kTracks; t++) make_tree(t);
  make_state();

  stepscr_model_refresh();
  static step_snapshot s;
  stepscr_model_copy_current(&s);
  check(s);
  // Builds into the snapshot that already holds the last result, so leftovers from it must not
  // break the checks.
  stepscr_model_build(&s, int(int8_t(in.byte())));
  check(s);
  // The result is not looked at; the call only has to return without a fault for any row, lane and
  // tick.
  stepscr_cell_before_page(s, int8_t(in.byte()), int8_t(in.byte()), in.take<int64_t>());
  // Given the snapshot's own sequence index, so the sequence matches and only the other number is
  // left to chance.
  stepscr_model_promote_follow(&s, int8_t(in.byte()), s.seq_index);
  check(s);
  step_edit_ctx c;
  if (stepscr_edit_context(&c)) {
    // Room for eight, and both searches are told so; a larger return value would mean that they
    // wrote or counted past it. The 1 added to the length keeps the searched span at 1 to 256
    // ticks.
    step_event found[8];
    if (stepscr_notes_at_step(c, int8_t(in.byte()), in.byte(), int64_t(in.byte()) + 1, found, 8) > 8) abort();
    if (stepscr_collect_range(uintptr_t(w->list[0]), -2000, in.take<int16_t>(), in.byte(), found, 8) > 8) abort();
  }
  return 0;
}
