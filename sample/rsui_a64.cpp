// The Resample screen additions' install: the title patch, the painter of region 2, the chain
// rows and the 30 ms drawing thread (no teardown lock: it reads through the context accessors).
#include <unistd.h>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/regions.h"
#include "core/settings.h"
#include "core/thread.h"
#include "sample/rsui.h"
#include "ui/overlay.h"

namespace {
constexpr useconds_t kCycleUs = 30 * 1000;
constexpr size_t kStack = 256 * 1024;

// The accessor can be absent; that counts as no question.
int question_shown() { return context_question_active ? context_question_active() : 0; }

void* drawing_thread(void*) {
  for (;;) {
    rsui_cycle();
    usleep(kCycleUs);
  }
  return nullptr;
}
}  // namespace

void rsui_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  // Static, because rsui_use keeps its address and the drawing thread goes on reading it.
  static rsui_env e;
  e.resample_shown = context_resample_active;
  e.knob_fx_shown = context_knob_fx_active;
  e.question_shown = question_shown;
  e.midi_config_shown = context_midi_config_active;
  e.now = now_ms64;
  e.write_ro = patch_data;
  e.show = overlay_update;
  e.title = stock_addr(base, SYM_stock_resample_title);
  e.undo_label = stock_addr(base, SYM_stock_resample_undo_label);
  // Must come before the title patch and the thread, which both read the table through E.
  rsui_use(&e);
  rsui_title_patch();
  // rsui_cycle shows this region with null pixels; rsui_paint supplies its picture.
  overlay_set_painter(REGION_rsui_b2, rsui_paint);
  dispatch_join(cc_row::rsui_cc, [](const cc_event& ev) { return rsui_cc(ev.k, ev.v); });
  // Takes the state from shift_held(), not from the event.
  dispatch_join(shift_row::rsui_shift, [](const note_event&) {
    rsui_shift(shift_held());
    return 0;
  });
  dispatch_join(rest_row::rsui_note, [](const note_event& ev) { return rsui_note(ev.n, ev.v); });
  // Without the thread the controls still change the settings, but rsui_cycle does not run, so
  // closing is not reported.
  if (thread_start_detached(drawing_thread, nullptr, kStack) != 0) bkn_log("rsui: thread not started\n");
  bkn_log("rsui: init (mode %s)\n", settings_resample_pad() ? "Pad" : "Seq");
}
