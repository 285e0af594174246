// The audio thread's period under load: 64 track programs rendering into their routes (pads on
// Submix 1, 5 and 8), one insert each (its enable read and its process over the program's 128
// frames; every fourth a Vintage Emulator) and 192 automation lanes (three per insert, each a
// value between two points written into the effect every period), with the library's hooks on
// (the submix hooks, the Knob FX enable read, the insert-process wrap with its fresh hold and
// spectrum capture, the Vintage Emulator's mix wrap, the rest-value note of the effect-parameter
// wrap over 64 noted effects) against the same stock work through pass-through hooks. While the hooked periods run,
// every allocation, mutex lock and system call the bench can see is counted: the goal is none.
#include <errno.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <stdarg.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bench/goal.h"
#include "bench/safe_reads.h"
#include "audio/stock_audio.h"
#include "core/builds/layout.h"
#include "mixer/killeq.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/vemix.h"
#include "sample/eq/eq.h"
#include "sequencer/autoseq/autoseq.h"
#include "sequencer/autoseq/autoseq_lanes.h"

void submix_period_setup(int program_count);
void submix_period(bool hooks);

// ---- what the audio thread must not do, seen while `watching` ----

// A sanitizer keeps its own allocator: there the counters stay out and the check gives no verdict.
#if defined(__SANITIZE_ADDRESS__)
#define LOAD_BENCH_COUNTERS 0
#else
#define LOAD_BENCH_COUNTERS 1
#endif

namespace {
bool watching;
long faults;
}  // namespace

#if LOAD_BENCH_COUNTERS
namespace {
void seen() {
  if (watching) faults++;
}
}  // namespace

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
  seen();
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t m) {
  seen();
  return __libc_calloc(n, m);
}
void* realloc(void* p, size_t n) {
  seen();
  return __libc_realloc(p, n);
}
void* memalign(size_t a, size_t n) {
  seen();
  return __libc_memalign(a, n);
}
void* aligned_alloc(size_t a, size_t n) { return memalign(a, n); }
int posix_memalign(void** out, size_t a, size_t n) {
  *out = memalign(a, n);
  return *out ? 0 : 12;
}
void free(void* p) {
  if (p) seen();
  __libc_free(p);
}
// the C library's own lock is reached through its try form, which this program leaves alone
int pthread_mutex_lock(pthread_mutex_t* m) {
  seen();
  int r;
  while ((r = pthread_mutex_trylock(m)) == EBUSY) sched_yield();
  return r;
}
ssize_t write(int fd, const void* buf, size_t n) {
  seen();
  return syscall(SYS_write, fd, buf, n);
}
ssize_t pread(int fd, void* buf, size_t n, off_t at) {
  seen();
  return syscall(SYS_pread64, fd, buf, n, at);
}
}
#endif

