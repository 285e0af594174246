// Key detection: a 60 s analysis against its 644 windowed transforms alone (goal: at most 3
// times), and the 48 kHz resampler's speed against real time (goal: at least 50 times).
#include <math.h>

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "bench/best_time.h"
#include "bench/goal.h"
#include "sample/kdet.h"

int main() {
  const long n = 60L * kKdetRate;
  std::vector<float> x(static_cast<size_t>(n));
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
  const double notes[] = {261.63, 329.63, 392.0, 523.25};
  for (long i = 0; i < n; i++) {
    double v = 0;
    for (double hz : notes) v += 0.2 * sin(2 * M_PI * hz * double(i) / kKdetRate);
    x[size_t(i)] = float(v) + noise(rng);
  }
  volatile double sink = 0;
  double run = best_ns(1, [&](int) {
    int key, mode;
    sink = sink + kdet_run(x.data(), n, &key, &mode);
  });
  double ffts = best_ns(1, [&](int) { sink = sink + kdet_fft_only(x.data(), n, 644); });
  printf("kdet_run 60 s: %.1f ms, its 644 FFTs alone %.1f ms: %.2f times (goal: at most 3)\n", run / 1e6, ffts / 1e6,
         run / ffts);
  bench_goal("kdet_run 60 s against its 644 FFTs", run / ffts, "times", 3, false);
  std::vector<float> in(static_cast<size_t>(60L * 48000)), out(static_cast<size_t>(n) + 400);
  for (size_t i = 0; i < in.size(); i++) in[i] = float(0.5 * sin(2 * M_PI * 1000.0 * double(i) / 48000));
  auto rs = std::make_unique<kdet_rs>();
  double resample = best_ns(1, [&](int) {
    kdet_rs_init(rs.get(), 48000);
    long made = kdet_rs_push(rs.get(), in.data(), long(in.size()), out.data(), long(out.size()));
    made += kdet_rs_flush(rs.get(), out.data() + made, long(out.size()) - made);
    sink = sink + double(made);
  });
  printf("resampler 48 kHz, 60 s: %.1f ms: %.0f times real time (goal: at least 50)\n", resample / 1e6,
         60e9 / resample);
  // at least 50 times real time: at most 2 % of the audio's own time
  bench_goal("kdet resampler 48 kHz, 60 s", 100 * resample / 60e9, "% of real time", 2, false);
  return 0;
}
