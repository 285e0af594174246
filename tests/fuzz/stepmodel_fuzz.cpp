// The step screen's view model built over stock objects of any bytes: event trees whose links
// point anywhere (cycles, the header, stray addresses), counts of any size, records of any
// bytes, slice vectors and time signatures of any length, and any view state. Bounded, in range.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/builds/layout.h"
#include "sequencer/stepscr.h"
#include "sequencer/stepscr_state.h"
#include "sequencer/stepscr_stock.h"

namespace {

namespace L = stock_layout;
constexpr int kNodes = 24;
constexpr size_t kNode = L::rb_value + L::ev_size;
constexpr int kTracks = 2;
constexpr size_t kInstrument = std::max(L::instr_layer_samples + 8 * L::instr_layer_count,
                                        L::instr_layer1 + L::layer_play_end + 4) + 8;

struct world {
  alignas(8) unsigned char project[256], controller[256], sequence[256], padbank[64], bank[16], timesig[16];
  alignas(8) unsigned char track[kTracks][128], program[kTracks][2048];
  alignas(8) unsigned char instrument[kInstrument], sample[128];
  alignas(8) unsigned char list[kTracks][128];
  alignas(8) unsigned char nodes[kTracks][kNodes][kNode];
  int32_t signature[8];
  int32_t slices[256];
  uintptr_t pads[128];
  uintptr_t tracks[kTracks];
  uintptr_t drum_vtable;
  int names;
};
world* w;

const uint8_t* in;
size_t left;
uint8_t byte() {
  if (!left) return 0;
  left--;
  return *in++;
}
template <class T>
T take() {
  T v{};
  unsigned char b[sizeof v];
  for (auto& c : b) c = byte();
  memcpy(&v, b, sizeof v);
  return v;
}
template <class T>
void put(unsigned char* object, size_t offset, T v) {
  memcpy(object + offset, &v, sizeof v);
}

// A link byte: a node of the same tree, its header, a stray address, or none.
uintptr_t link(int t, uint8_t b) {
  if (b < kNodes) return uintptr_t(w->nodes[t][b]);
  if (b == 0xFE) return uintptr_t(w->list[t] + L::clip_evheader);
  if (b == 0xFD) return uintptr_t(0x10);
  if (b == 0xFC) return uintptr_t(w->nodes[t][0]) + 3;  // misaligned, inside a node
  return 0;
}

void make_tree(int t) {
  unsigned char* header = w->list[t] + L::clip_evheader;
  uint8_t flags = byte();
  put(header, L::rb_parent, link(t, byte()));
  put(header, L::rb_left, link(t, byte()));
  put(header, L::rb_right, link(t, byte()));
  // counts below and above the nodes (the walk's own bound on any count is fuzzed with the walk)
  uint64_t count = flags & 1 ? take<uint16_t>() % 1024 : byte();
  put(w->list[t], L::clip_evcount, count);
  for (int k = 0; k < kNodes; k++) {
    unsigned char* node = w->nodes[t][k];
    put(node, L::rb_parent, link(t, byte()));
    put(node, L::rb_left, link(t, byte()));
    put(node, L::rb_right, link(t, byte()));
    unsigned char* r = node + L::rb_value;
    for (size_t i = 0; i < L::ev_size; i++) r[i] = byte();
    if (!(flags & 2)) {  // mostly notes at ticks near the first pages
      int64_t tick = int64_t(take<uint16_t>()) * 8 - 2000;
      put(r, L::ev_tick, tick);
      r[L::ev_kind] = r[L::ev_kind] & 4 ? r[L::ev_kind] & 3 : L::ev_kind_note;
      r[L::ev_note] = 36 + r[L::ev_note] % 8;
      put(r, L::ev_length, int64_t(take<uint16_t>()));
    }
  }
}

void make_world() {
  memset(w, 0, sizeof *w);
  w->drum_vtable = 0x1234;
  put(w->project, L::project_current_sequence, uintptr_t(w->sequence));
  put(w->project, L::project_current_track, uintptr_t(w->track[byte() & 1]));
  put(w->project, L::project_sequence_count, take<int32_t>());
  put(w->project, L::project_current_pad, int32_t(int8_t(byte())));
  put(w->bank, L::bank_index, take<int32_t>());
  put(w->padbank, L::padbank_bank, uintptr_t(w->bank));
  put(w->controller, L::stepedit_step_ticks, int64_t(take<int32_t>()));
  put(w->controller, L::stepedit_seq_ticks, take<int64_t>());
  put(w->sequence, L::sequence_index, take<int32_t>());
  put(w->sequence, L::sequence_loop_start, take<int64_t>());
  put(w->sequence, L::sequence_loop_end, take<int64_t>());
  // time signatures: any entries, any length
  for (int i = 0; i < 8; i++) w->signature[i] = take<int32_t>();
  put(w->timesig, L::timesig_begin, uintptr_t(w->signature));
  put(w->timesig, L::timesig_end, uintptr_t(w->signature) + take<uint8_t>());
  put(w->sequence, L::sequence_timesig, uintptr_t(w->timesig));
  // slices: any length (above 65,535 bytes there are none), any frames, any play range
  for (int i = 0; i < 16; i++) w->slices[i] = int32_t(int8_t(byte()));
  uintptr_t slices = uintptr_t(w->slices);
  uint32_t length = take<uint32_t>() % 70000;
  put(w->sample, L::sample_slices, slices);
  put(w->sample, L::sample_slices + 8, byte() & 1 ? slices + length : slices - 8);
  put(w->instrument, L::instr_layer_samples, uintptr_t(w->sample));
  put(w->instrument, L::instr_layer1 + L::layer_play_start, int32_t(int8_t(byte())));
  put(w->instrument, L::instr_layer1 + L::layer_play_end, int32_t(int8_t(byte())));
  put(w->instrument, L::mix_mute, byte());
  for (auto& p : w->pads) p = uintptr_t(w->instrument);
  for (int t = 0; t < kTracks; t++) {
    w->tracks[t] = uintptr_t(w->track[t]);
    put(w->track[t], L::track_program, uintptr_t(w->program[t]));
    static const char kName[] = "Ab\xe2\x82\xac" "cd";
    put(w->track[t], L::track_name + L::string_data, kName);
    put(w->track[t], L::track_name + L::string_size, uint64_t(byte() % 8));
    put(w->program[t], 0, uintptr_t(&w->drum_vtable));
    put(w->program[t], L::program_pads_begin, uintptr_t(w->pads));
    put(w->program[t], L::program_pads_end, uintptr_t(w->pads) + 8 * (byte() % 130));
    put(w->program[t], L::program_flags2, uint32_t(byte()));
    for (int p = 0; p < 128; p++)
      put(w->program[t], L::program_pad_notes + 4 * size_t(p), int32_t(36 + (p + byte()) % 140 - 4));
  }
  w->names = byte() & 1;
}

void make_state() {
  stepscr_state& st = stepscr_st;
  uint8_t v = byte();
  st.view = v & 1;
  st.zoom = v >> 1 & 1;
  st.spread_state = v >> 2 & 1;
  st.gesture_preview = v >> 3 & 1;
  st.follow_hold = v >> 4 & 1;
  st.rows_shown = int8_t(byte()) % 20;
  st.tv_rows = int8_t(byte()) % 20;
  st.pv_step_index = int8_t(byte()) % 10;
  st.tv_step_index = int8_t(byte()) % 10;
  st.page = take<int32_t>();
  st.tv_scroll = take<int32_t>();
  st.tv_cursor = int8_t(byte());
  st.spread_scroll = take<int16_t>();
  st.window_pick = int8_t(byte());
  st.position = take<int32_t>();
  st.step_ticks_seen = take<int16_t>();
  st.pv_commit[0] = int8_t(byte());
  st.pv_commit[1] = take<int64_t>();
  st.pv_commit[3] = byte() & 1;
  st.tv_nudge[0] = int8_t(byte());
  st.tv_nudge[1] = take<int64_t>();
  st.tv_nudge[4] = byte() & 1;
  stepscr_gesture_copies& g = stepscr_gc;
  g.pv_serial = int8_t(byte());
  g.pv_page = take<int32_t>();
  g.pv_first = take<int32_t>();
  g.pv_last = take<int32_t>();
  g.pv_selection = byte() & 1;
  g.tv_preview = byte() & 1;
  g.tv_mask = take<uint32_t>();
  g.tv_from = take<int64_t>();
  g.tv_to = take<int64_t>();
  g.tv_serial = int8_t(byte());
  g.tv_picked_count = int8_t(byte());
  for (int i = 0; i < 8; i++) g.tv_picked[i] = {int8_t(byte()), byte(), int64_t(take<uint16_t>()) * 8 - 2000};
  g.marks_valid = byte() & 1;
  g.mark_count = int8_t(byte());
  for (int i = 0; i < 8; i++) g.marks[i] = {int8_t(byte()) % 2, int64_t(take<uint16_t>()) * 8 - 2000, 0};
}

uintptr_t event_list(uintptr_t, uintptr_t track, int) {
  for (int t = 0; t < kTracks; t++)
    if (track == w->tracks[t]) return uintptr_t(w->list[t]);
  return 0;
}
int pad_in_use(uintptr_t, int pad) { return pad & 1; }

void check(const step_snapshot& s) {
  if (s.rows < 1 || s.rows > kRows || s.cell_count < 0 || s.cell_count > kCells || s.preview_count < 0 ||
      s.preview_count > kPreviews)
    abort();
  for (int i = 0; i < s.cell_count; i++)
    if (s.cells[i].row < 0 || s.cells[i].row >= s.rows || s.cells[i].count < 1) abort();
  for (int i = 0; i < s.preview_count; i++)
    if (s.preview[i].row < 0 || s.preview[i].row >= s.rows) abort();
  for (int r = 0; r < kRows; r++) {
    if (!memchr(s.row_name[r], 0, 8) || strlen(s.row_name[r]) > 4) abort();
    if (s.row_lanes[r] < 0 || s.row_lanes[r] > 128) abort();
  }
}

}  // namespace

