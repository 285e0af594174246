// The library's cost on the stock audio thread: one 128-frame period as the stock audio thread
// runs it (a wait, three reads, three writes) through the interposers, against the same calls
// made straight to the layer below, over a next layer that does nothing. The difference is
// what the library adds (statistics, registry lookups, the tap, the ticks), reported against
// the period's own length. Metering is on and the capture tap is set: the costliest case.
// Then To Seq's audio tick (tseq_bench.cpp), the 48 kHz gadget wrapper's own work
// (usb48k_bench.cpp), the rest values' restore hook (restore_bench.cpp) and the bar-range
// loop's tick (tvloop_bench.cpp).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bench/goal.h"
#include "audio/inmon.h"
#include "audio/pcm.h"
#include "audio/tuner/tuner_tap.h"
#include "core/builds/layout.h"
#include "tracks/trksel/trksel.h"
#include "ui/padled.h"

namespace {

constexpr int kFrames = 128;
constexpr double kPeriodNs = 1e9 * kFrames / 44100;

struct stream {
  const char* name;
  int capture, access, format;
};
stream streams[6] = {{"i2s_out", 0, 3, 10}, {"aux_out", 0, 4, 2},       {"i2s_in", 1, 3, 10},
                     {"aux_in", 1, 4, 10},  {"hw:UAC2Gadget", 0, 3, 2}, {"hw:UAC2Gadget", 1, 3, 2}};
snd_pcm_t* pcm(int i) { return reinterpret_cast<snd_pcm_t*>(&streams[i]); }
stream* of(const void* p) { return static_cast<stream*>(const_cast<void*>(p)); }

extern "C" {
long writei(snd_pcm_t*, const void*, unsigned long n) { return long(n); }
long writen(snd_pcm_t*, void**, unsigned long n) { return long(n); }
long readi(snd_pcm_t*, void*, unsigned long n) { return long(n); }
long readn(snd_pcm_t*, void**, unsigned long n) { return long(n); }
int hw_params(snd_pcm_t*, snd_pcm_hw_params_t*) { return 0; }
int wait_pcm(snd_pcm_t*, int) { return 1; }
int delay(snd_pcm_t*, long* frames) { return *frames = 256, 0; }
int get_format(const snd_pcm_hw_params_t* p, int* v) { return *v = of(p)->format, 0; }
int get_access(const snd_pcm_hw_params_t* p, int* v) { return *v = of(p)->access, 0; }
int get_channels(const snd_pcm_hw_params_t*, unsigned* v) { return *v = 2, 0; }
int get_rate(const snd_pcm_hw_params_t*, unsigned* v, int*) { return *v = 44100, 0; }
int get_frames(const snd_pcm_hw_params_t*, unsigned long* v, int*) { return *v = kFrames, 0; }
const char* name(snd_pcm_t* p) { return of(p)->name; }
int direction(snd_pcm_t* p) { return of(p)->capture; }
}

void* lookup(const char* fn) {
  static const struct {
    const char* name;
    void* fn;
  } table[] = {{"snd_pcm_writei", (void*)writei},
               {"snd_pcm_writen", (void*)writen},
               {"snd_pcm_readi", (void*)readi},
               {"snd_pcm_readn", (void*)readn},
               {"snd_pcm_hw_params", (void*)hw_params},
               {"snd_pcm_wait", (void*)wait_pcm},
               {"snd_pcm_hw_params_get_format", (void*)get_format},
               {"snd_pcm_hw_params_get_access", (void*)get_access},
               {"snd_pcm_hw_params_get_channels", (void*)get_channels},
               {"snd_pcm_hw_params_get_rate", (void*)get_rate},
               {"snd_pcm_hw_params_get_period_size", (void*)get_frames},
               {"snd_pcm_name", (void*)name},
               {"snd_pcm_stream", (void*)direction}};
  for (const auto& e : table)
    if (!strcmp(e.name, fn)) return e.fn;
  return nullptr;
}

int32_t codec[2 * kFrames], left[kFrames], right[kFrames];
int16_t aux[2][kFrames], usb[2 * kFrames];
void* planar_in[2] = {left, right};
void* planar_out[2] = {aux[0], aux[1]};

// The stock audio thread's period, through the interposers or straight to the layer below.
template <bool kThrough>
void period() {
  if (kThrough) {
    pcm_wait(pcm(0), 1000);
    pcm_readi(pcm(2), codec, kFrames);
    pcm_readn(pcm(3), planar_in, kFrames);
    pcm_readi(pcm(5), usb, kFrames);
    pcm_writei(pcm(0), codec, kFrames);
    pcm_writen(pcm(1), planar_out, kFrames);
    pcm_writei(pcm(4), usb, kFrames);
  } else {
    wait_pcm(pcm(0), 1000);
    readi(pcm(2), codec, kFrames);
    readn(pcm(3), planar_in, kFrames);
    readi(pcm(5), usb, kFrames);
    writei(pcm(0), codec, kFrames);
    writen(pcm(1), planar_out, kFrames);
    writei(pcm(4), usb, kFrames);
  }
  asm volatile("" ::: "memory");
}

// Input monitoring: the stock's Monitor on, its input stage captured each period, both roles
// mixed, and MAIN VOLUME moving every period (a gain ramp on every block).
bool monitoring;
float in_left[kFrames], in_right[kFrames];
float* in_buffers[2] = {in_left, in_right};
stock_audio_block input{2, 0, 0, in_buffers};
alignas(8) unsigned char monitor_object[16], volume_object[8], rule_object[32];
int32_t props[3];

long stock_set_bool(void* cell, long value) { return *static_cast<unsigned char*>(cell) = (unsigned char)value, 0; }

void monitor_on() {
  inmon_objects* f = inmon_found();
  f->monitor = uintptr_t(monitor_object);
  f->volume = uintptr_t(volume_object);
  f->rule = uintptr_t(rule_object);
  f->props = uintptr_t(props);
  inmon_set_ready(1, 1, 0);
  inmon_gate(monitor_object + stock_layout::monitor_cell, 1, stock_set_bool);
  monitoring = true;
}

template <bool kThrough>
void monitored_period(int i) {
  float volume = i & 1 ? 0.5f : 0.6f;
  memcpy(volume_object + stock_layout::volume_value, &volume, sizeof volume);
  if (kThrough) inmon_capture(&input, kFrames);
  period<kThrough>();
}

template <bool kThrough>
double ns_per_period(int periods) {
  double best = 1e30;
  for (int round = 0; round < 5; round++) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < periods; i++)
      if (monitoring)
        monitored_period<kThrough>(i);
      else
        period<kThrough>();
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    best = std::fmin(best, ns / periods);
  }
  return best;
}

