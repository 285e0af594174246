// The quick pick in the library: its calls of this build, its control rows, the tuner's B3
// question, the fade worker and the B3 label thread.
#include <unistd.h>

#include "audio/tuner/tuner.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/peek.h"
#include "core/settings.h"
#include "core/teardown.h"
#include "core/thread.h"
#include "core/uipost.h"
#include "mixer/fxdump.h"
#include "mixer/fxfilter.h"
#include "mixer/kfxpick.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/padmix/padmix.h"
#include "tracks/trkname/trkname.h"
#include "ui/dialog.h"
#include "ui/overlay.h"

namespace {
namespace L = stock_layout;

constexpr useconds_t kLabelCycleUs = 30 * 1000;

uintptr_t valid_knobfx() { return fxfilter_knobfx(0); }
// A failed read gives -1, which kfxpick_switch and kfxpick_target take as no row, so nothing is
// loaded.
int current_row(uintptr_t kfx) { return int32_t(peek_u32(kfx + this_build.traits.kfx_row, uint32_t(-1))); }
// A failed read gives 0, which kfxpick_fade_check takes as a finished fade instead of waiting out
// the time limit.
int fade_state(uintptr_t effect) { return int32_t(peek_u32(effect + L::effect_fade_state, 0)); }
// padmix_open itself is tested before the call, so a null one counts as not showing.
int padmix_shows() { return padmix_open && padmix_open(); }
int fx_select_shown() { return context_screen_shown(this_build.vt[VT_InsertEffectScreen]); }
int64_t clock_ms() { return now_ms64(); }

// The three stock entries stay null until kfxpick_init fills them. The object has static storage
// because kfxpick_use keeps its address.
kfxpick_env env = {
    .load_row = nullptr,
    .set_bypass = nullptr,
    .post = nullptr,
    .knobfx = valid_knobfx,
    .slot = knobfx_slot,
    .fx = knobfx_fx,
    .master_on = knobfx_master_on,
    .dry_next = knobfx_dry_next,
    .rows = fxfilter_rows,
    .current_row = current_row,
    .fade_state = fade_state,
    .row_name = fxdump_row_name,
    .question = context_question_active,
    .dialog = dialog_open,
    .padmix = padmix_shows,
    .renaming = trkname_active,
    .fx_select = fx_select_shown,
    .message = context_message_active,
    .note_repeat = context_note_repeat_active,
    .knob_fx_screen = context_knob_fx_active,
    .bypass_setting = settings_kfx_bypass,
    .now_ms = clock_ms,
    .update = overlay_update,
};

void* kfxpick_label_thread(void*) {
  for (;;) {
    usleep(kLabelCycleUs);
    // A refused entry ends the thread without a matching leave. The sleep stays outside the pair,
    // so only the drawing runs inside it.
    if (!teardown_enter()) return nullptr;
    kfxpick_label_cycle();
    teardown_leave();
  }
}

}  // namespace

void kfxpick_init(uintptr_t base) {
  static bool done;
  // A second run would start another label thread and join the handlers twice. The flag is a plain
  // bool, so the calls must not overlap.
  if (done) return;
  done = true;
  env.load_row = stock_fn<void (*)(uintptr_t, long, long)>(base, SYM_stock_knobfx_load_row);
  env.set_bypass = stock_fn<void (*)(uintptr_t, int)>(base, SYM_stock_knobfx_set_bypass);
  env.post = uipost_fn();
  // The stock calls are filled in before this publishes the environment, so a thread that sees the
  // pointer sees them too.
  kfxpick_use(&env);
  // The threads start only now because both reach the environment: the worker when it posts, the
  // label thread in its cycle.
  kfxpick_start_worker();
  thread_start_detached(kfxpick_label_thread, nullptr, kKfxpickStackBytes);
  // The event's value serves as the velocity here and as the pressed flag for B3, so 0 means a
  // release in both.
  dispatch_join(rest_row::kfxpick_note, [](const note_event& e) { return kfxpick_note(e.n, e.v, shift_held()); });
  dispatch_join(rest_row::kfxpick_b3, [](const note_event& e) { return kfxpick_b3(e.n, e.v, shift_held()); });
  dispatch_join(cc_row::kfxpick_cc, [](const cc_event& e) { return kfxpick_cc(e.k, e.v); });
  // The tuner gets the same condition that decides whether B3 is taken for the bypass.
  tuner_use_kfxpick(kfxpick_bypass_here);
}
