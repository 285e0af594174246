// Looper take playback in the library: the three wraps on the stock Looper, its neighbours and
// the 20 ms worker.
#include <unistd.h>

#include "audio/looper.h"
#include "audio/monitor.h"
#include "audio/tuner/tuner_tap.h"
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/context.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/settings.h"
#include "core/teardown.h"
#include "core/thread.h"
#include "ui/sleep.h"

namespace {

int64_t (*tick_to_frame_entry)(int64_t tick);

int64_t tick_to_frame(int64_t tick) { return tick_to_frame_entry(tick); }
int64_t playhead() { return context_playhead(nullptr); }

// looper_init gives looper_use the address of this table and fills in render, push and pulse
// afterwards. Static storage keeps that address valid for the detached worker, which has no set
// end.
looper_env library = {
    .render = nullptr,
    .push = nullptr,
    .pulse = nullptr,
    .tick_to_frame = tick_to_frame,
    // To Seq's, when it is installed (before the looper)
    .tseq_take = nullptr,
    .tseq_loop_now = nullptr,
    .tseq_probe_t = nullptr,
    .tseq_rec = nullptr,
    .tseq_label_shown = nullptr,
    .tseq_pad_gain = nullptr,
    .tseq_pad_instr = nullptr,
    .toseq_on = settings_toseq,
    .looper_on = settings_overdub,
    .playhead = playhead,
    .playback_buffer = tuner_main_playback_buffer,
    .xruns = monitor_xruns,
    .now_ms = now_ms,
};

// teardown_enter returning 0 ends the thread. The lock is given back before the sleep, so a
// teardown waits for one cycle at most and not for the 20 ms pause.
void* worker(void*) {
  while (teardown_enter()) {
    looper_cycle();
    teardown_leave();
    usleep(20000);
  }
  return nullptr;
}

template <typename F>
void wrap(F*& entry, uintptr_t base, stock_sym sym, F* handler, const char* name) {
  // The release store makes whatever stock_wrap prepared visible to a thread that loads the entry
  // with acquire.
  __atomic_store_n(&entry, stock_wrap(base, sym, handler, name), __ATOMIC_RELEASE);
}

}  // namespace

void looper_use_tseq(const looper_tseq& t) {
  library.tseq_take = t.take;
  library.tseq_loop_now = t.loop_now;
  library.tseq_probe_t = t.probe_t;
  library.tseq_rec = t.rec;
  library.tseq_label_shown = t.label_shown;
  library.tseq_pad_gain = t.pad_gain;
  library.tseq_pad_instr = t.pad_instr;
}

void looper_init(uintptr_t base, int verbose) {
  static bool once;
  // A second call would wrap the stock functions again, with our own handlers in the chain twice.
  if (once) return;
  once = true;
  // Needed before looper_use: the table's tick_to_frame calls through this pointer without a null
  // test.
  tick_to_frame_entry = stock_fn<int64_t(int64_t)>(base, SYM_stock_seq_tick_to_frame);
  looper_use(&library, verbose);
  sleep_use_looper(looper_active);
  wrap(library.push, base, SYM_stock_looper_push, looper_push, "looper_push");
  wrap(library.pulse, base, SYM_stock_looper_pulse, looper_pulse, "looper_pulse");
  if (!library.push || !library.pulse) {
    bkn_log("looper: OFF (a hook is missing)\n");
    return;
  }
  if (thread_start_detached(worker, nullptr, 256 * 1024) != 0) {
    bkn_log("looper: OFF (no thread)\n");
    return;
  }
  // The block hook goes in last, so looper_ar starts only once push, pulse and the worker are
  // there. The early returns above leave render null.
  wrap(library.render, base, SYM_stock_looper_render, looper_ar, "looper_ar");
  bkn_log("looper: %s\n", library.render ? "on" : "OFF (block hook missing)");
}
