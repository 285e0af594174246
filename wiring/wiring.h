// The wiring on top: the one place that names every module. core/'s constructor reaches it
// through `wiring()` (core/init.h).
#pragma once
#include "core/init.h"
#include "core/setscreen/setscreen.h"
#include "core/synth.h"

// The rows of the dispatch chains that belong to the floors below the features (the screen's
// knobs, the dialog, MIDI learn, the Tuner, the settings); feature modules join from their own
// installers.
void wiring_join_chains();
// Every module installer, in its fixed order, each behind its gate.
void wiring_run_installers(uintptr_t base);
// The settings screen's neighbours in the library.
const settings_neighbours& settings_library_neighbours();
// The command file's module words.
const synth_table* wiring_words();
