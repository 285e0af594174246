// The sequencer's dispatch wrap with the export's mute filter over 16 other tracks, against the
// same wrap with the filter slot empty, per event. Two events: a note (the common case, which
// the filter leaves at its kind) and a mute point of a track outside the list (the whole scan).
// Goal: at most 1.2 times the unfiltered wrap for the note stream.
#include <cstdio>
#include <cstring>

#include "bench/best_time.h"
#include "bench/goal.h"
#include "core/builds/layout.h"
#include "files/export/export_jobs.h"
#include "sequencer/notechoke.h"

namespace {

namespace L = stock_layout;
volatile uint64_t sink;

__attribute__((noinline)) uint64_t stock_dispatch(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
                                                  uint64_t a5, uint64_t a6) {
  sink = a0 + a1 + a2 + a3 + a4 + a5 + a6;
  return a3;
}

// The wrap's body as the library builds it.
__attribute__((noinline)) uint64_t wrap(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5,
                                        uint64_t a6) {
  notechoke_event(uintptr_t(__builtin_return_address(0)), a1, a2, a4);
  if (notechoke_up().dispatch_filter.call_or(0, uintptr_t(a2), uintptr_t(a4))) return 0;
  return stock_dispatch(a0, a1, a2, a3, a4, a5, a6);
}

template <typename T>
void put(void* object, size_t offset, T value) {
  memcpy(static_cast<char*>(object) + offset, &value, sizeof value);
}

}  // namespace

__attribute__((noinline)) void release(uintptr_t voice, int, int, float) { sink = voice; }
__attribute__((noinline)) void prep(uintptr_t p) { sink = p; }
__attribute__((noinline)) void post(uintptr_t, int what, int, uintptr_t, uintptr_t) { sink = uint64_t(what); }
uintptr_t drum_vtable_word;

int main() {
  // The Audio note mute as it runs at "Audio": a note from none of its call sites.
  const notechoke_stock stock{0, release, prep, post, {1, 2, 3}, uintptr_t(&drum_vtable_word),
                              L::build_current.drum_voices, 0, [] { return 0; }};
  notechoke_start(&stock);
  alignas(8) static unsigned char player[16], note[L::ev_size], point[L::ev_size], track[64];
  put(player, L::dispatch_player_track, uintptr_t(track));
  put(note, L::ev_kind, uint8_t(L::ev_kind_note));
  put(point, L::ev_kind, uint8_t(kExportKindPoint));
  put(point, L::ev_target, int32_t(kExportTargetTrack));
  put(point, L::ev_param, int32_t(kExportMuteParam));
  auto run = [&](const unsigned char* event) {
    return best_ns(2000000, [&](int i) { sink = wrap(0, 0, uintptr_t(player), uint64_t(i), uintptr_t(event), 0, 0); });
  };
  const double bare_note = run(note), bare_point = run(point);
  export_filter& f = export_filter_state();
  for (int i = 0; i < kExportMaxTracks; i++) f.others[i] = 0x1000 + uintptr_t(i) * 64;
  f.count = kExportMaxTracks;
  notechoke_up().dispatch_filter.fill(export_dispatch_filter);
  const double filtered_note = run(note), filtered_point = run(point);
  printf("dispatch wrap per event: note %.1f ns, filtered %.1f ns (%.2fx); mute point %.1f ns, filtered over 16 "
         "tracks %.1f ns (%.2fx)\n",
         bare_note, filtered_note, filtered_note / bare_note, bare_point, filtered_point, filtered_point / bare_point);
  bench_goal("export filter, note events", filtered_note / bare_note, "x the unfiltered wrap", 1.2, false);
  bench_goal("export filter, mute points of 16 other tracks", filtered_point / bare_point, "x the unfiltered wrap",
             1.2, false);
  return 0;
}
