// The quick settings' row of the controller chain.
#include "core/context.h"
#include "core/dispatch.h"
#include "sample/sspads.h"
#include "ui/dialog.h"

void sspads_init(uintptr_t) {
  static bool done;
  if (done) return;
  done = true;
  dispatch_join(cc_row::sspads_cc, [](const cc_event& e) {
    uintptr_t fsel = context_fsel_object();
    int shown = fsel && context_sample_select_active() && !context_other_screen_active(fsel);
    return sspads_cc(e.k, e.v, e.s, shown, dialog_open());
  });
}
