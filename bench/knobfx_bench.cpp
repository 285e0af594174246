// The fresh-effect hold on the audio thread: one call per effect process call, for the effect
// being held (filled again whenever it lets go) and for an effect no hold names.
#include <cstdio>

#include "bench/goal.h"
#include "bench/best_time.h"
#include "core/builds/layout.h"
#include "mixer/knobfx/knobfx.h"

namespace {
constexpr double kPeriodNs = 128 / 44100.0 * 1e9;
constexpr long kFramesPerCall = 128;
alignas(8) unsigned char held_fx[stock_layout::effect_listeners + 64], other_fx[sizeof held_fx];
knobfx_stock stock;
}  // namespace

void knobfx_bench() {
  stock.effect_start = [](uintptr_t) {};
  stock.effect_set_state = [](uintptr_t fx, int state) {
    *reinterpret_cast<int32_t*>(fx + stock_layout::effect_ready) = state;
  };
  knobfx_use_stock(stock);
  double holding = best_ns(100000, [](int) {
    if (!knobfx_fresh(uintptr_t(held_fx), kFramesPerCall)) knobfx_hold_fill(0, uintptr_t(held_fx), 1);
  });
  double idle = best_ns(100000, [](int) { knobfx_fresh(uintptr_t(other_fx), kFramesPerCall); });
  printf("knobfx_fresh holding: %.0f ns = %.4f %% of the period; another effect: %.0f ns = %.4f %% "
         "(goal: below 0.5 %%)\n", holding, 100 * holding / kPeriodNs, idle, 100 * idle / kPeriodNs);
  bench_goal("knobfx fresh-effect hold, holding", 100 * holding / kPeriodNs, "% of the period", 0.5, true);
  bench_goal("knobfx fresh-effect hold, another effect", 100 * idle / kPeriodNs, "% of the period", 0.5, true);
}
