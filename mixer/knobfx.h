// The stock Undo and Redo told to the modules that keep state beside the stock history, and the
// stock's sync after each project load.
#pragma once
#include "core/common.h"

// The most recent command of the manager's undo history (after a group closed, that group's
// compound command), or 0.
BKN_EXPORT uintptr_t knobfx_last_group(uintptr_t manager);

// Fills a stock output-route record: the type (0 track, 1 submix, 2 Out) and index given,
// stereo, the stock's default source channels (left 0, right 1) and gain 1.0; returns the
// default left source channel.
BKN_EXPORT int knobfx_route(uintptr_t route, int type, int index);

// What the accessors read of the stock: the Knob FX object and its link to the program holder,
// the holder's lists, the classes checked, the stock-string release, and which class entries of
// an effect may be called (an entry outside the stock's code is never called).
struct knobfx_model {
  uintptr_t (*kfx_object)();
  uintptr_t holder_class, master_class, submix_class;
  size_t kfx_holder, holder_masters, holder_submixes, holder_input;
  void (*string_free)(uintptr_t string);
  int (*code_ok)(uintptr_t fn);
};
void knobfx_use_model(const knobfx_model* model);
namespace stock_layout { struct build_traits; }
// The holder's offsets of a build.
void knobfx_layout(knobfx_model* m, const stock_layout::build_traits& t);
BKN_EXPORT uintptr_t knobfx_object();  // the AC50KnobFxInserts object, or 0

// Submix bus i's program (0-based; the holder's submix list, class-checked), or 0; how many
// there are (1 to 8, 1 without a Knob FX object).
BKN_EXPORT uintptr_t knobfx_submix(int index);
BKN_EXPORT int knobfx_submix_count();
// The uid of an insert effect from its descriptor, 0 for none or an unreadable effect.
BKN_EXPORT uint32_t knobfx_uid(uintptr_t effect);
// An effect's class entries: its parameter count (-1 when it cannot be asked), a parameter's
// value (0 when asked, -1 not), its own setter (direct, no undo) and a parameter's name, which
// the stock returns by value as a stock string: built in place at `string` (0 when made).
BKN_EXPORT int knobfx_fx_count(uintptr_t effect);
BKN_EXPORT int knobfx_fx_value(uintptr_t effect, int index, float* value);
BKN_EXPORT int knobfx_fx_set(uintptr_t effect, int index, float value);
BKN_EXPORT int knobfx_fx_param_name(uintptr_t effect, int index, void* string);
// The descriptor's name and uid (the seven strings released); 0, or -1 without a descriptor.
BKN_EXPORT int knobfx_fx_describe(uintptr_t effect, char* name, size_t n, uint32_t* uid);

// Least forms until the master insert and submixes 2 to 8 land: the master (element 0 of the
// holder's master list, class-checked) and the input program; the Knob FX slot -1 (off); the
// performance kind of a uid (1 Pad FX, 2 Flex Beat, 3 Color Comp, else 0); hide and unhide
// refuse (-1); the list-insert flag; the removal group (nothing to record yet).
BKN_EXPORT uintptr_t knobfx_master();
BKN_EXPORT uintptr_t knobfx_input();
BKN_EXPORT int knobfx_slot();
BKN_EXPORT int knobfx_perf_of(uint32_t uid);
BKN_EXPORT int knobfx_hide(int slot);
BKN_EXPORT int knobfx_unhide(int kind, int slot);
BKN_EXPORT void knobfx_list_insert(int on);
BKN_EXPORT void knobfx_remove_done(uintptr_t manager);

// What the wraps call: the stock undo, redo and load sync (their trampolines).
struct knobfx_stock {
  int (*undo)(uintptr_t manager);
  int (*redo)(uintptr_t manager);
  void (*sync)(uintptr_t knobfx, uint64_t flag);
};
void knobfx_use_stock(const knobfx_stock& stock);

// The wraps of the stock undo, redo and load sync.
int knobfx_on_undo(uintptr_t manager);
int knobfx_on_redo(uintptr_t manager);
void knobfx_on_sync(uintptr_t knobfx, uint64_t flag);

void knobfx_init(uintptr_t base);  // knobfx_a64.cpp
