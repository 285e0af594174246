// What the Knob FX model and its stock hooks share inside the module: the Knob FX memory (stock
// UI thread only), the slot helpers, the performance-effect load and the small pieces every file
// of the module logs or checks with.
#pragma once
#include <sys/syscall.h>
#include <unistd.h>

#include "mixer/knobfx/knobfx.h"

// 'ACVb': the stock LP Filter, the Knob FX table's default row, which the stock also refills into
// Submix 1 slot 0 as its own Knob FX.
constexpr uint32_t kKnobfxUidLpFilter = 0x41435662u;
constexpr int kKnobfxPluginRows = 27;  // rows above this are plugins, whose knob labels may be empty
// Side-file states: a performance row off, on, hidden; the Knob FX off, in its default slot.
constexpr int kKnobfxRowOff = 0, kKnobfxRowOn = 1, kKnobfxRowHidden = 2;
constexpr int kKnobfxSideOff = -1, kKnobfxSideDefault = -2;
constexpr int kKnobfxRecordKfx = 0, kKnobfxRecordColorComp = 1;  // the side file's parameter records
constexpr int kKnobfxRouteSubmix = 1, kKnobfxRouteOut = 2;        // output-route types

inline void* knobfx_p(uintptr_t a) { return reinterpret_cast<void*>(a); }
inline long knobfx_tid() { return long(syscall(SYS_gettid)); }
inline void knobfx_tell(void (*fn)(uintptr_t, int), uintptr_t group, int how) {
  if (fn) fn(group, how);
}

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
// (0 when it failed); the Knob FX from its table row into the slot through the Knob FX object
// (0 when nothing arrived: the Knob FX slot is then -1).
int knobfx_perf_present(uintptr_t chain, int kind);
uintptr_t knobfx_perf_load(int kind, uintptr_t chain, int slot, int enable);
uintptr_t knobfx_row_load(int row, uintptr_t chain, int slot, int enable);
// Empties a slot through the stock's set-slot entry (the performance-effect guard runs).
void knobfx_clear_slot(uintptr_t chain, int slot);
// The side file's Knob FX state for a slot: -2 for the default slot, else the slot.
inline int knobfx_side_state(int slot) { return slot == kKnobfxDefault ? kKnobfxSideDefault : slot; }

// The Knob FX object takes the effect in the master's slot as the one it drives, and its listener
// goes on that effect when the object's copy is it.
void knobfx_drive(uintptr_t kfx, uintptr_t master, uintptr_t chain, int slot);
// Fills the empty knob labels of a plugin row's effect.
void knobfx_plugin_labels(uintptr_t kfx, uintptr_t effect);

// The history group the running Undo reverts, 0 outside one.
uintptr_t knobfx_undo_group();
// The command manager of the running Undo or Redo, 0 outside one.
uintptr_t knobfx_manager_running();
