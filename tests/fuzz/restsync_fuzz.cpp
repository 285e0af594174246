// The rest values' load, history and save walks over event lists of any bytes: trees whose links
// a byte picks or ordered lists of points of the covered lanes, lanes registered as the bytes say,
// and a sequence length of either sign. Nothing may read outside the world, and once the save has
// ended every event holds the bytes it held before it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

constexpr int kTracks = 2;
#include "core/sidecar.h"
#include "sequencer/autoseq/autoseq.h"
#include "sequencer/autoseq/autoseq_lanes.h"
#include "tests/fuzz/hostile_events.h"

namespace {

constexpr int kParams[] = {7, 0x600c, 0x700c, 0x900c, 0xa00c, 0x600b};
hostile_events* w;
fuzz_input in;

int param_of(uint8_t b) { return kParams[b % (sizeof kParams / sizeof kParams[0])]; }

// Ordered points of the covered lanes (and a few others), or a tree of hostile links.
void make_list(int t) {
  uint8_t flags = in.byte();
  int n = flags & 1 ? in.byte() % (kNodes + 1) : kNodes;
  if (flags & 1) {
    int64_t tick = int8_t(in.byte()) * 40;
    for (int k = 0; k < n; k++) {
      unsigned char* r = w->nodes[t][k] + L::rb_value;
      uint8_t kind = in.byte();
      tick += int64_t(in.byte()) * 40;
      put(r, L::ev_tick, tick);
      r[L::ev_kind] = kind & 8 ? L::ev_kind_note : L::ev_kind_point;
      r[L::ev_flag] = kind >> 4 & 1;
      put(r, L::ev_target, int32_t(kind & 4 ? 256 : 257));
      put(r, L::ev_param, int32_t(param_of(in.byte())));
      put(r, L::ev_value, float(in.byte()) / 255.0f);
    }
    chain_nodes(t, n, flags & 2 ? in.byte() : uint64_t(n));
    return;
  }
  hostile_tree(t, in);
}

const char kName[] = "T1";

void make_world() {
  memset(w, 0, sizeof *w);
  w->drum_vtable = 0x1234;
  put(w->project, L::project_tracks, uintptr_t(w->tracks));
  put(w->project, L::project_tracks + 8, uintptr_t(w->tracks + kTracks));
  put(w->project, L::project_current_sequence, uintptr_t(w->sequence));
  put(w->sequence, L::sequence_length, int64_t(int16_t(in.take<int16_t>())) * 10);
  for (int t = 0; t < kTracks; t++) {
    lay_track(t);
    put(w->track[t], L::track_name + L::string_data, uintptr_t(kName));
    put(w->track[t], L::track_name + L::string_size, uint64_t(in.byte() % 4));
    make_list(t);
  }
}

autoseq_stock make_stock() {
  autoseq_stock s{};
  s.apply_param = [](uintptr_t, int, int, float) {};
  s.project = padroute_project;
  s.drum_tracks = padroute_drum_tracks;
  s.sequence_at = [](uintptr_t, int i) {
    return i == 0 ? uintptr_t(w->sequence) : i == 1 ? uintptr_t(w->sequence + 128) : 0;
  };
  s.event_list = event_list;
  s.program_param = [](uintptr_t, int, int) { return 0.5f; };
  s.insert_get = [](uintptr_t, int, int) { return 0.25f; };
  s.insert_fx = [](uintptr_t program, int slot) { return program + uintptr_t(slot) * 8; };
  s.sidecar_rest = [](const char*, int param, float* out) {
    *out = float(param & 0xff);
    return param & 1;
  };
  s.sidecar_put = [](const sidecar_autorest_entry* e, int n) {
    if (n < 0 || n > kSidecarAutorest) abort();
    for (int i = 0; i < n; i++)
      if (strnlen(e[i].target, sizeof e[i].target) == sizeof e[i].target) abort();
  };
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static hostile_events storage;
  static const autoseq_stock stock = make_stock();
  events_now = w = &storage;
  in = {data, size};
  make_world();
  autoseq_reset();
  autoseq_use(&stock, in.byte() & 1);
  autoseq_enable();
  for (int k = in.byte() % 6; k > 0; k--)
    autoseq_put(w->tracks[in.byte() % kTracks], param_of(in.byte()), in.byte() & 1, 0, 0, float(in.byte()) / 255.0f);
  uint8_t order = in.byte();
  if (order & 1) autoseq_loaded();
  if (order & 2) autoseq_history_done();
  static unsigned char before[sizeof storage.nodes];
  memcpy(before, storage.nodes, sizeof before);
  autoseq_save_begin();
  autoseq_save_end();
  if (memcmp(before, storage.nodes, sizeof before)) abort();
  if (order & 4) autoseq_sync_ends(false);
  return 0;
}