namespace {

namespace L = stock_layout;
constexpr int kFrames = 128, kTracks = 64, kLanesPerInsert = 3, kLaneCount = kTracks * kLanesPerInsert;
constexpr double kPeriodNs = 1e9 * kFrames / 44100;
constexpr uintptr_t kMixerCaller = 0x3004;  // the stock mixer's own enable read: no Knob FX site

struct effect {
  alignas(8) unsigned char bytes[L::effect_listeners + 64];
  float param[16];
  float gain = 0.9f;
};
struct lane {
  int insert, index;
  float from, to;
};

// A Vintage Emulator's processing object: its state word where the stock keeps it.
struct vintage {
  alignas(8) unsigned char bytes[L::vint_state + 8];
  float mix = 0.92f;  // its parameter 1 as the stock leaves it: fully wet
};
constexpr int kVintageEvery = 4;

effect effects[kTracks];
vintage vintages[kTracks / kVintageEvery];
unsigned char chains[kTracks][64];  // the insert chains, as addresses the enable read is asked of
float buffers[kTracks][2][kFrames];
float* channel_ptrs[kTracks][2];
stock_audio_block blocks[kTracks];
lane lanes[kLaneCount];
long position;
knobfx_stock kstock;
killeq_stock kill_stock;
vemix_stock ve_stock;

int stock_enabled(uintptr_t, int) { return 1; }
void stock_set_param(effect& fx, int index, float value) { fx.param[index] = value; }

// One stock effect process: the gain over the program's two channels.
void process(effect& fx, float (*channels)[kFrames]) {
  for (int c = 0; c < 2; c++)
    for (int i = 0; i < kFrames; i++) channels[c][i] *= fx.gain;
}

int track_of_effect(uintptr_t fx) { return int((fx - uintptr_t(effects)) / sizeof(effect)); }
int track_of_vintage(uintptr_t proc) { return int((proc - uintptr_t(vintages)) / sizeof(vintage)) * kVintageEvery; }

// The stock's processes as the wraps call them: an insert's, which runs a Vintage Emulator's
// through its own wrap as the stock's insert runs its processor.
void vintage_stock(uintptr_t proc, uintptr_t, long) {
  int t = track_of_vintage(proc);
  process(effects[t], buffers[t]);
}
void insert_stock(uintptr_t fx, uintptr_t block, int) {
  int t = track_of_effect(fx);
  if (t % kVintageEvery == 0)
    vemix_process(uintptr_t(&vintages[t / kVintageEvery]), block, 0);
  else
    process(effects[t], buffers[t]);
}
float vintage_get(uintptr_t proc, int) { return reinterpret_cast<const vintage*>(proc)->mix; }

void use_wraps() {
  kill_stock.process = insert_stock;
  kill_stock.fresh = knobfx_fresh;
  kill_stock.capture = eq_vis_capture_planar;
  kill_stock.peq_class = 0x5000;  // no parametric EQ among these inserts: none is marked
  kill_stock.peq_identity = L::peq_identity;
  kill_stock.fx_proc = L::effect_dsp;
  kill_stock.fx_state = L::effect_proc_state;
  kill_stock.proc_identity = L::peq_identity_at;
  kill_stock.block_channels = offsetof(stock_audio_block, channels);
  kill_stock.block_flags = offsetof(stock_audio_block, flags);
  kill_stock.block_buffers = offsetof(stock_audio_block, buffers);
  killeq_use(&kill_stock);
  ve_stock.get = vintage_get;
  ve_stock.process = vintage_stock;
  ve_stock.proc_state = L::vint_state;
  ve_stock.block_channels = offsetof(stock_audio_block, channels);
  ve_stock.block_frames = offsetof(stock_audio_block, frames);
  ve_stock.block_flags = offsetof(stock_audio_block, flags);
  ve_stock.block_buffers = offsetof(stock_audio_block, buffers);
  vemix_use(&ve_stock);
}

// The library's pieces a period passes through: a mask of these, the rest pass-through.
enum : int { kSubmix = 1, kInserts = 2, kLanes = 4, kAll = 7 };

template <int kHooks>
void period(int) {
  submix_period(kHooks & kSubmix);
  for (int t = 0; t < kTracks; t++) {
    uintptr_t chain = uintptr_t(chains[t]), fx = uintptr_t(&effects[t]);
    int on = kHooks & kInserts ? knobfx_on_geten(kMixerCaller, chain, 0) : stock_enabled(chain, 0);
    if (!on) continue;
    if (kHooks & kInserts)
      killeq_process(fx, uintptr_t(&blocks[t]), kFrames);
    else
      process(effects[t], buffers[t]);
  }
  float phase = float(position++ % 384) / 384.0f;
  for (lane& l : lanes) {
    float value = l.from + (l.to - l.from) * phase;
    if (kHooks & kLanes && autoseq_enabled()) autoseq_effect_param(uintptr_t(&effects[l.insert]), l.index, value);
    stock_set_param(effects[l.insert], l.index, value);
  }
}

double best_of(int reps, void (*f)(int)) {
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < reps; i++) f(i);
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / reps;
}