// The pad lights' tick over a stock controller in memory whose colour setter does nothing:
// idle (nothing changed), and with the override changing before every period.
namespace L = stock_layout;
alignas(8) uint8_t padbank[L::padbank_size], controller[L::ledctl_entries + 16 * L::pad_stride],
    lights[L::lights_first + 16 * L::pad_stride];

template <bool kChanging>
double padled_ns(int periods) {
  uint32_t colours[2][16] = {};
  for (int p = 0; p < 16; p++) colours[1][p] = 0x00ff00;
  double best = 1e30;
  for (int round = 0; round < 5; round++) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < periods; i++) {
      if (kChanging) padled_override(colours[i & 1]);
      padled_audio_tick();
    }
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    best = std::fmin(best, ns / periods);
  }
  return best;
}

void pad_lights() {
  uintptr_t c = uintptr_t(controller), a = uintptr_t(lights);
  memcpy(padbank + L::padbank_controller, &c, sizeof c);
  memcpy(controller + L::ledctl_lights, &a, sizeof a);
  static padled_stock s{};
  s.set_colour = [](uintptr_t, uint64_t) {};
  s.bank_paint = [](uintptr_t) {};
  s.entry_float = [](uintptr_t, float) {};
  s.padbank_object = [] { return uintptr_t(padbank); };
  padled_use_stock(s, 0);
  padled_audio_tick();
  double idle = padled_ns<false>(1000000), changing = padled_ns<true>(200000);
  printf("pad-light tick: idle %.1f ns = %.4f %% of the period (goal: below 0.05 %%); repainting 16 pads %.0f ns = "
         "%.3f %%\n", idle, 100 * idle / kPeriodNs, changing, 100 * changing / kPeriodNs);
  bench_goal("audio pad-light tick, idle", 100 * idle / kPeriodNs, "% of the period", 0.05, true);
}

template <typename F>
double ns_per_call(int calls, F f) {
  double best = 1e30;
  for (int round = 0; round < 5; round++) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; i++) f();
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    best = std::fmin(best, ns / calls);
  }
  return best;
}

