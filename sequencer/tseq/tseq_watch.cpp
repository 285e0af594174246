// To Seq's watch thread: takes the free start tick within a millisecond of the recording
// beginning, follows the recorder, ends the old take's silence, writes the other threads'
// reports, keeps the label and the layer table fresh.
#include <unistd.h>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "core/teardown.h"
#include "sequencer/tseq/tseq.h"
#include "sequencer/tseq/tseq_state.h"

namespace {

namespace L = stock_layout;
constexpr useconds_t kArmedSleepUs = 1000, kIdleSleepUs = 30000;
constexpr int64_t kSilentIdleNs = 500LL * 1000000;

// A missing transport and a failed read both give 0, so a caller cannot tell them from a position
// at tick 0.
int64_t tick_of(uintptr_t looper) {
  uintptr_t transport = tseq_transport(looper);
  int64_t v = 0;
  return transport && peek_bytes(&v, transport + L::transport_position, sizeof v) == 0 ? v : 0;
}

// Does nothing unless the take is armed, seq_flag is clear and there is a looper. The start tick T
// is negative until the first cycle that sees state 3.
void free_start(tseq_take_state& t, uintptr_t looper, int state) {
  if (!t.armed.load() || t.seq_flag.load() || !looper) return;
  int64_t now = tick_of(looper);
  if (state == 3 && t.t.load() < 0) {
    t.t.store(now);
    bkn_log("tseq: free start at signal T=%ld\n", long(now));
  } else if (state == 3 && t.recheck.exchange(0)) {
    int64_t tap = t.t.load();
    if (now < tap) {
      t.t.store(now);
      bkn_log("tseq: free start after the loop wrap T=%ld (tap %ld)\n", long(now), long(tap));
    }
  } else if (state == 1 && t.recheck.exchange(0)) {
    // Back to unset, so the next state 3 takes a new tick.
    t.t.store(-1);
  }
}

void reports(tseq_take_state& t, const tseq_stock& st, int state) {
  // The audio tick packs the pad into the upper 32 bits and the voice count plus one into the
  // lower. Pad 0 with no ringing voices is thus the word 1, not the 0 that means no report.
  if (uint64_t c = t.choked.exchange(0))
    bkn_log("tseq: silent pad %d on, %d ringing voice(s) choked\n", int32_t(c >> 32), int(uint32_t(c)) - 1);
  if (t.started.exchange(0))
    bkn_log("tseq: started the sequence (COUNT-IN mode %d, counting=%d) and start-after(%ld ticks) state=%d\n",
            t.started_mode.load(), t.started_counting.load(), long(t.started_n.load()), state);
  if (t.relocate.exchange(0) && st.relocate) st.relocate();
  tseq_trig_report();
}

}  // namespace

void tseq_watch_cycle() {
  const tseq_stock& st = tseq_calls();
  tseq_take_state& t = tseq_state();
  uintptr_t looper = t.take.load();
  int state = looper ? tseq_rec_state(looper) : -2;
  free_start(t, looper, state);
  // Comes after free_start, so the line logged for a change to state 3 follows the one for its
  // start tick. A state of -2 stands for no looper.
  int was = t.rec_state.exchange(state);
  if (was != state) {
    uintptr_t recorder = looper ? peek_ptr(looper + L::looper_recorder) : 0;
    int32_t align_a = 0;
    int64_t align_b = 0;
    if (recorder) {
      peek_bytes(&align_a, recorder + L::recorder_align_a, sizeof align_a);
      peek_bytes(&align_b, recorder + L::recorder_align_b, sizeof align_b);
    }
    bkn_log("tseq: recorder state %d -> %d (armed=%d now=%ld t=%ldms ar+0x848=%d ar+0x840=%ld)\n", was, state,
            t.armed.load(), long(looper ? tick_of(looper) : 0), long(st.now_ms ? st.now_ms() : 0), int(align_a),
            long(align_b));
    // Falling back to 0 from 1 or 2 disarms the take; falling back from 3 does not.
    if (t.armed.load() && state == 0 && (was == 1 || was == 2) && !t.finished.load()) {
      t.armed.store(0);
      bkn_log("tseq: cancelled before the recording started -- disarmed\n");
    }
  }
  int64_t now_ns = st.now_ns ? st.now_ns() : 0;
  // Once disarmed, the silence ends on the next cycle. While armed it takes state 0 and more than
  // 500 ms since silent_ns.
  if (t.silent_program.load() &&
      (!t.armed.load() || (state == 0 && now_ns - t.silent_ns.load() > kSilentIdleNs))) {
    t.silent_program.store(0);
    bkn_log("tseq: silent pad off (armed=%d state=%d)\n", t.armed.load(), state);
    t.silent_pad.store(-1);
  }
  reports(t, st, state);
  tseq_label_update();
  tseq_layer_watch(st.now_ms ? st.now_ms() : 0);
}

void* tseq_watch_thread(void*) {
  while (teardown_enter()) {
    tseq_watch_cycle();
    teardown_leave();
    // Sleeps outside the enter and leave pair, so a teardown does not find the thread inside it
    // for up to 30 ms.
    usleep(tseq_state().armed.load() ? kArmedSleepUs : kIdleSleepUs);
  }
  return nullptr;
}
