// The submix hooks' cost per 128-frame period: a stock mixer period over buffers in the stock
// layout (clear, 16 programs each rendering one pad into where its route resolves, 16 program
// sums, the bus pass over eight buses, end clear) through the hooks, with pads on Submix 1, 5
// and 8, against the same period calling the stock functions straight (pass-through hooks).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/goal.h"
#include "bench/best_time.h"
#include "core/builds/layout.h"
#include "mixer/submix/submix.h"
#include "core/fields.h"

namespace {

namespace L = stock_layout;
// The program array has kMostPrograms slots, so programs_used must stay within 64. The plain
// benchmark uses kPrograms of them.
constexpr int kFrames = 128, kPrograms = 16, kMostPrograms = 64;
constexpr double kPeriodNs = 1e9 * kFrames / 44100;
// Passed as the first argument of the constructor hook and also stored in the stock table, so both
// places must use the same constant.
constexpr uintptr_t kGlobalRet = 0x1004, kTrackRet = 0x2004;

char* record(void* array, int k) { return static_cast<char*>(array) + size_t(k) * L::outbuf_size; }
float* ch(void* r, int c) { return field_get<float**>(r, L::outbuf_pointers)[c]; }
// The flag stands for the samples: add() drops it and clear() sets it. Code that writes samples
// directly has to drop it too.
bool cleared(const void* r) { return field_get<uint8_t>(r, L::outbuf_empty); }

// Gives each record of a set one zeroed block holding both channels: for 128 frames, 256 floats
// with the second channel at storage + 128. The old buffers are deleted first, so a record must be
// all zero or come from an earlier resize. The empty flag and the channel count are left alone.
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
// Mixes kFrames of both channels without looking at the source's empty flag; callers test that
// first. The two records must not share buffers, because of __restrict.
void add(void* to, const void* from) {
  for (int c = 0; c < 2; c++) {
    float* __restrict d = ch(to, c);
    const float* __restrict s = ch(const_cast<void*>(from), c);
    for (int i = 0; i < kFrames; i++) d[i] += s[i];
  }
  // Without this, clear() would take the record for silent and leave its samples in place for the
  // next period.
  field_put<uint8_t>(to, L::outbuf_empty, 0);
}
// Returns early for a record already flagged empty, so an idle buffer costs one flag test instead
// of two memsets.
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
// Setup stores the address of set in stage[1], where stock_sum reads it at L::stage_outset. A
// program must therefore stay at its address once set up.
struct program {
  alignas(8) char set[L::outset_header];
  void* stage[2];
  int32_t route[8];
};
program programs[kMostPrograms];
int programs_used = kPrograms;
float pad_sound[kFrames];

// Only the block's header is freed. The copied bytes still point at the record array, which from
// here on belongs to the set.
void obctor(void* set, const void*, uint32_t outs) {
  submix_bus_block b = submix_block_make(int(outs), kFrames, resize);
  memcpy(set, b.header, L::outset_header);
  free(b.header);
}
// A route is a type and an index. In a program's set only {1, 0} resolves, to record 1; {1, 4}
// gives null, and period() then falls back to record 0. In the global set {1, 0} is the first
// inline bus and type 2 picks an output.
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
// Record 0 of the program goes to the first output of the given set, record 1 to the first global
// bus. Returns 1 if either held sound, 0 if both were empty.
int stock_sum(void* stage, void* set, int) {
  void* own = field_get<void*>(stage, L::stage_outset);
  char* mine = field_get<char*>(own, L::outset_array);
  int added = 0;
  if (!cleared(record(mine, 0))) add(record(field_get<char*>(set, L::outset_array), 0), record(mine, 0)), added = 1;
  if (!cleared(record(mine, 1))) add(global + L::outset_buses, record(mine, 1)), added = 1;
  // Both records are emptied after the sum, since pads add into them and would otherwise pile up
  // on the last period's sound.
  clear(record(mine, 0));
  clear(record(mine, 1));
  return added;
}
// Folds each bus that holds sound into the first global output. It has to run after the program
// sums, which fill the buses, and before the end clear, which empties them.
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
  // kHooks is a compile-time constant, so both timed variants share one body and differ only in
  // the functions they call.
  if (kHooks) submix_clear_hook(mixer);
  else stock_clear(mixer);
  for (int i = 0; i < programs_used; i++) {
    program& p = programs[i];
    void* to = kHooks ? submix_resolve_hook(p.set, p.route, 0) : stock_resolve(p.set, p.route, 0);
    // In the pass-through run the routes to buses 4 and 7 end here, in the program's main record.
    if (!to) to = record(field_get<char*>(p.set, L::outset_array), 0);
    for (int c = 0; c < 2; c++) {
      float* __restrict d = ch(to, c);
      for (int i = 0; i < kFrames; i++) d[i] += pad_sound[i];
    }
    // The samples were added by hand, so the flag is dropped by hand; otherwise the program sum
    // would skip this record.
    field_put<uint8_t>(to, L::outbuf_empty, 0);
  }
  for (int i = 0; i < programs_used; i++)
    if (kHooks) submix_psum_hook(programs[i].stage, global, kFrames);
    else stock_sum(programs[i].stage, global, kFrames);
  if (kHooks) submix_bus_hook(kFrames, mixer + L::mixer_buses, global, mixer);
  else stock_buses(kFrames, mixer + L::mixer_buses, global, mixer);
  if (kHooks) submix_eclear_hook(global);
  else stock_end_clear(global);
}

}  // namespace

