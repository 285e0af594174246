// Track automate's neighbours in the library: Pad Mix's insert slots, the submixes, the dialog
// and the stock popup.
#include "core/context.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/padmix/padmix.h"
#include "mixer/submix/submix.h"
#include "sequencer/stepscr/stepscr_automate.h"
#include "ui/dialog.h"

void stepscr_automate_bind() {
  static stepscr_automate_env env;
  env.track_find = padmix_track_find;
  env.track_free = padmix_track_free;
  env.track_get = padmix_track_get;
  env.track_set = padmix_track_set;
  env.track_add = padmix_track_add;
  env.inserts_on = padmix_track_inserts_on;
  // Pad Mix opens from outside only on a mode manager it knows: learn it first, so the Mixer
  // answer opens it also before the user's first PAD FX
  env.show_track = [](uintptr_t track) {
    padmix_mode_manager();
    padmix_show_track(track);
  };
  env.submix_program = knobfx_submix;
  env.submix_activate = submix_activate;
  env.ask = dialog_ask;
  env.open = dialog_open;
  env.set = dialog_set;
  env.set_b2 = dialog_set_b2;
  env.popup = context_popup;
  env.takeover = context_param_takeover;
  stepscr_automate_use_env(&env);
}