// The track-selection tick idle, and the PAD BANK light query in the middle of a pick (PAD BANK
// held in the stock, the encoder turned: the cached pick colours with the target white).
void track_picks() {
  padbank[L::padbank_held] = 1;
  static trksel_stock s{};
  s.padbank = [] { return uintptr_t(padbank); };
  s.track_count = [] { return 6; };
  s.current_track = [] { return 1; };
  trksel_use_stock(s, 0);
  trksel_note(35, 127);
  trksel_refresh();
  trksel_cc(100, 2);
  uint32_t colours[16];
  if (!trksel_bank_rgb(colours)) printf("(the pick view did not show)\n");
  double tick = ns_per_call(1000000, trksel_audio_tick);
  double query = ns_per_call(200000, [&] { trksel_bank_rgb(colours); });
  printf("track-selection tick idle %.1f ns = %.4f %% (goal: below 0.05 %%); PAD BANK lights mid-pick %.0f ns = "
         "%.3f %%\n", tick, 100 * tick / kPeriodNs, query, 100 * query / kPeriodNs);
  bench_goal("audio track-selection tick, idle", 100 * tick / kPeriodNs, "% of the period", 0.05, true);
}

}  // namespace

void usb48k_bench();   // usb48k_bench.cpp
void restore_bench();  // restore_bench.cpp
void submix_bench();   // submix_bench.cpp
void knobfx_bench();   // knobfx_bench.cpp
void padfxfix_bench();  // padfxfix_bench.cpp
void tvloop_bench();   // tvloop_bench.cpp
void submix_sleep_bench();  // submix_bench.cpp
void tseq_bench();     // tseq_bench.cpp

// The constructor accepted the stock build.
uintptr_t late_base() { return 1; }

// The benchmarks that stand alone, by name: `audio_bench tseq tvloop` runs only those.
struct named_bench {
  const char* name;
  void (*run)();
};
const named_bench kAlone[] = {{"submix", submix_bench}, {"sleep", submix_sleep_bench}, {"tseq", tseq_bench},
                              {"usb48k", usb48k_bench}, {"restore", restore_bench}, {"knobfx", knobfx_bench}, {"padfxfix", padfxfix_bench},
                              {"tvloop", tvloop_bench}};

int run_named(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    const named_bench* b = nullptr;
    for (const named_bench& n : kAlone)
      if (!strcmp(n.name, argv[i])) b = &n;
    if (!b) {
      fprintf(stderr, "no benchmark %s; alone:", argv[i]);
      for (const named_bench& n : kAlone) fprintf(stderr, " %s", n.name);
      fprintf(stderr, "\n");
      return 2;
    }
    b->run();
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 1) return run_named(argc, argv);
  submix_bench();
  submix_sleep_bench();
  alsa_fake_lookup(lookup);
  for (int i = 0; i < 6; i++) pcm_hw_params(pcm(i), reinterpret_cast<snd_pcm_hw_params_t*>(&streams[i]));
  for (int i = 0; i < kFrames; i++) {
    float s = 0.3f * sinf(2 * float(M_PI) * 440 * i / 44100);
    codec[2 * i] = codec[2 * i + 1] = left[i] = right[i] = int32_t(s * 2147483647.0f);
    aux[0][i] = aux[1][i] = usb[2 * i] = usb[2 * i + 1] = int16_t(s * 32767);
  }
  audio_load()->metering = 1;
  audio_load()->queue_getter = delay;
  tuner_tap_set(kTapMainCapture);

  const int periods = 200000;
  period<true>();
  double direct = ns_per_period<false>(periods), through = ns_per_period<true>(periods);
  double added = through - direct;
  printf("audio thread, one 128-frame period (%.0f ns): %.0f ns straight to ALSA, %.0f ns through the library\n",
         kPeriodNs, direct, through);
  printf("added per period: %.0f ns = %.3f %% of the period (goal: below 0.5 %%)\n", added, 100 * added / kPeriodNs);
  bench_goal("audio thread, added per period", 100 * added / kPeriodNs, "% of the period", 0.5, true);

  for (int i = 0; i < kFrames; i++) in_left[i] = in_right[i] = 0.25f * sinf(2 * float(M_PI) * 220 * i / 44100);
  monitor_on();
  monitored_period<true>(0);
  direct = ns_per_period<false>(periods);
  through = ns_per_period<true>(periods);
  added = through - direct;
  printf("with input monitoring on (input captured, main and USB mixed, a gain change every period):\n");
  printf("added per period: %.0f ns = %.3f %% of the period (goal: below 0.5 %%)\n", added, 100 * added / kPeriodNs);
  bench_goal("audio thread with input monitoring, added per period", 100 * added / kPeriodNs, "% of the period", 0.5,
             true);
  tuner_tap_set(kTapOff);
  pad_lights();
  track_picks();
  tseq_bench();
  usb48k_bench();
  restore_bench();
  knobfx_bench();
  padfxfix_bench();
  tvloop_bench();
  return 0;
}
