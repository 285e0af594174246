// The effect-add prompts on this build: the KNOB FX wrap, the stock calls and the watch thread.
#include <sys/syscall.h>
#include <unistd.h>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/sidecar.h"
#include "core/teardown.h"
#include "core/thread.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/padmix/padmix.h"
#include "mixer/perfadd.h"
#include "ui/dialog.h"

namespace {

// Binds the prompts to this build: perfadd_init fills the call table from stock symbols and other
// modules, wraps the KNOB FX handler and starts the thread that polls the screens. The thread
// starts even if the wrap fails, so the questions for the other effects still come.
constexpr uint32_t kCompressorMode = 8356, kPadFxMode = 8358, kFlexBeatTop = 12532, kNoTop = 12416;
constexpr unsigned kWatchMs = 50;
constexpr size_t kStack = 256 * 1024;

perfadd_stock s;

void on_button(uintptr_t button, int pressed) { perfadd_on_button(button, pressed); }

// The row's stock screen, as the PAD FX mode manager shows it.
int screen_shown(int row) {
  uintptr_t mm = padmix_mode_manager();
  if (!mm) return 0;
  uint32_t base = padmix_mode_base(mm), top = padmix_mode_top(mm);
  // Rows 1 and 3 also need kNoTop, since Flex Beat may lie over their base: base 8358 with top
  // 12532 is row 2, not row 1.
  if (row == 1) return base == kPadFxMode && top == kNoTop;
  if (row == 2) return top == kFlexBeatTop;
  return row == 3 && base == kCompressorMode && top == kNoTop;
}
int question() { return context_question_active ? context_question_active() : 0; }
long tid() { return long(syscall(SYS_gettid)); }

void* watch(void*) {
  for (;;) {
    usleep(kWatchMs * 1000);
    // The sleep stays outside the enter and leave pair, which covers just the watch cycle; a
    // refused entry ends the thread.
    if (!teardown_enter()) return nullptr;
    perfadd_watch();
    teardown_leave();
  }
}

}  // namespace

void perfadd_init(uintptr_t base) {
  static bool done;
  if (done) return;
  // A second run would wrap the handler again and start another watch thread.
  done = true;
  s.button = stock_fn<void(uintptr_t, int)>(base, SYM_stock_knobfx_button);
  s.open_subscreen = stock_fn<void(uintptr_t, int)>(base, SYM_stock_open_subscreen);
  s.post = padmix_post_fn;  // the stock UI queue, as the Pad Mix reaches it
  s.button_modes = stock_layout::kfxbutton_modes;
  s.button_shifted = stock_layout::kfxbutton_shifted;
  s.button_state = stock_layout::kfxbutton_state;
  s.knobfx_slot = knobfx_slot;
  s.master = knobfx_master;
  s.dialog_open = dialog_open;
  s.question = question;
  s.ask = dialog_ask;
  s.screen_shown = screen_shown;
  s.side_row = sidecar_row;
  s.add = knobfx_add;
  s.free_row = knobfx_free_row;
  s.show_master = padmix_show_master;
  s.thread_id = tid;
  perfadd_use(&s);
  auto* t = stock_has(SYM_stock_knobfx_button) ? stock_wrap(base, SYM_stock_knobfx_button, on_button, "perfadd_kbtn")
                                                : nullptr;
  // perfadd_use copies the table, so the trampoline takes effect only through a second call.
  if (t) s.button = t, perfadd_use(&s);
  else bkn_log("perfadd: KNOB FX wrap failed -- stock KNOB FX (no Add question)\n");
  thread_start_detached(watch, nullptr, kStack);
}