void setup() {
  submix_period_setup(kTracks);
  kstock.insert_enabled = stock_enabled;
  kstock.hooks_on = 1;
  knobfx_use_stock(kstock);
  autoseq_enable();
  use_wraps();
  for (int t = 0; t < kTracks; t++) {
    channel_ptrs[t][0] = buffers[t][0], channel_ptrs[t][1] = buffers[t][1];
    blocks[t] = {2, kFrames, 0, channel_ptrs[t]};
    uintptr_t proc = t % kVintageEvery == 0 ? uintptr_t(&vintages[t / kVintageEvery]) : 0;
    memcpy(effects[t].bytes + L::effect_dsp, &proc, sizeof proc);
    if (proc) {
      int32_t running = 2;
      memcpy(vintages[t / kVintageEvery].bytes + L::vint_state, &running, sizeof running);
    }
    // the filter frequency of every insert is a noted rest value, so each of its writes walks
    // the registry
    autoseq_put(uintptr_t(&chains[t][8]), 0x6000 + kAutoseqFilterFreq, 1, uintptr_t(&effects[t]), 0, 0.5f);
    for (int k = 0; k < kLanesPerInsert; k++)
      lanes[t * kLanesPerInsert + k] = {t, k == 0 ? kAutoseqFilterFreq : k, 0.1f * float(k), 0.9f};
    for (int c = 0; c < 2; c++)
      for (int i = 0; i < kFrames; i++) buffers[t][c][i] = 0.1f * sinf(float(i + t));
  }
  period<kAll>(0);
}

}  // namespace

int main() {
  if (!LOAD_BENCH_COUNTERS) printf("built with a sanitizer: the allocation, lock and system-call check is off\n");
  watching = LOAD_BENCH_COUNTERS;  // the counters see what they are for
  pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
  pthread_mutex_lock(&m);
  pthread_mutex_unlock(&m);
  free(malloc(16));
  if (write(-1, "", 0) >= 0) return 2;
  watching = false;
  if (LOAD_BENCH_COUNTERS && faults != 4) return printf("the counters saw %ld of 4 -- no verdict\n", faults), 2;
  faults = 0;
  setup();
  // the forms take turns round by round, so a busy spell of the machine meets each alike
  void (*const forms[5])(int) = {period<0>, period<kAll>, period<kSubmix>, period<kInserts>, period<kLanes>};
  double best[5] = {1e30, 1e30, 1e30, 1e30, 1e30};
  for (int round = 0; round < 21; round++)
    for (int f = 0; f < 5; f++) best[f] = std::min(best[f], best_of(5000, forms[f]));
  double plain = best[0], hooked = best[1], submix = best[2], inserts = best[3], lanes_only = best[4];
  long reads_before = safe_reads;
  watching = true;
  for (int i = 0; i < 1000; i++) period<kAll>(i);
  watching = false;
  long reads = safe_reads - reads_before;
  double added = hooked - plain;
  printf("a period of %d tracks, %d inserts, %d lanes: %.0f ns with pass-through hooks (%.2f %% of the period), "
         "%.0f ns through the library's\n",
         kTracks, kTracks, kLaneCount, plain, 100 * plain / kPeriodNs, hooked);
  printf("the library's share: %.0f ns = %.3f %% of the period, %.3f x the stock work (goal: below 2 %%)\n", added,
         100 * added / kPeriodNs, hooked / plain);
  printf("of it: the submix hooks %.3f %%, the inserts' Knob FX reads, process wraps and holds %.3f %%, "
         "the lanes' rest-value notes %.3f %%\n",
         100 * (submix - plain) / kPeriodNs, 100 * (inserts - plain) / kPeriodNs, 100 * (lanes_only - plain) / kPeriodNs);
  bool met = bench_goal("load: the library's share of a period", 100 * added / kPeriodNs, "%", 2, true);
  if (!LOAD_BENCH_COUNTERS) return met ? 0 : 1;
  printf("in 1000 hooked periods: %ld allocations, locks or system calls, %ld safe reads (goal: none)\n", faults,
         reads);
  met = bench_goal("load: allocations, locks, system calls and safe reads in 1000 periods", double(faults + reads), "",
                   0, false) && met;
  return met ? 0 : 1;
}