uintptr_t padroute_project() { return uintptr_t(w->project); }
int padroute_drum_tracks(uintptr_t tracks[16]) {
  memcpy(tracks, w->tracks, sizeof w->tracks);
  return kTracks;
}
int padroute_drum_program(uintptr_t program) {
  uintptr_t vt;
  memcpy(&vt, reinterpret_cast<const void*>(program), sizeof vt);
  return vt == uintptr_t(&w->drum_vtable);
}
uintptr_t context_stepedit_object() { return uintptr_t(w->controller); }
uintptr_t context_padbank_object() { return uintptr_t(w->padbank); }
int context_step_edit_active() { return 1; }
int settings_tv_names() { return w->names; }
int settings_follow_playhead() { return 1; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static world storage;
  static stepscr_fns fns{};
  w = &storage;
  in = data;
  left = size;
  fns.event_list = event_list;
  fns.pad_in_use = pad_in_use;
  stepscr_use_fns(&fns);
  make_world();
  for (int t = 0; t < kTracks; t++) make_tree(t);
  make_state();

  stepscr_model_refresh();
  static step_snapshot s;
  stepscr_model_copy_current(&s);
  check(s);
  stepscr_model_build(&s, int(int8_t(byte())));
  check(s);
  stepscr_cell_before_page(s, int8_t(byte()), int8_t(byte()), take<int64_t>());
  stepscr_model_promote_follow(&s, int8_t(byte()), s.seq_index);
  check(s);
  step_edit_ctx c;
  if (stepscr_edit_context(&c)) {
    step_event found[8];
    if (stepscr_notes_at_step(c, int8_t(byte()), byte(), int64_t(byte()) + 1, found, 8) > 8) abort();
    if (stepscr_collect_range(uintptr_t(w->list[0]), -2000, take<int16_t>(), byte(), found, 8) > 8) abort();
  }
  return 0;
}