// Must run before submix_period(). The count is capped at kMostPrograms, and the stock table is
// filled before submix_use() receives it.
void submix_period_setup(int program_count) {
  programs_used = std::min(program_count, kMostPrograms);
  stock.resize = resize;
  stock.resolve = stock_resolve;
  stock.resolve_hooked = submix_resolve_hook;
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
  submix_obctor_hook(kGlobalRet, global, frames_config, 2);
  // The inline bus records start as zero bytes, which would read as not empty, so they are flagged
  // empty here.
  for (int k = 0; k < L::outset_bus_records; k++) {
    char* r = global + L::outset_buses + k * L::outbuf_size;
    field_put<uint32_t>(r, L::outbuf_channels, 2);
    field_put<uint8_t>(r, L::outbuf_empty, 1);
  }
  // resize() walks a set's array, so a temporary header is pointed at the inline bus records to
  // get them buffers. The header can go afterwards, as the buffers hang on the records.
  alignas(8) char inline_set[L::outset_header] = {};
  field_put<char*>(inline_set, L::outset_array, global + L::outset_buses);
  field_put<uint32_t>(inline_set, L::outset_count, uint32_t(L::outset_bus_records));
  resize(inline_set, kFrames);
  field_put<void*>(mixer, L::mixer_outset, global);
  // Indexes count from 0. Dealt out in turn, 16 programs put 6 on the first bus and 5 on each of
  // the others.
  const int buses[3] = {0, 4, 7};  // Submix 1, 5, 8
  for (int i = 0; i < programs_used; i++) {
    program& p = programs[i];
    p.stage[0] = nullptr;
    p.stage[1] = p.set;
    p.route[0] = 1;
    p.route[1] = buses[i % 3];
    submix_obctor_hook(kTrackRet, p.set, frames_config, 2);
  }
  for (int i = 0; i < kFrames; i++) pad_sound[i] = 0.1f * sinf(2 * float(M_PI) * 220 * float(i) / 44100);
  // One untimed period through the hooks, so work done only on first use stays out of the timing.
  period<true>(0);
}

void submix_period(bool hooks) { hooks ? period<true>(0) : period<false>(0); }

void submix_bench() {
  submix_period_setup(kPrograms);
  const int reps = 50000;
  double plain = best_ns(reps, period<false>), hooked = best_ns(reps, period<true>);
  // The same pads are rendered in both runs, so that cost cancels out. Noise can make a very small
  // difference negative.
  double added = hooked - plain;
  printf("submix hooks, a mixer period of %d programs with pads on Submix 1, 5 and 8: %.0f ns with pass-through hooks, "
         "%.0f ns through the hooks\n", kPrograms, plain, hooked);
  printf("added per period: %.0f ns = %.3f %% of the period (goal: below 0.5 %%)\n", added, 100 * added / kPeriodNs);
  bench_goal("submix hooks, added per period", 100 * added / kPeriodNs, "% of the period", 0.5, true);
}

// Bus sleep: the bus hook over the main mixer's eight silent buses, seven of them asleep (past
// the hold, level and meters at rest, so the stock's pass gets bus 0 only), against the same
// buses live (sleep off, the stock's pass over all eight). The stock's pass here gives each bus
// in its list its volume and pan into the master and its meters, as the stock does for a bus it
// processes, silent or not. Sleep's own work is measured over a pass that does nothing.
namespace {

alignas(8) char sleep_global[L::outset_buses + L::outset_bus_records * L::outbuf_size];
alignas(8) char sleep_mixer[64];
float master_out[2][kFrames];
// Makes stock_bus_pass return at once, which leaves the hook's own work as the thing timed.
bool bus_pass_free = false;
alignas(8) char bus_names[kSubmixBuses][32];
int names_made = 0;

// Names live in a ring of kSubmixBuses static slots, so string_free has nothing to do and a slot
// is reused after that many names. Text must fit in 31 characters, because the stored size is that
// of the whole text.
void make_name(void* s, const char* text) {
  char* at = bus_names[names_made++ % kSubmixBuses];
  snprintf(at, sizeof bus_names[0], "%s", text);
  field_put<char*>(s, L::string_data, at);
  field_put<uint64_t>(s, L::string_size, strlen(text));
}
// Copies the 16 bytes of the string object, not its characters, so the bus name keeps pointing
// into bus_names.
void* bus_ctor(void* memory, void*, uint32_t, uint32_t, const void* name) {
  memcpy(static_cast<char*>(memory) + L::program_name, name, 16);
  field_put<int32_t>(memory, L::program_strip + L::strip_route + L::route_type, 2);  // Out, the master
  return memory;
}
void* zeroed(size_t n) { return calloc(1, n); }
void release(void* p, size_t) { free(p); }

// The k-th program in the list is paired with the k-th bus record, so the cost grows with the
// length of the list the hook passes on.
void stock_bus_pass(int frames, void* list, void* set, void*) {
  if (bus_pass_free) return;
  auto** begin = field_get<char**>(list, 0);
  auto** end = field_get<char**>(list, 8);
  char* records = static_cast<char*>(set) + L::outset_buses;
  for (long k = 0; k < end - begin; k++) {
    char* bus = begin[k] + L::stand_in.program_bus;
    char* r = records + k * L::outbuf_size;
    // Pan 0 gives gains of 1 and 1; pan 0.25 gives 0.75 and 1.25.
    float pan = field_get<float>(bus, L::bus_pan), gain[2] = {1 - pan, 1 + pan};
    for (int c = 0; c < 2; c++) {
      const float* __restrict s = ch(r, c);
      float* __restrict d = master_out[c];
      float peak = 0;
      for (int i = 0; i < frames; i++) {
        d[i] += gain[c] * s[i];
        peak = std::max(peak, std::fabs(s[i]));
      }
      field_put<float>(bus + L::bus_meters, c ? L::meter_right : L::meter_left, peak);
    }
  }
}

void bus_period(int) { submix_bus_hook(kFrames, sleep_mixer + L::mixer_buses, sleep_global, sleep_mixer); }

}  // namespace

