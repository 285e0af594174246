// To Seq's audio tick per 128-frame period: idle (no take, nothing queued), and moving the eight
// layers of a pad for a first-pass hit every period (the moved starts of the last one put back,
// the held hit released and the new one played through a MIDI handler that does nothing). The
// hit's posting runs on the UI thread, so it is timed apart from the tick.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "bench/goal.h"
#include "bench/best_time.h"
#include "core/builds/layout.h"
#include "sequencer/tseq/tseq.h"
#include "sequencer/tseq/tseq_state.h"

namespace {

namespace L = stock_layout;
constexpr int kFrames = 128;
constexpr double kPeriodNs = 1e9 * kFrames / 44100;
constexpr int64_t kLoop = 15360, kTicksPerPeriod = 70;

alignas(8) unsigned char looper[128], recorder[64], transport[64], instrument[512], samples[8][64];

template <typename T>
void put(unsigned char* object, size_t offset, T v) {
  memcpy(object + offset, &v, sizeof v);
}

}  // namespace

void tseq_bench() {
  static tseq_stock stock{};
  stock.midi_handler = [] { return uintptr_t(0x3100); };
  stock.pad_on = [](uintptr_t, int, int, uintptr_t, int, float) {};
  stock.pad_off = [](uintptr_t, int, int, int) {};
  tseq_use(&stock, 0);
  double idle = best_ns(1000000, [](int) { tseq_audio_tick(kFrames); });

  put(looper, L::looper_recorder, uintptr_t(recorder));
  put(looper, L::looper_transport, uintptr_t(transport));
  put(transport, L::transport_running, uint8_t(1));
  for (int i = 0; i < 8; i++) {
    put(samples[i], L::sample_frames, int64_t(1) << 40);
    put(instrument, L::instr_layer_samples + 8 * size_t(i), uintptr_t(samples[i]));
  }
  tseq_take_state& t = tseq_state();
  t.take.store(uintptr_t(looper));
  t.l.store(kLoop);
  t.armed.store(1);
  int64_t tick = 0;
  auto step = [&] {
    tick = (tick + kTicksPerPeriod) % kLoop;
    put(transport, L::transport_position, tick);
  };
  for (int i = 0; i < 4; i++) {  // the tick rate measured
    step();
    tseq_audio_tick(kFrames);
  }
  auto post = [&] {
    tseq_trigger_first_pass(0, (tick - 100 + kLoop) % kLoop, kLoop, uintptr_t(instrument), uintptr_t(transport));
  };
  double posting = best_ns(200000, [&](int) { post(); });
  // each round posts before every tick and clocks the tick alone
  double moving = 1e30;
  for (int round = 0; round < 7; round++) {
    constexpr int kReps = 200000;
    std::chrono::steady_clock::duration spent{};
    for (int i = 0; i < kReps; i++) {
      step();
      post();
      auto t0 = std::chrono::steady_clock::now();
      tseq_audio_tick(kFrames);
      spent += std::chrono::steady_clock::now() - t0;
    }
    moving = std::min(moving, std::chrono::duration<double, std::nano>(spent).count() / kReps);
  }
  printf("To Seq tick idle %.1f ns = %.4f %% (goal: below 0.05 %%); moving eight layers %.0f ns = %.3f %% "
         "(goal: below 0.5 %%); its posting on the UI thread %.0f ns\n", idle, 100 * idle / kPeriodNs, moving,
         100 * moving / kPeriodNs, posting);
  bench_goal("To Seq tick, idle", 100 * idle / kPeriodNs, "% of the period", 0.05, true);
  bench_goal("To Seq tick, moving eight layers", 100 * moving / kPeriodNs, "% of the period", 0.5, true);
}
