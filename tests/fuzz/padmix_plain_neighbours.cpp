// The neighbours the Pad Mix fuzz targets' model asks, answered plainly: no hidden slots, no
// stored choices, no pending groups, no dialog and no effect list.
#include "core/gate.h"
#include "core/settings.h"
#include "core/sidecar.h"
#include "mixer/padmix/padmix.h"
#include "mixer/padmix/padmix_actions.h"
#include "mixer/padmix/padmix_turns.h"
#include "ui/dialog.h"

int settings_insfx_hidden(int) { return 0; }
int sidecar_midich(const char*) { return 3; }
int sidecar_mutegrp(const char*) { return 2; }
int sidecar_submixgrp(int) { return 1; }
int padmix_mutegrp_pending(uintptr_t, int) { return -1; }
int sidecar_kfx() { return -2; }
int sidecar_row(int) { return -2; }
void sidecar_set_kfx(int) {}
void sidecar_set_row(int, int) {}
void sidecar_set_fx(int, const sidecar_fx_params*) {}
int dialog_ask(const dialog_spec*) { return 0; }
void padmix_track_leds() {}
int padmix_list_close() { return 0; }
int module_active(const char*) { return 0; }  // no load notices joined here
int debug_on() { return 0; }
