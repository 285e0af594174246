// Erase-all automation's install: the stock filter and per-pad test, the hook on the dialog's
// call of the stock erase, the B2 row, the two painters and the dialog thread.
#include <unistd.h>

#include "core/a64.h"
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/gate.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/regions.h"
#include "core/settings.h"
#include "core/teardown.h"
#include "core/thread.h"
#include "sequencer/eraseall.h"
#include "ui/dialog.h"
#include "ui/overlay.h"

namespace {

constexpr useconds_t kCycleUs = 30 * 1000;

bool own_prologue(uintptr_t base, stock_sym s) {
  if (!stock_has(s)) return false;
  uint32_t first = peek_u32(stock_addr(base, s), 0);
  return first == A64_PACIASP || first == A64_BTI_C;
}

int show(int region, int on) { return overlay_update(region, nullptr, on); }

int notice(const char* title, const char* text) { return dialog_notice(kNoticeLit, title, text); }

// x0 the command host, x1 the clip, x2 the filter closure, x3 the undo name.
void before_erase(uint64_t* regs) { eraseall_before_erase(uintptr_t(regs[1]), uintptr_t(regs[2])); }

void* dialog_thread(void*) {
  for (;;) {
    if (teardown_enter()) {
      eraseall_cycle();
      teardown_leave();
    }
    usleep(kCycleUs);
  }
  return nullptr;
}

}  // namespace

void eraseall_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  eraseall_stock s{};
  s.eraser = context_eraser_object;
  s.setting_start = settings_erase_all_start;
  s.setting_last = settings_set_erase_all_last;
  s.show = show;
  s.notice = notice;
  s.now_ms = now_ms64;
  if (own_prologue(base, SYM_stock_erase_filter_match)) {
    stock_bind(s.filter_match, base, SYM_stock_erase_filter_match);
    // the closure the dialog builds calls the filter through the stock's invoker
    if (stock_has(SYM_stock_erase_filter_invoke)) s.stock_filter_fn = stock_addr(base, SYM_stock_erase_filter_invoke);
  }
  if (own_prologue(base, SYM_stock_param_per_pad)) stock_bind(s.param_per_pad, base, SYM_stock_param_per_pad);
  s.id_alone = this_build.traits.erase_id_alone;
  s.note_258_no_pad = this_build.traits.note_258_no_pad;
  s.debug = debug_on();
  if (!stock_has_call(CALL_eraseall) ||
      install_call_regs(base + this_build.call[CALL_eraseall].site, stock_addr(base, SYM_stock_erase_events),
                        before_erase, "eraseall") != 0) {
    bkn_log("eraseall: no erase hook -- the dialog erases its own selection\n");
    return;
  }
  eraseall_use(s);
  overlay_set_painter(REGION_eraseall_b2, eraseall_b2_paint);
  overlay_set_painter(REGION_eraseall_msg, eraseall_msg_paint);
  dispatch_join(rest_row::eraseall_note, [](const note_event& e) { return eraseall_note(e.n, e.v > 0); });
  if (thread_start_detached(dialog_thread, nullptr, 128 * 1024) != 0) bkn_log("eraseall: no dialog thread\n");
  bkn_log("eraseall: init\n");
}
