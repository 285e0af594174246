// The overdub installer: the region end call site, the take file load and the recorder stop, in
// that order (the module stays off when one fails), then B3, the label and the module thread.
#include <unistd.h>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/settings.h"
#include "core/teardown.h"
#include "core/thread.h"
#include "core/uipost.h"
#include "audio/looper.h"
#include "sequencer/overdub.h"
#include "sequencer/overdub_state.h"
#include "sequencer/tseq/tseq.h"
#include "ui/overlay.h"

namespace {

constexpr size_t kThreadStack = 256 * 1024;
constexpr useconds_t kCycleUs = 30000;

// The module gets the address of this table, so it has to outlive overdub_init. Static storage
// also leaves a slot nobody fills, such as responder_enable, null.
overdub_stock stock;

template <typename F>
const void* h(F* f) {
  return reinterpret_cast<const void*>(f);
}

int question() { return context_question_active ? context_question_active() : 0; }

// The sleep sits outside the enter and leave pair, so a teardown never has to wait out the 30 ms
// pause. The thread ends at the first refused enter.
void* overdub_thread(void*) {
  while (teardown_enter()) {
    overdub_cycle();
    teardown_leave();
    usleep(kCycleUs);
  }
  return nullptr;
}

}  // namespace

// The flag is set before anything is patched, so a second call does nothing even when the first
// one failed halfway.
void overdub_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  if (!stock_has_call(CALL_overdub_trim) || !stock_has(SYM_stock_make_slice) ||
      install_call_regs(base + this_build.call[CALL_overdub_trim].site, stock_addr(base, SYM_stock_make_slice),
                        overdub_h_trim, "overdub_trim") != 0)
    return;
  if (!stock_has(SYM_stock_take_load) ||
      install_capture(stock_addr(base, SYM_stock_take_load), h(overdub_h_fold), "overdub_fold") != 0)
    return;
  if (!stock_has(SYM_stock_rec_stop) ||
      install_capture(stock_addr(base, SYM_stock_rec_stop), h(overdub_h_stop), "overdub_stop") != 0)
    return;
  // Reached only with all three hooks in. An earlier return skips overdub_use, and the module is
  // then never marked installed.
  stock.toseq = settings_toseq;
  stock.overdub = settings_overdub;
  stock.set_overdub = settings_set_overdub;
  stock.take = tseq_take;
  stock.base_pad = tseq_base_pad;
  stock.probe_t = tseq_probe_t;
  stock.rebase_t = tseq_rebase_t;
  stock.label_shown = tseq_label_shown;
  stock.take_shift = looper_take_shift;
  stock.rebase = looper_rebase;
  stock.question = question;
  stock.pad_instr = tseq_pad_instr;
  stock.knobfx = context_knobfx_object;
  stock.post = uipost_fn();
  // Optional, unlike the three hooks: without the symbol the slot stays null and the installation
  // goes on.
  if (stock_has(SYM_stock_responder_enable))
    stock.responder_enable = stock_fn<void(uintptr_t, int)>(base, SYM_stock_responder_enable);
  stock.overlay_update = overlay_update;
  stock.now_ms = now_ms64;
  // The table has to be complete by now, because the painter, the B3 handler and the thread start
  // after this call.
  overdub_use(&stock);
  overlay_set_painter(REGION_overdub_b3, overdub_paint);
  dispatch_join(rest_row::overdub_note, [](const note_event& e) { return overdub_note(e.n, e.v); });
  // A thread that fails to start is only logged; the hooks, label and B3 handler stay in place.
  if (thread_start_detached(overdub_thread, nullptr, kThreadStack) != 0) bkn_log("overdub: no module thread\n");
  bkn_log("overdub: init (Overdub %s)\n", settings_overdub() ? "on" : "off");
}
