// Mute Type Event on the stock audio thread: 16 voices per 128-frame period, each passing the five
// flag sites and the mute fade, and 16 note events through the note wrap's decision, against the
// period's length. The sites' values are the portable reference the veneers are checked against
// word for word; the veneers themselves are straight-line code of at most the printed word count
// each, so the reference's time is an upper bound of theirs. Goal: within 0.5 % of the period.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "bench/goal.h"
#include "tracks/padevmute.h"

namespace {

constexpr int kFrames = 128, kVoices = 16, kPeriods = 200000, kRounds = 3;
constexpr double kPeriodNs = 1e9 * kFrames / 44100;
volatile int sink;

int longest_veneer() {
  const padevmute_layout layout{0x1000, 0x2000, 0x3000, 96, 100, 104, 112, 120, 128, 24};
  const uint32_t load = 0x39418008;  // LDRB w8, [x0, #96]
  int longest = 0;
  for (int site = 0; site < PEM_SITES; site++) {
    uint32_t words[kPadevmuteBufferWords];
    int back = 0;
    longest = std::max(longest, padevmute_veneer(site, load, layout, words, &back));
  }
  return longest;
}

}  // namespace

int main() {
  padevmute_object voices[kVoices], owner{PEM_CLASS_B, 1, 0, 2, 0};
  for (int v = 0; v < kVoices; v++) voices[v] = {v & 1 ? PEM_CLASS_A : PEM_CLASS_B, v & 1, uint32_t(v), 2, v & 2};
  double best = 1e30;
  for (int round = 0; round < kRounds; round++) {
    double spent = 0;
    for (int p = 0; p < kPeriods; p++) {
      auto start = std::chrono::steady_clock::now();
      int acc = 0;
      for (int v = 0; v < kVoices; v++) {
        for (int site = 0; site < PEM_FADE; site++) acc += padevmute_value(site, p & 1, voices[v], &owner);
        acc += mutefade_value(p & 1, v & 1, uint32_t(p) * 977u, &owner);
        acc += padevmute_drops({36 + v, v, 128, v & 1, 0, p & 1});
      }
      sink = acc;
      spent += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
    best = std::min(best, spent / kPeriods);
  }
  printf("Event mutes: %d voices and %d notes per period %.0f ns of %.0f ns: %.3f %% (goal 0.5 %%); "
         "longest veneer %d words\n",
         kVoices, kVoices, best, kPeriodNs, 100.0 * best / kPeriodNs, longest_veneer());
  bench_goal("Event mutes", 100.0 * best / kPeriodNs, "% of the period", 0.5, false);
  return 0;
}
