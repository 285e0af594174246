// The quick settings' rows of the controller and SHIFT chains, and the panel's thread.
#include <atomic>
#include <ctime>

#include "core/builds/build.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/regions.h"
#include "core/settings.h"
#include "core/teardown.h"
#include "core/thread.h"
#include "sample/sspads.h"
#include "ui/dialog.h"
#include "ui/overlay.h"

namespace {

std::atomic<bool> shift_on;

int shown_alone() {
  uintptr_t fsel = context_fsel_object();
  return fsel && context_sample_select_active() && !context_other_screen_active(fsel);
}

// Up while SHIFT is held over Sample Select alone and the library's dialog is closed.
void* sspads_thread(void*) {
  // Room for rows of up to 300 pixels, so the build's sspads_w must not exceed that.
  static uint32_t pixels[300 * kSspadsH];
  int w = this_build.traits.sspads_w, drawn = -1;
  timespec step{0, 30 * 1000 * 1000};
  for (;;) {
    nanosleep(&step, nullptr);
    if (!teardown_enter()) return nullptr;
    bool up = shift_on.load() && shown_alone() && !dialog_open();
    // Packs both settings into one number to compare: Kits with Own Sample is 2 + 4 = 6. No valid
    // pair gives -1, which drawn uses for a hidden panel.
    int filter = settings_ss_filter(), own = settings_ss_own() ? 1 : 0, state = filter + 4 * own;
    // Draws when the panel comes up and when a setting changes; after SHIFT is let go it is taken
    // down once.
    if (up && state != drawn) {
      sspads_draw(pixels, w, filter, own);
      overlay_update(REGION_sspads, pixels, 1);
      drawn = state;
    } else if (!up && drawn >= 0) {
      overlay_update(REGION_sspads, pixels, 0);
      drawn = -1;
    }
    teardown_leave();
  }
}

}  // namespace

void sspads_init(uintptr_t) {
  static bool done;
  if (done) return;
  done = true;
  dispatch_join(cc_row::sspads_cc, [](const cc_event& e) { return sspads_cc(e.k, e.v, e.s, shown_alone(), dialog_open()); });
  // Only notes the SHIFT level for the thread; returning 0 leaves the event to the rest of the
  // chain.
  dispatch_join(shift_row::sspads_shift, [](const note_event& e) {
    shift_on.store(e.v != 0);
    return 0;
  });
  overlay_place_region(REGION_sspads, 6, 200, this_build.traits.sspads_w, kSspadsH);
  thread_start_detached(sspads_thread, nullptr, 256 * 1024);
}
