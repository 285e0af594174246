// What the Knob FX model and its stock hooks share inside the module: the Knob FX memory (stock
// UI thread only), the slot helpers and the performance-effect load.
#pragma once
#include "mixer/knobfx.h"

struct knobfx_memory {
  int last_seen_row = -1;
  int last_slot = kKnobfxDefault;
  uint32_t last_removed_uid = 0;
  uintptr_t removal_group = 0;
};
knobfx_memory& knobfx_mem();
void knobfx_set_slot(int slot);
int knobfx_list_insert_on();
int knobfx_dry_next_on();
void knobfx_cache_object(uintptr_t kfx);

// A program's insert chain; a chain's slot count; a slot's effect and enable bit (through the
// getters' trampolines: 0 without them); an effect's table row, -1 unknown.
uintptr_t knobfx_chain_of(uintptr_t program);
int knobfx_slots_of(uintptr_t chain);
uintptr_t knobfx_fx_at(uintptr_t chain, int slot);
int knobfx_enabled_at(uintptr_t chain, int slot);
int knobfx_row_of(uintptr_t fx);
// 1 when a visible slot holds that kind; a performance effect of that kind loaded into the slot
// (0 when it failed); the Knob FX from its table row into the slot through the Knob FX object.
int knobfx_perf_present(uintptr_t chain, int kind);
uintptr_t knobfx_perf_load(int kind, uintptr_t master, uintptr_t chain, int slot, int enable);
uintptr_t knobfx_row_load(int row, uintptr_t chain, int slot, int enable);
// The side file's Knob FX state for a slot: -2 for the default slot, else the slot.
inline int knobfx_side_state(int slot) { return slot == kKnobfxDefault ? -2 : slot; }

// The history group the running Undo reverts, 0 outside one.
uintptr_t knobfx_undo_group();
// The command manager of the running Undo or Redo, 0 outside one.
uintptr_t knobfx_manager_running();
