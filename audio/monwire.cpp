// The monitor in the library: its neighbours, the real machine, and the thread.
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include "audio/looper.h"
#include "audio/monitor.h"
#include "audio/pcm.h"
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/context.h"
#include "core/flip.h"
#include "core/setscreen/fpick.h"
#include "core/padroute.h"
#include "core/settings.h"
#include "core/thread.h"
#include "ui/overlay.h"
#include "ui/text.h"

namespace {

int loads() { return int(padroute_loads()); }

// Returns the bytes read without adding a terminator, so callers pass one byte less than their
// buffer and write the zero themselves. The "e" flag keeps the descriptor out of programs the
// process starts.
long read_proc(const char* path, char* buffer, size_t size) {
  FILE* f = fopen(path, "re");
  if (!f) return -1;
  size_t n = fread(buffer, 1, size, f);
  fclose(f);
  return long(n);
}

uint64_t monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000 + uint64_t(ts.tv_nsec);
}

constexpr monitor_env kLibrary = {
    .settings_monitor = settings_monitor,
    .flip_poll = flip_poll,
    .sample_record_active = context_sample_record_active,
    .looper_active = looper_active,
    .padroute_loads = loads,
    .sd_mount = fpick_sd_mount,
    .overlay_update = overlay_update,
    .read_proc = read_proc,
    .now_ns = monotonic_ns,
    .ram_warn_80 = 0,  // this build's rule is set when the thread starts
};

void* monitor_thread(void*) {
  // Static because the state carries the bar's pixels, 320 x 13 x 4 = 16640 bytes, which would
  // otherwise sit on the thread's 256 KB stack.
  static monitor_state state;
  static monitor_env env = kLibrary;
  env.ram_warn_80 = this_build.traits.ram_warn_80;
  // Takes the first CPU sample before the first sleep, so the first cycle already has a second to
  // compare.
  monitor_start_state(&state, &env);
  for (;;) {
    sleep(1);
    monitor_cycle(&state, &env);
  }
  return nullptr;
}

}  // namespace

void monitor_init(uintptr_t base) {
  pcm_stat_slot* slots = pcm_stat_slots();
  // The slots start as zero, and a zero minimum would hide every real queue length. This has to
  // happen before metering can start.
  for (int i = 0; i < kPcmStatSlots; i++) slots[i].min_queue.store(kNoQueue);
  // Without a font the thread is not started either, so the log reports are missing along with the
  // bar.
  int font = text_init(base);
  if (font != 0) {
    bkn_log("monitor: font init failed (%d), no bar\n", font);
    return;
  }
  if (thread_start_detached(monitor_thread, nullptr, 256 * 1024) == 0)
    bkn_log("monitor: init (flag %s)\n", "/tmp/brakmod.mon");
}
