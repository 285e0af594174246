// The Pad Mix history's neighbours on this build.
#include "core/sidecar.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/padmix/padmix_history.h"
#include "sequencer/stepscr/stepscr.h"
#include "tracks/multisel.h"

// Fills the function table the history works through with this build's command group, turn end and
// side-file functions, then installs it; the table is static because padmix_hist_use keeps only
// its pointer.
void padmix_history_init() {
  static padmix_hist_stock h;
  h.group_begin = stepscr_group_begin;
  h.group_end = stepscr_group_end;
  h.last_group = knobfx_last_group;
  h.history_size = knobfx_history_size;
  h.multisel_turn_end = multisel_turn_end;
  h.mutegrp = sidecar_mutegrp;
  h.set_mutegrp = sidecar_set_mutegrp;
  h.submixgrp = sidecar_submixgrp;
  h.set_submixgrp = sidecar_set_submixgrp;
  padmix_hist_use(&h);
}