// Resets the submix state first, as submix_bench() may have left its own stock table and sets in
// use, then builds a separate mixer and global set.
void submix_sleep_bench() {
  submix_reset();
  submix_lazy_reset();
  static submix_stock s{};
  s.resize = resize;
  s.obctor = obctor;
  s.mixer_clear = [](void*) {};
  s.mixer_create = [](void*, const void*) {};
  s.mix_buses = stock_bus_pass;
  s.copy_samples = copy_samples;
  s.add_samples = add_samples;
  s.clear_channel = clear_channel;
  s.op_new = zeroed;
  s.op_delete = release;
  s.string_make = make_name;
  s.string_free = [](void*) {};
  s.master_ctor = bus_ctor;
  s.attach_bus = [](void*, void*) {};
  static const uintptr_t class_words[9] = {};
  s.submix_class_words = class_words;
  s.master_size = L::stand_in.master_program_size;
  s.program_inserts = L::stand_in.program_inserts;
  s.program_bus = L::stand_in.program_bus;
  s.global_ret = kGlobalRet;
  submix_use(&s, 0);
  submix_arm(1);
  const uint32_t frames_config[2] = {44100, kFrames};
  submix_obctor_hook(kGlobalRet, sleep_global, frames_config, 2);
  auto** one = static_cast<void**>(zeroed(8));
  one[0] = zeroed(L::stand_in.master_program_size);
  field_put<void*>(sleep_mixer, L::mixer_outset, sleep_global);
  // Begin, end and capacity of a list with a single zeroed program and no spare room, as the mixer
  // has before the create hook runs.
  field_put(sleep_mixer, L::mixer_buses, one);
  field_put(sleep_mixer, L::mixer_buses + 8, one + 1);
  field_put(sleep_mixer, L::mixer_buses + 16, one + 1);
  submix_create_hook(sleep_mixer, nullptr);
  submix_clear_hook(sleep_mixer);  // the main mixer known, its eight bus buffers cleared
  // Read again after the create hook, because a full list can only grow by moving. The loop below
  // relies on kSubmixBuses entries being there.
  auto** buses = field_get<char**>(sleep_mixer, L::mixer_buses);
  for (int b = 0; b < kSubmixBuses; b++)
    for (int m = 0; m < L::bus_meter_count; m++)
      field_put<uint8_t>(buses[b] + L::stand_in.program_bus + L::bus_meters + m * L::meter_size, L::meter_enabled, 1);

  const int reps = 200000;
  auto measure = [&](int sleep, bool free_pass) {
    submix_sleep_on(sleep);
    bus_pass_free = free_pass;
    // Runs just over the hold: a hold of 1,000 frames would take 8 periods, 1,024 frames. The
    // timed calls then see a settled state.
    for (int64_t f = 0; f <= kSubmixHold; f += kFrames) bus_period(0);  // past the hold
    return best_ns(reps, bus_period);
  };
  double asleep = measure(1, false), live = measure(0, false);
  // Subtracting the run with sleep off removes the hook's other costs. The two calls may run in
  // either order, since measure() sets both switches and waits out the hold each time.
  double logic = measure(1, true) - measure(0, true);
  printf("bus sleep, the bus pass over eight silent buses: %.0f ns with seven asleep, %.0f ns with all eight live "
         "(sleep saves %.0f ns)\n", asleep, live, live - asleep);
  printf("sleep's own work per period: %.0f ns = %.3f %% of the period (goal: below 0.5 %%)\n", logic,
         100 * logic / kPeriodNs);
  bench_goal("bus sleep's own work", 100 * logic / kPeriodNs, "% of the period", 0.5, true);
}
