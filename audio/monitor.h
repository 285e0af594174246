// The status bar and performance monitor: once a second the audio counters become the CPU,
// audio-load and RAM bar in overlay region 0, xrun and spike reports and the developer's
// level line. Its installer runs early in the start-up order because it also sets up text
// for every module that draws.
#pragma once
#include <sys/types.h>

#include "core/common.h"

// Starts the text renderer and the monitor thread (the library only: monwire.cpp).
void monitor_init(uintptr_t base);
BKN_EXPORT int monitor_shown();
// The xrun total of every stream; *ms gets the latest xrun's CLOCK_MONOTONIC time in ms (0 before one).
BKN_EXPORT unsigned long long monitor_xruns(uint64_t* ms);

// ---- one cycle of the thread, over what it reads, for the thread and the tests ----

constexpr int kBarWidth = 320, kBarHeight = 13;

// What the monitor calls and reads: the library's neighbours and the machine, or a test's.
struct monitor_env {
  int (*settings_monitor)();
  int (*flip_poll)();
  int (*sample_record_active)();
  int (*looper_active)();
  int (*padroute_loads)();
  int (*sd_mount)(char* buffer, size_t size);
  int (*overlay_update)(int id, const uint32_t* pixels, int show);
  long (*read_proc)(const char* path, char* buffer, size_t size);  // /proc/stat, /proc/meminfo ...
  uint64_t (*now_ns)();                                           // CLOCK_MONOTONIC
  int ram_warn_80;  // the stock build's rule: Warn Only also warns while 80 % of RAM is used
};

struct monitor_cpu_sample {
  int count;                        // lines read, the aggregate first
  uint64_t busy[9], total[9];
};

struct monitor_state {
  uint32_t bar[kBarWidth * kBarHeight];
  monitor_cpu_sample cpu;
  uint64_t cycle;
  int hot_run;
  uint64_t warn_until;         // cycle
  uint64_t xrun_shown_until;   // ns
  unsigned long long reported_xruns;
  bool loads_seen;
  int last_mode;
  int flip_status;
  bool timing_on;
  uint64_t counter_hz;
};

void monitor_start_state(monitor_state* s, const monitor_env* env);
void monitor_cycle(monitor_state* s, const monitor_env* env);
// Tests: the bar hidden again.
void monitor_reset_for_tests();
