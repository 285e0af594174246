// Extract's event move over stock memory of any bytes: two drum tracks whose lists' tree links
// point anywhere, records of any bytes, any chop map and pad notes; and the pick texts and start
// pad over any start, count and pads in use; the slice list of a sample of any bytes. Every read
// stays a safe one.
#include <cstring>

#include "sample/extract.h"

namespace {
constexpr int kTracks = 2;
}  // namespace
#include "tests/fuzz/hostile_events.h"

namespace {

hostile_events* w;
fuzz_input in;
int edits, inserted;

extract_edit_answer edit(uintptr_t, uintptr_t list, void*, void*, void*, const void*, const void*, int) {
  if (list != uintptr_t(w->list[0]) && list != uintptr_t(w->list[1])) abort();
  edits++;
  return {in.byte() & 1 ? uintptr_t(0x100) : uintptr_t(0), 0};
}
uintptr_t sequence_at(uintptr_t, int i) { return i < 2 ? uintptr_t(w->sequence) + 64 * size_t(i) : 0; }
uintptr_t list_of(uintptr_t, uintptr_t track, int) {
  if (track == w->tracks[1] && (in.byte() & 3) == 0) return 0;
  return event_list(0, track, 0);
}
void copy(void* out, uintptr_t at) {
  if (peek_bytes(out, at, stock_layout::ev_size) != 0) abort();  // only records the walk could read
}
void insert(void*, const void*) { inserted++; }
uintptr_t find(uintptr_t set, const void*) { return in.byte() & 1 ? set + stock_layout::evset_header : 0x10; }
void set_free(void*, uintptr_t) {}
int per_pad(int id) { return id & 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static hostile_events the_world;
  w = &the_world;
  events_now = w;
  memset(w, 0, sizeof *w);
  in = {data, size};
  edits = inserted = 0;
  extract_stock s{};
  s.edit_events = edit;
  s.string_make = string_make;
  s.string_free = string_free;
  s.release_ref = release_ref;
  s.sequence_at = sequence_at;
  s.event_list = list_of;
  s.event_copy = in.byte() & 1 ? copy : nullptr;
  s.evset_insert = insert;
  s.evset_find = find;
  s.evset_free = set_free;
  s.per_note_param = per_pad;
  extract_use_stock(s);
  for (int t = 0; t < kTracks; t++) {
    lay_track(t);
    hostile_tree(t, in);
    for (int p = 0; p < 128; p++) put(w->program[t], stock_layout::program_pad_notes + 4 * size_t(p), int32_t(int8_t(in.byte())));
  }
  int16_t map[128];
  uint8_t used[128];
  for (int c = 0; c < 128; c++) map[c] = int16_t(int8_t(in.byte()));
  for (uint8_t& u : used) u = in.byte() & 1;
  int src_pad = in.byte() & 127, dst = in.byte() & 1;
  int failed = extract_move_events(0x55, uintptr_t(w->program[0]), src_pad, uintptr_t(w->program[dst]), map, used);
  if (failed < 0 || failed > 128 || edits > 2 * 128) abort();

  // the slice list of a sample whose vector ends anywhere
  put(w->instrument, stock_layout::instr_layer_samples, in.byte() & 1 ? uintptr_t(w->sample) : uintptr_t(0x10));
  uintptr_t begin = in.byte() & 1 ? uintptr_t(w->slices) : uintptr_t(0);
  put(w->sample, stock_layout::sample_slices, begin);
  put(w->sample, stock_layout::sample_slices + 8, begin + in.take<uint16_t>());
  uintptr_t slice0;
  int slices = extract_slices(uintptr_t(w->instrument), &slice0);
  if (slices < 0 || slices > 4096 || (slices && slice0 != begin)) abort();
  extract_status st;
  int start = int(int8_t(in.byte())) * 2, n = in.byte() % 140;
  extract_status_of(start, n, in.byte(), in.byte() & 1, used, &st);
  for (auto& line : st.lines)
    if (!memchr(line, 0, sizeof line)) abort();
  int first = extract_start_pad(in.byte() & 1, n, used, int(int8_t(in.byte())) * 2);
  if (first < 0 || first > 127) abort();
  return 0;
}
