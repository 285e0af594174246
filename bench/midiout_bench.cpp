// MIDI output of drum tracks per 128-frame period: the render wrap of 16 drum programs, idle and
// with 16 tuned pads sounding, and with one tuned note-on and note-off (each through the note
// mapping wrap) every period, over stock objects in memory and senders that send nothing.
#include <chrono>
#include <cstdio>

#include "bench/goal.h"
#include "tests/tracks/midiout/midiout_fakes.h"

using namespace midiout_fake;

namespace {

constexpr double kPeriodNs = 1e9 * 128 / 44100;
constexpr int kPeriods = 20000;

void quiet_on(uintptr_t table, uint64_t, uint64_t, uintptr_t ev) {
  midiout_map(table, int8_t(get<uint8_t>(ev, L::noteev_note)), 0);
}
void quiet_off(uintptr_t table, uint64_t, uint64_t, uint32_t value, int note) { midiout_map(table, note, value); }

template <typename F>
double per_period_ns(F period) {
  double best = 1e30;
  for (int round = 0; round < 5; round++) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kPeriods; i++) period(i);
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / kPeriods;
    if (ns < best) best = ns;
  }
  return best;
}

void report(const char* what, double ns) {
  printf("%-44s %8.0f ns  %6.3f %% of the period\n", what, ns, 100 * ns / kPeriodNs);
  char name[96];
  snprintf(name, sizeof name, "midiout %s", what);
  bench_goal(name, 100 * ns / kPeriodNs, "% of the period", 0.5, true);
}

}  // namespace

int main() {
  world wd;
  start(wd);
  wd.stock.note_on = quiet_on;
  wd.stock.note_off = quiet_off;
  for (int t = 0; t < 16; t++) add_track(("T" + std::to_string(t)).c_str(), t % 4 ? t : 0);
  midiout_sync();
  auto render_all = [&] {
    for (program& p : wd.programs) midiout_after_render(p.at());
  };

  report("render wrap, 16 programs, idle", per_period_ns([&](int) { render_all(); }));

  program& held = wd.programs[0];
  for (int pad = 0; pad < 16; pad++) {
    event e(36, uint32_t(pad + 1), pad - 8);  // 16 Levels: every pad a tune of pad 0
    midiout_note_on(held.table(), 0, 1, e.at());
  }
  report("render wrap, 16 programs, 16 tuned pads", per_period_ns([&](int) { render_all(); }));

  report("... and a tuned note-on and note-off", per_period_ns([&](int i) {
           event e(37, uint32_t(100 + i), i % 7);
           midiout_note_on(wd.programs[1].table(), 0, 1, e.at());
           midiout_note_off(wd.programs[1].table(), 0, 1, uint32_t(100 + i), 37);
           render_all();
         }));
  printf("open notes at the end: %d (16 expected)\n", midiout_open_count());
  return 0;
}
