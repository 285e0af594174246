// Scale mode on the note path, as shares of one 2.9 ms audio period: the mapping and chord tones
// of 16 pads of 5 tones (goal: below 0.1 %), and an arpeggiator step over 64 held entries (goal:
// below 1 %); the pad grid drawn, as a share of the 50 ms poller cycle (goal: below 2 %).
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/best_time.h"
#include "bench/goal.h"
#include "sample/scale.h"

int main() {
  constexpr double kPeriodNs = 2.9e6, kCycleNs = 50e6;
  constexpr int kFiveTones = 5;  // "1-3-5-7-9"
  scale_params p{0, 1, 2, kFiveTones, 60};
  volatile int sink = 0;
  double map = best_ns(2000, [&](int i) {
    scale_call_context c;
    int sum = 0;
    for (int pad = 0; pad < 16; pad++) {
      int tune;
      sum += scale_map_decide(&c, p, 1, pad + i, 0x1000, &tune) + tune;
      const chord_shape& shape = kChordShapes[p.chord];
      for (int t = 0; t < shape.count; t++) sum += scale_clamp_tune(scale_chord_tone(p, c.chord_pad, shape.offsets[t]));
    }
    sink = sink + sum;
  });
  float held[64];
  for (float& h : held) h = 1.0f;
  scale_arp_state s;
  int64_t now = 0;
  double arp = best_ns(200, [&](int) {
    int tune;
    now += 100;
    sink = sink + scale_arp_step(&s, p, 3, 3, held, 64, now, &tune) + tune;
  });
  std::vector<uint32_t> pixels(size_t(kScaleGridW) * kScaleGridH);
  double grid = best_ns(20, [&](int i) {
    p.key = i % 12;
    scale_draw_grid(pixels.data(), p);
    sink = sink + int(pixels[size_t(i) % pixels.size()]);
  });
  bool ok = bench_goal("scale map and chords, 16 pads of 5 tones", 100 * map / kPeriodNs, "% of 2.9 ms", 0.1, true);
  ok &= bench_goal("scale arp step over 64 held", 100 * arp / kPeriodNs, "% of 2.9 ms", 1, true);
  ok &= bench_goal("scale grid", 100 * grid / kCycleNs, "% of 50 ms", 2, true);
  (void)ok;
  return 0;
}
