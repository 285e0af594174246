// The submix hooks' cost per 128-frame period: a stock mixer period over buffers in the stock
// layout (clear, 16 programs each rendering one pad into where its route resolves, 16 program
// sums, the bus pass over eight buses, end clear) through the hooks, with pads on Submix 1, 5
// and 8, against the same period calling the stock functions straight (pass-through hooks).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/best_time.h"
#include "core/builds/layout.h"
#include "mixer/submix.h"
#include "core/fields.h"

namespace {

namespace L = stock_layout;
constexpr int kFrames = 128, kPrograms = 16;
constexpr double kPeriodNs = 1e9 * kFrames / 44100;
constexpr uintptr_t kGlobalRet = 0x1004, kTrackRet = 0x2004;

char* record(void* array, int k) { return static_cast<char*>(array) + size_t(k) * L::outbuf_size; }
float* ch(void* r, int c) { return field_get<float**>(r, L::outbuf_pointers)[c]; }
bool cleared(const void* r) { return field_get<uint8_t>(r, L::outbuf_empty); }

void resize(void* set, int frames) {
  char* array = field_get<char*>(set, L::outset_array);
  for (uint32_t k = 0; k < field_get<uint32_t>(set, L::outset_count); k++) {
    char* r = record(array, int(k));
    delete[] field_get<float*>(r, L::outbuf_storage);
    delete[] field_get<float**>(r, L::outbuf_pointers);
    auto* storage = new float[2 * size_t(frames)]();
    auto** pointers = new float*[2]{storage, storage + frames};
    field_put(r, L::outbuf_storage, storage);
    field_put(r, L::outbuf_pointers, pointers);
    field_put<uint32_t>(r, L::outbuf_frames, uint32_t(frames));
  }
}
void add(void* to, const void* from) {
  for (int c = 0; c < 2; c++) {
    float* __restrict d = ch(to, c);
    const float* __restrict s = ch(const_cast<void*>(from), c);
    for (int i = 0; i < kFrames; i++) d[i] += s[i];
  }
  field_put<uint8_t>(to, L::outbuf_empty, 0);
}
void clear(void* r) {
  if (cleared(r)) return;
  for (int c = 0; c < 2; c++) memset(ch(r, c), 0, sizeof(float) * kFrames);
  field_put<uint8_t>(r, L::outbuf_empty, 1);
}
void copy_samples(float* to, const float* from, int n) { memcpy(to, from, sizeof(float) * size_t(n)); }
void add_samples(float* __restrict to, const float* __restrict from, int n) {
  for (int i = 0; i < n; i++) to[i] += from[i];
}
void clear_channel(float* p, int n) { memset(p, 0, sizeof(float) * size_t(n)); }

// The stock mixer: its global set (two outputs, eight inline bus records) and its programs.
alignas(8) char global[L::outset_buses + L::outset_bus_records * L::outbuf_size];
alignas(8) char mixer[64];
struct program {
  alignas(8) char set[L::outset_header];
  void* stage[2];
  int32_t route[8];
};
program programs[kPrograms];
float pad_sound[kFrames];

void obctor(void* set, const void*, uint32_t outs) {
  submix_bus_block b = submix_block_make(int(outs), kFrames, resize);
  memcpy(set, b.header, L::outset_header);
  free(b.header);
}
void* stock_resolve(void* set, const void* route, int) {
  int type = field_get<int32_t>(route, 0), index = field_get<int32_t>(route, 4);
  char* array = field_get<char*>(set, L::outset_array);
  if (set == global) return type == 1 && index == 0 ? global + L::outset_buses : type == 2 && index < 2 ? record(array, index) : nullptr;
  return type == 1 && index == 0 ? record(array, 1) : nullptr;
}
void stock_clear(void* m) {
  char* array = field_get<char*>(field_get<void*>(m, L::mixer_outset), L::outset_array);
  for (int k = 0; k < 2; k++) clear(record(array, k));
  for (int k = 0; k < L::outset_bus_records; k++) clear(global + L::outset_buses + k * L::outbuf_size);
}
int stock_sum(void* stage, void* set, int) {
  void* own = field_get<void*>(stage, L::stage_outset);
  char* mine = field_get<char*>(own, L::outset_array);
  int added = 0;
  if (!cleared(record(mine, 0))) add(record(field_get<char*>(set, L::outset_array), 0), record(mine, 0)), added = 1;
  if (!cleared(record(mine, 1))) add(global + L::outset_buses, record(mine, 1)), added = 1;
  clear(record(mine, 0));
  clear(record(mine, 1));
  return added;
}
void stock_buses(int, void*, void* set, void*) {
  char* out = record(field_get<char*>(global, L::outset_array), 0);
  for (int k = 0; k < L::outset_bus_records; k++) {
    char* b = static_cast<char*>(set) + L::outset_buses + k * L::outbuf_size;
    if (!cleared(b)) add(out, b);
  }
}
void stock_end_clear(void*) {
  for (int k = 0; k < L::outset_bus_records; k++) clear(global + L::outset_buses + k * L::outbuf_size);
}

submix_stock stock;

// One period: through the hooks, or the stock functions alone.
template <bool kHooks>
void period(int) {
  if (kHooks) submix_on_clear(mixer);
  else stock_clear(mixer);
  for (program& p : programs) {
    void* to = kHooks ? submix_on_resolve(p.set, p.route, 0) : stock_resolve(p.set, p.route, 0);
    if (!to) to = record(field_get<char*>(p.set, L::outset_array), 0);
    for (int c = 0; c < 2; c++) {
      float* __restrict d = ch(to, c);
      for (int i = 0; i < kFrames; i++) d[i] += pad_sound[i];
    }
    field_put<uint8_t>(to, L::outbuf_empty, 0);
  }
  for (program& p : programs)
    if (kHooks) submix_on_psum(p.stage, global, kFrames);
    else stock_sum(p.stage, global, kFrames);
  if (kHooks) submix_on_bus(kFrames, mixer + L::mixer_buses, global, mixer);
  else stock_buses(kFrames, mixer + L::mixer_buses, global, mixer);
  if (kHooks) submix_on_eclear(global);
  else stock_end_clear(global);
}

}  // namespace

