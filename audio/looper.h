// Looper take playback: while To Seq records the stock Looper, its take's first pass is kept in
// a ring of our own and played back from the second pass on, sample-aligned with the sequence,
// into an output ring that input monitoring mixes into the outputs; at the hand-off pulse the
// stock voices playing the same take are faded so only one copy is heard.
#pragma once
#include "audio/stock_audio.h"
#include "core/common.h"

constexpr uint32_t kLooperOutFrames = 8192;    // the output ring, stereo f32
constexpr long kLooperMaxTake = 5292000;       // 120 s at 44.1 kHz
constexpr long kLooperMinRing = 26146;         // frames

void looper_init(uintptr_t base, int verbose);  // the library only (looper_a64.cpp)
// To Seq's view of its take, handed over by its installer before the looper starts (library).
struct looper_tseq {
  int (*take)(void** looper, long* ticks, double* bpm);
  int (*loop_now)(void** looper, long* ticks, double* bpm);
  long (*probe_t)(long* loop_start, long* length, int* armed);
  void* (*rec)();
  int (*label_shown)();
  float (*pad_gain)();
  uintptr_t (*pad_instr)(uintptr_t* program);
};
void looper_use_tseq(const looper_tseq& calls);

// The audio thread: consumes the Looper blocks caught since the last call (main-role writes).
BKN_EXPORT void looper_render(uint32_t pcm_flags);
BKN_EXPORT const float* looper_ring();
BKN_EXPORT uint32_t looper_written();
BKN_EXPORT int looper_active();
BKN_EXPORT float looper_gain();
BKN_EXPORT void looper_dbg_out(const void* buffer, int format, int stride, long frames);

// To Seq's side.
BKN_EXPORT int looper_take_gen();
BKN_EXPORT int looper_note_added(int generation);
// 1 when a ready ring fits the take after the call, else 0.
BKN_EXPORT int looper_ring_prepare(void* looper, long ticks, double bpm);
BKN_EXPORT int looper_take_shift(void* looper, long* s, long* d, long* r);
BKN_EXPORT long looper_rebase(void* looper, long tick_a, long tick_b);

// ---- what the wraps, the worker and the tests run ----

// The Looper's pushed block: the stock block of its input, and the frames pushed.
using looper_render_fn = long (*)(void* looper, void* block, int64_t position, long frames);
using looper_push_fn = long (*)(void* looper, const stock_audio_block* block, int64_t start, int64_t count);
using looper_pulse_fn = long (*)(void* looper, int64_t tick, int64_t position);

// Everything the module reads outside itself: the stock (call-stock entries of the three wraps,
// null while not installed; the tick converter) and its neighbours (To Seq may be absent).
struct looper_env {
  looper_render_fn render;
  looper_push_fn push;
  looper_pulse_fn pulse;
  int64_t (*tick_to_frame)(int64_t tick);
  int (*tseq_take)(void** looper, long* ticks, double* bpm);
  int (*tseq_loop_now)(void** looper, long* ticks, double* bpm);
  long (*tseq_probe_t)(long* loop_start, long* length, int* armed);
  void* (*tseq_rec)();
  int (*tseq_label_shown)();
  float (*tseq_pad_gain)();
  uintptr_t (*tseq_pad_instr)(uintptr_t* program);
  int (*toseq_on)();
  int (*looper_on)();  // the "Looper" setting
  int64_t (*playhead)();
  uint32_t (*playback_buffer)();
  unsigned long long (*xruns)(uint64_t* ms);
  uint32_t (*now_ms)();
};
void looper_use(const looper_env* env, int verbose);

// The three wrap handlers.
long looper_ar(void* looper, void* block, int64_t position, long frames);
long looper_push(void* looper, const stock_audio_block* block, int64_t start, int64_t count);
long looper_pulse(void* looper, int64_t tick, int64_t position);

// One 20 ms cycle of the worker (with the teardown lock held).
void looper_cycle();

// The take length in frames, or -1 outside 1 to kLooperMaxTake (also for a bad rate or tempo).
long looper_take_length(long ticks, double bpm, float rate);

// Tests.
struct looper_view {
  int ring_state;
  long ring_frames;
  int mode, reason, generation;
  long handoff_frame;
  float fade;
  unsigned long qdrop, extra_push, fadeouts;
};
looper_view looper_view_now();
float* looper_take_frames();
void looper_reset_for_tests();
