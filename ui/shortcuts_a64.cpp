// The shortcuts in the library: their neighbours, the stock pad handler that Count-In replays
// into, and the redirect of the stock's count-in question.
#include "core/builds/build.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/settings.h"
#include "core/setscreen/setscreen.h"
#include "core/uipost.h"
#include "ui/midilearn/midilearn.h"
#include "ui/shortcuts.h"

namespace {

using countin_fn = int (*)(uint64_t, uint64_t, uint64_t, uint64_t);
countin_fn stock_countin;
stock_post_fn post_fn;

void post(void (*invoker)(void*)) { ui_post(post_fn, invoker); }

// The redirected call: the stock still asks its own settings, the library's answer counts.
int countin_start(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  return shortcuts_countin(stock_countin(a, b, c, d));
}

int copy_page_active() { return shortcuts_up().copyx_active.call_or(0); }
int step_view(int view) { return shortcuts_up().stepscr_view.call_or(view, view); }

}  // namespace

shortcuts_upper& shortcuts_up() {
  static shortcuts_upper up;
  return up;
}

void shortcuts_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  post_fn = uipost_fn();
  shortcuts_use({
      .shortcut = settings_shortcut,
      .question_active = context_question_active,
      .copy_page_active = copy_page_active,
      .pad8_press = settings_pad8_press,
      .stepscr_view = step_view,
      // Pad Mix: not built yet
      .padmix_force = nullptr,
      .padmix_force_mode = nullptr,
      .splitui_open = [] { shortcuts_up().splitui_open.call(); },
      .midilearn_toggle = midilearn_toggle,
      .button_to_stock = bkn_button_to_stock,
      .post = post,
      .follow_playhead = settings_follow_playhead,
      .set_follow_playhead = settings_set_follow_playhead,
      .popup = context_popup,
      .countin_start = settings_countin_start,
      .pad_press = stock_fn<int (*)(void*, int, const void*)>(base, SYM_stock_pad_press),
  });
  uintptr_t callee = stock_addr(base, SYM_stock_countin_at_start);
  stock_countin = reinterpret_cast<countin_fn>(callee);
  install_call_redirect(base + this_build.call[CALL_countin_start].site, callee,
                        reinterpret_cast<const void*>(countin_start), "countin_start");
}
