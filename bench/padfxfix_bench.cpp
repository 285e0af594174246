// Pad FX Fixed's process wrap on the audio thread, per call, with two pads latched and the fader
// moving before every call (the work it does then), over a stock Pad FX in memory.
#include <cstdio>
#include <cstring>

#include "bench/best_time.h"
#include "bench/goal.h"
#include "core/builds/layout.h"
#include "mixer/padfxfix.h"

namespace {
namespace L = stock_layout;
constexpr double kPeriodNs = 128 / 44100.0 * 1e9;
constexpr uintptr_t kProcClass = 0x7100, kTableClass = 0x7200;
alignas(8) unsigned char props[64], effect[512], proc[64], table[256];

template <class T>
void put(unsigned char* at, size_t offset, T v) {
  memcpy(at + offset, &v, sizeof v);
}
}  // namespace

void padfxfix_bench() {
  put(props, L::padfx_effect, uintptr_t(effect));
  put(effect, L::effect_dsp, uintptr_t(proc));
  put(proc, 0, kProcClass);
  put(proc, L::pfxproc_table, uintptr_t(table));
  put(proc, L::pfxproc_count, int32_t(8));
  put(table, 0, kTableClass);
  static padfxfix_stock s{};
  s.press = s.pressure = [](uintptr_t, long, float) {};
  s.release = [](uintptr_t, long) {};
  s.leave = [](uintptr_t) {};
  s.process = [](uintptr_t, uint64_t, uint64_t, uint64_t) {};
  s.props = [] { return uintptr_t(props); };
  s.processor_class = kProcClass, s.table_class = kTableClass;
  s.fixed = s.fader_mix = s.padfx_shown = [] { return 1; };
  s.fader_takeover = [] { return 2; };
  s.on = 1;
  padfxfix_reset();
  padfxfix_use(&s);
  padfxfix_on_press(0x5000, 0, 0.5f);
  padfxfix_on_press(0x5000, 3, 0.5f);
  double ns = best_ns(100000, [](int i) {
    padfxfix_cc(20, i & 0x7f);
    padfxfix_on_process(uintptr_t(proc), 0, 0, 0);
  });
  printf("padfxfix process wrap, two pads latched, the fader moving: %.0f ns = %.4f %% of the period "
         "(goal: below 0.5 %%)\n", ns, 100 * ns / kPeriodNs);
  bench_goal("Pad FX Fixed process wrap", 100 * ns / kPeriodNs, "% of the period", 0.5, true);
  padfxfix_use(nullptr);
}
