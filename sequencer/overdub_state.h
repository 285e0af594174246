// What the overdub module reads outside itself, its hooks and its thread's step, for the
// installer and the tests.
#pragma once
#include <cstdint>

#include "core/peek.h"

constexpr int kOverdubPathMax = 4096;  // paths of up to 4,095 bytes

struct overdub_stock {
  int (*toseq)();
  int (*overdub)();
  void (*set_overdub)(int on);
  // To Seq
  int (*take)(void** looper, long* ticks, double* bpm);
  int (*base_pad)();
  long (*probe_t)(long* loop_start, long* length, int* armed);
  void (*rebase_t)(long tick);
  int (*label_shown)();
  // the looper
  int (*take_shift)(void* looper, long* s, long* d, long* r);
  long (*rebase)(void* looper, long tick_a, long tick_b);
  int (*question)();
  uintptr_t (*pad_instr)(uintptr_t* program);  // the take pad's instrument
  uintptr_t (*knobfx)();
  stock_post_fn post;                      // null: not taken
  void (*responder_enable)(uintptr_t object, int value);  // null: not taken
  int (*overlay_update)(int id, const uint32_t* pixels, int show);
  int64_t (*now_ms)();
};
// Hands the module its neighbours and marks it installed.
void overdub_use(const overdub_stock* stock);

// The hooks: the recorder stops, the stock loads the take file, the take's region is made
// (x2 the region's end frame).
int overdub_h_stop(uintptr_t recorder, uintptr_t record);
int overdub_h_fold(uintptr_t loader, uintptr_t file);
void overdub_h_trim(uint64_t* regs);
// One 30 ms step of the module thread.
void overdub_cycle();
// The K2 closure's body (stock UI thread).
void overdub_k2_run();

struct overdub_job {
  uintptr_t record;
  int64_t L, n, s;
  int fold;
  char base[kOverdubPathMax];
  int64_t trim;
};
const overdub_job& overdub_job_now();
void overdub_reset_for_tests();
