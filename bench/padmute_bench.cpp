// The pad-mute setter wrap's own work on the stock audio thread: 16 pad-mute changes per 128-frame
// period, each pushed into the ring and noted in the recent-writes table with one clock read, as
// the wrap does before it calls the stock setter, against the period's length. The consumer takes
// them between periods, as the UI thread would. Goal: within 0.5 % of the period.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "bench/goal.h"
#include "tracks/trkmute/trkmute.h"

namespace {

constexpr int kFrames = 128, kVoices = 16, kPeriods = 200000, kRounds = 3;
constexpr double kPeriodNs = 1e9 * kFrames / 44100;

uint64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

}  // namespace

int main() {
  auto ring = std::make_unique<trkmute_ring>();
  auto recent = std::make_unique<trkmute_recent>();
  trkmute_ring_init(ring.get());
  double best = 1e30;
  for (int round = 0; round < kRounds; round++) {
    double spent = 0;
    for (int p = 0; p < kPeriods; p++) {
      auto start = std::chrono::steady_clock::now();
      for (int v = 0; v < kVoices; v++) {
        uintptr_t instr = 0x100000 + 8 * uintptr_t(v);
        trkmute_ring_push(ring.get(), instr, 1, p & 1);
        trkmute_recent_note(recent.get(), instr, 1, p & 1, now_ns());
      }
      spent += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
      while (trkmute_ring_front(ring.get(), nullptr)) trkmute_ring_pop(ring.get());
    }
    best = std::min(best, spent / kPeriods);
  }
  printf("pad-mute setter wrap: %d changes per period %.0f ns of %.0f ns: %.3f %% (goal 0.5 %%)\n", kVoices, best,
         kPeriodNs, 100.0 * best / kPeriodNs);
  bench_goal("pad-mute setter wrap", 100.0 * best / kPeriodNs, "% of the period", 0.5, false);
  return 0;
}
