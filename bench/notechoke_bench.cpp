// The Audio note mute's release walk over a drum program with 1,024 voices, against the 2.9 ms
// period of 128 frames: a note whose pad sounds no voice (the walk alone), and one whose pad
// sounds every voice (each released, prepared and posted through stock calls that return at
// once and leave the voices sounding, so every call releases all 1,024). Goal: below 0.5 %.
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/goal.h"
#include "bench/best_time.h"
#include "core/builds/layout.h"
#include "sequencer/notechoke.h"

namespace {

namespace L = stock_layout;

constexpr size_t kVoices = kNotechokeMaxVoices, kDrumVoices = L::build_current.drum_voices;
constexpr double kPeriodNs = 1e9 * 128 / 44100;
uintptr_t drum_vtable_word;
volatile int sink;

__attribute__((noinline)) void release(uintptr_t voice, int, int, float) { sink = int(voice); }
__attribute__((noinline)) void prep(uintptr_t p) { sink = int(p); }
__attribute__((noinline)) void post(uintptr_t, int what, int, uintptr_t, uintptr_t) { sink = what; }

template <typename T>
void put(void* object, size_t offset, T value) {
  memcpy(static_cast<char*>(object) + offset, &value, sizeof value);
}

}  // namespace

int main() {
  const notechoke_stock stock{0, release, prep, post, {0, 0, 0}, uintptr_t(&drum_vtable_word), kDrumVoices, 0,
                              [] { return 0; }};
  notechoke_start(&stock);
  alignas(8) static unsigned char program[kDrumVoices + 32], pads[2][L::instr_pad_index + 8];
  int64_t prep_object = 0;
  put(program, 0, uintptr_t(&drum_vtable_word));
  put(pads[0], L::instr_release_prep, uintptr_t(&prep_object));
  std::vector<std::vector<unsigned char>> records(kVoices, std::vector<unsigned char>(56));
  std::vector<uintptr_t> vector;
  for (auto& r : records) {
    put(r.data(), L::pvoice_owner, uintptr_t(pads[0]));
    put(r.data(), L::pvoice_state, uint32_t(1));
    vector.push_back(uintptr_t(r.data()));
  }
  put(program, kDrumVoices, uintptr_t(vector.data()));
  put(program, kDrumVoices + L::drum_voices_end, uintptr_t(vector.data() + vector.size()));

  const double none = best_ns(2000, [&](int) { sink = notechoke_pad(uintptr_t(program), uintptr_t(pads[1]), 0); });
  const double all = best_ns(2000, [&](int) { sink = notechoke_pad(uintptr_t(program), uintptr_t(pads[0]), 0); });
  printf("notechoke_pad over %zu voices: none of the pad's %.0f ns (%.3f %%), all of them released %.0f ns "
         "(%.3f %%) of the %.0f ns period (goal below 0.5 %%)\n",
         kVoices, none, 100.0 * none / kPeriodNs, all, 100.0 * all / kPeriodNs, kPeriodNs);
  bench_goal("notechoke_pad, none of the voices", 100.0 * none / kPeriodNs, "% of the period", 0.5, true);
  bench_goal("notechoke_pad, all voices released", 100.0 * all / kPeriodNs, "% of the period", 0.5, true);
  return 0;
}
