// The bar-range loop's audio tick: idle (nothing pending), and starting playback at a tick (the
// pending pair taken, the Sequencer checked, the stop and the start at the tick through the
// stock's locate pair, here functions that do nothing). A start is posted by the cursor start
// on the same thread; its own cost, measured apart, is taken off.
#include <cstdio>
#include <cstring>

#include "bench/goal.h"
#include "bench/best_time.h"
#include "core/builds/layout.h"
#include "sequencer/tvloop.h"

namespace {

namespace L = stock_layout;
constexpr double kPeriodNs = 1e9 * 128 / 44100;

alignas(8) unsigned char project[256], sequence[256], sequencer[128], transport[64];

void put(unsigned char* at, uint64_t v) { memcpy(at, &v, sizeof v); }

}  // namespace

void tvloop_bench() {
  put(project + L::project_current_sequence, uintptr_t(sequence));
  put(sequence + L::sequence_length, 4 * 3840);
  put(sequencer + L::seq_transport, uintptr_t(transport));
  put(transport + L::transport_running, 1);  // playing: a start stops it first
  static tvloop_stock s{};
  s.stop = [](uintptr_t, int, int, int) {};
  s.play_with = [](uintptr_t, int, ui_closure*) {};
  s.locate_manager = [](void*, const void*, int) { return 0; };
  s.locate_invoker = [](void*) {};
  s.post_to_ui = [](ui_closure* c) { c->invoker(c->captured); };
  s.project = [] { return uintptr_t(project); };
  s.sequencer = [] { return uintptr_t(sequencer); };
  s.sequencer_valid = [](uintptr_t, uintptr_t) { return 1; };
  tvloop_use(&s, 0);
  double idle = best_ns(1000000, [](int) { tvloop_audio_tick(); });
  double posting = best_ns(100000, [](int i) { tvloop_from(i & 1023); });
  double both = best_ns(100000, [](int i) {
    tvloop_from(i & 1023);
    tvloop_audio_tick();
  });
  double starting = both - posting;
  printf("loop tick: idle %.1f ns = %.4f %% of the period (goal: below 0.05 %%); starting at a tick %.0f ns = %.3f %% "
         "(goal: below 0.5 %%)\n", idle, 100 * idle / kPeriodNs, starting, 100 * starting / kPeriodNs);
  bench_goal("tvloop tick, idle", 100 * idle / kPeriodNs, "% of the period", 0.05, true);
  bench_goal("tvloop tick, starting at a tick", 100 * starting / kPeriodNs, "% of the period", 0.5, true);
  tvloop_reset();
}