void submix_bench() {
  stock.resize = resize;
  stock.resolve = stock_resolve;
  stock.resolve_hooked = submix_on_resolve;
  stock.mixer_clear = stock_clear;
  stock.program_sum = stock_sum;
  stock.mix_buses = stock_buses;
  stock.end_clear = stock_end_clear;
  stock.obctor = obctor;
  stock.copy_samples = copy_samples;
  stock.add_samples = add_samples;
  stock.clear_channel = clear_channel;
  stock.global_ret = kGlobalRet;
  stock.track_ret = kTrackRet;
  stock.bus_ret = kTrackRet;
  submix_use(&stock, 0);
  submix_arm(1);
  const uint32_t frames_config[2] = {44100, kFrames};
  submix_on_obctor(kGlobalRet, global, frames_config, 2);
  for (int k = 0; k < L::outset_bus_records; k++) {
    char* r = global + L::outset_buses + k * L::outbuf_size;
    field_put<uint32_t>(r, L::outbuf_channels, 2);
    field_put<uint8_t>(r, L::outbuf_empty, 1);
  }
  alignas(8) char inline_set[L::outset_header] = {};
  field_put<char*>(inline_set, L::outset_array, global + L::outset_buses);
  field_put<uint32_t>(inline_set, L::outset_count, uint32_t(L::outset_bus_records));
  resize(inline_set, kFrames);
  field_put<void*>(mixer, L::mixer_outset, global);
  const int buses[3] = {0, 4, 7};  // Submix 1, 5, 8
  for (int i = 0; i < kPrograms; i++) {
    program& p = programs[i];
    p.stage[0] = nullptr;
    p.stage[1] = p.set;
    p.route[0] = 1;
    p.route[1] = buses[i % 3];
    submix_on_obctor(kTrackRet, p.set, frames_config, 2);
  }
  for (int i = 0; i < kFrames; i++) pad_sound[i] = 0.1f * sinf(2 * float(M_PI) * 220 * float(i) / 44100);
  period<true>(0);
  const int reps = 50000;
  double plain = best_ns(reps, period<false>), hooked = best_ns(reps, period<true>);
  double added = hooked - plain;
  printf("submix hooks, a mixer period of %d programs with pads on Submix 1, 5 and 8: %.0f ns with pass-through hooks, "
         "%.0f ns through the hooks\n", kPrograms, plain, hooked);
  printf("added per period: %.0f ns = %.3f %% of the period (goal: below 0.5 %%)\n", added, 100 * added / kPeriodNs);
}
