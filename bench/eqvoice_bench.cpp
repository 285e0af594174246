// The per-voice EQ on the audio thread against the 2.9 ms period of 128 frames: 16 stereo voices,
// each two 64-frame blocks with the EQ, the balance and the spectrum feed all ramping (goal below
// 3 %); the default path with no slot (below 0.05 %); a full table of 512 probes (below 1 %).
// The spectrum analysis and the page drawing against the 50 ms cycle: below 0.5 % and 2 %.
#include <cmath>
#include <vector>

#include "bench/best_time.h"
#include "bench/goal.h"
#include "core/settings.h"
#include "sample/eq/eq.h"

namespace {

constexpr double kPeriodNs = 1e9 * 128 / 44100, kCycleNs = 50e6;
constexpr uintptr_t kPad = 0x4000;

std::vector<float> params(bool flat) {
  std::vector<float> p(1200, 0.0f);
  p[617] = p[618] = p[619] = 0.375f, p[614] = 6.0f / 127;
  if (!flat) p[617] = 0.1f, p[619] = 0.6f, p[612] = 0.25f;
  return p;
}

}  // namespace

int main() {
  settings_set_value(SROW_killeq, 1);
  std::vector<float> block(128, 0.25f), flat = params(true), busy = params(false);
  eq_vis_target(kPad);
  // each round moves the gains and the balance a little, so every block ramps
  double ns = best_ns(200, [&](int i) {
    busy[617] = 0.1f + 0.001f * float(i % 50), busy[612] = 0.25f + 0.001f * float(i % 50);
    for (int v = 0; v < 16; v++)
      for (int b = 0; b < 2; b++) eq_voice_block(0x100000 + uintptr_t(v) * 64, kPad, busy.data(), 1 + i, block.data(), 64, 2);
  });
  bool ok = bench_goal("eqvoice 16 voices ramping", 100 * ns / kPeriodNs, "% of period", 3, true);
  eq_vis_target(0);
  eq_voice_reset_for_tests();
  ns = best_ns(20000, [&](int i) {
    for (int b = 0; b < 2; b++) eq_voice_block(0x900000, kPad, flat.data(), 1 + i, block.data(), 64, 2);
  });
  ok &= bench_goal("eqvoice default path", 100 * ns / kPeriodNs, "% of period", 0.05, true);
  for (int v = 0; v < 512; v++) eq_voice_block(0x200000 + uintptr_t(v) * 16, kPad, busy.data(), 0, block.data(), 64, 2);
  ns = best_ns(2000, [&](int) { eq_voice_block(0xA00000, kPad, busy.data(), 0, block.data(), 64, 2); });
  ok &= bench_goal("eqvoice full table, 512 probes", 100 * ns / kPeriodNs, "% of period", 1, true);
  eq_vis_target(kPad);
  ns = best_ns(200, [&](int i) {
    eq_vis_voice(0x100000, kPad, 0, block.data(), 64, 2);
    (void)i;
    eq_spectrum_tick();
  });
  ok &= bench_goal("eq_spectrum_tick", 100 * ns / kCycleNs, "% of 50 ms", 0.5, true);
  std::vector<uint32_t> px(320 * 164);
  const float knobs[5] = {0.2f, 0.5f, 0.8f, 0.4f, 0.6f};
  ns = best_ns(50, [&](int) { eq_draw(px.data(), 320, 164, 76, 88, knobs, 0, 0); });
  ok &= bench_goal("eq_draw", 100 * ns / kCycleNs, "% of 50 ms", 2, true);
  (void)eq_response(knobs, 1000);
  return ok ? 0 : 1;
}
