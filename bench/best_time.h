// Bench helper: the best of seven timed rounds, in nanoseconds per call. The best round is the
// one least disturbed by the rest of the machine.
#pragma once
#include <algorithm>
#include <chrono>

template <typename F>
double best_ns(int reps, F&& f) {
  double best = 1e30;
  for (int round = 0; round < 7; round++) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; i++) f(i);
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count() / reps);
  }
  return best;
}
