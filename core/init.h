// Start-up state other core pieces read after the constructor, and the one entry through which
// the constructor reaches the wiring on top.
#pragma once
#include "core/common.h"

// The stock load address, published (release) late in the constructor; 0 before that.
uintptr_t late_base();
// The installer table's step that publishes it: the tap-light patch may act from there on.
void core_publish_base(uintptr_t base);

// Stock functions that code in the core module calls, filled by the constructor.
struct core_cells {
  uintptr_t post_to_ui;
  uintptr_t audition_play, audition_stop, path_is_file, string_free, get_selected_file;
  uintptr_t dispatch_midi;
};
const core_cells* core_stock_cells();
void core_fill_cells(uintptr_t base);

// The wiring (wiring/) names every module; it defines this table and the constructor calls it.
struct wiring_entry {
  void (*join_chains)();                   // before the input captures go live
  void (*run_installers)(uintptr_t base);  // every module installer, in its fixed order
};
const wiring_entry& wiring();
