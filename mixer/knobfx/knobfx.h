// The Knob FX model: the master's eight insert slots, the Knob FX slot and the moves of effects
// between the visible slots and their hidden homes; the programs and effects other modules reach
// through it; the stock undo history it reads; and the stock Undo, Redo and load sync told to the
// modules that keep state beside the stock history.
#pragma once
#include "core/common.h"
#include "core/peek.h"

// The manager's undo history: the standard library's double-ended queue, its fields as they lie
// in the manager.
struct knobfx_queue {
  uintptr_t map;
  uint64_t map_size;
  uintptr_t start_cur, start_first, start_last, start_node;
  uintptr_t finish_cur, finish_first, finish_last, finish_node;
};
static_assert(sizeof(knobfx_queue) == 80);
// Its length the standard way, -1 when its fields are inconsistent; the address of entry i (the
// node word read from stock memory), 0 outside the queue.
long knobfx_queue_size(const knobfx_queue& q);
uintptr_t knobfx_queue_entry(const knobfx_queue& q, long i);
// The history's length (-1 unreadable) and the group of step i: 0 while a group is open or
// outside the history.
BKN_EXPORT long knobfx_history_size(uintptr_t manager);
BKN_EXPORT uintptr_t knobfx_history_group(uintptr_t manager, long i);
// The step just before the manager's position (the one Undo reverts next), or 0.
BKN_EXPORT uintptr_t knobfx_last_group(uintptr_t manager);

// Fills a stock output-route record: the type (0 track, 1 submix, 2 Out) and index given,
// stereo, the stock's default source channels (left 0, right 1) and gain 1.0; returns the
// default left source channel.
BKN_EXPORT int knobfx_route(uintptr_t route, int type, int index);

// What the accessors and operations read and call of the stock: the Knob FX object and its links
// (program holder, table owner), the holder's lists, the classes checked, a program's insert
// chain, the slot calls (until the Knob FX hooks land, the stock's own), the loads and
// creators, stock strings, and which class entries of an effect may be called (an entry outside
// the stock's code is never called).
struct knobfx_desc {
  unsigned char bytes[96];
};
struct knobfx_model {
  uintptr_t (*kfx_object)();
  uintptr_t holder_class, master_class, submix_class;
  size_t kfx_holder, holder_masters, holder_submixes, holder_input, program_inserts, kfx_owner;
  int rows_in_object;  // the table rows are looked up on the Knob FX object itself
  void (*string_make)(uintptr_t string, const char* text);
  void (*string_free)(uintptr_t string);
  int (*code_ok)(uintptr_t fn);
  int (*count_inserts)(uintptr_t chain);
  uintptr_t (*get_insert)(uintptr_t chain, int slot);
  int (*insert_enabled)(uintptr_t chain, int slot);
  void (*set_insert)(uintptr_t chain, int slot, uintptr_t effect, int enable);
  uintptr_t (*load_insert)(uintptr_t owner, long slot, const knobfx_desc* desc, uint64_t zero, uintptr_t name,
                           uint64_t zero2, long enable);
  void (*load_row)(uintptr_t kfx, long row, long enable);
  int (*row_of)(uintptr_t owner, uintptr_t effect);
  knobfx_desc (*padfx_creator)();
  knobfx_desc (*flexbeat_creator)();
  knobfx_desc (*effect_creator)(uint32_t uid);
  stock_post_fn post_to_ui;
  int setslot_hooked;  // the set-slot hook runs the performance-effect guard on every change
};
void knobfx_use_model(const knobfx_model* model);
namespace stock_layout { struct build_traits; }
// The holder's offsets of a build.
void knobfx_layout(knobfx_model* m, const stock_layout::build_traits& t);
const knobfx_model* knobfx_model_in_use();  // the operations read the same model
BKN_EXPORT uintptr_t knobfx_object();  // the AC50KnobFxInserts object, or 0

// Programs: the master (element 0 of the holder's master list, class-checked), the input, submix
// bus i (0-based: the submix module's own buses while it has them, else the holder's list,
// class-checked) and Submix 1, or 0; how many buses there are (1 to 8, 1 without a Knob FX object).
BKN_EXPORT uintptr_t knobfx_master();
BKN_EXPORT uintptr_t knobfx_input();
BKN_EXPORT uintptr_t knobfx_submix(int index);
BKN_EXPORT uintptr_t knobfx_submix1();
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
// A parameter's name and value text copied out as text (the stock strings released): 0, or -1
// when they cannot be asked (out empty). Its step count: 0 when it reports none (INT_MAX), -1
// when it cannot be asked.
BKN_EXPORT int knobfx_fx_name_text(uintptr_t effect, int index, char* out, size_t n);
BKN_EXPORT int knobfx_fx_value_text(uintptr_t effect, int index, char* out, size_t n);
BKN_EXPORT int knobfx_fx_steps(uintptr_t effect, int index);
// The descriptor's name and uid (the seven strings released); 0, or -1 without a descriptor.
BKN_EXPORT int knobfx_fx_describe(uintptr_t effect, char* name, size_t n, uint32_t* uid);

// The master's eight slots: 0 to 3 visible, then the hidden homes of Pad FX, Flex Beat, Color
// Comp and the Knob FX (kind k at k + 3). Kinds: 1 Pad FX, 2 Flex Beat, 3 Color Comp, 0 any
// other effect; 4 the Knob FX where an operation takes a kind.
constexpr int kKnobfxSlots = 8, kKnobfxVisible = 4, kKnobfxKind = 4, kKnobfxHidden = 7, kKnobfxDefault = 3;
constexpr int kKnobfxMaxParams = 64;
constexpr int knobfx_home(int kind) { return kind + 3; }

// The Knob FX slot: -1 off, 0 to 3 visible, 7 hidden; starts at 3 (any thread).
BKN_EXPORT int knobfx_slot();
BKN_EXPORT int knobfx_perf_of(uint32_t uid);
// The effect in the Knob FX slot, or 0; 1 when the master program has its class, the Knob FX slot
// is 0 or more and that slot is enabled.
BKN_EXPORT uintptr_t knobfx_fx();
BKN_EXPORT int knobfx_master_on();
// The first master slot holding that kind (0: no performance effect there), -1 none.
BKN_EXPORT int knobfx_perf_slot(int kind);
// A chain's first slots (64 at most): any effect enabled, any effect.
BKN_EXPORT int knobfx_any_insert_on(uintptr_t chain);
BKN_EXPORT int knobfx_any_insert(uintptr_t chain);
// A free visible master slot for that kind (its own row first), -1 none.
BKN_EXPORT int knobfx_free_row(int kind);

// Stock UI thread only. Add: 0 added, -1 refused or failed, -2 the slot is taken (slot -1: the
// kind's home). Hide (a visible slot to its effect's home) and unhide (a home to a visible
// slot): 0 moved, -1 refused or failed; a failed load puts the effect back where it was.
BKN_EXPORT int knobfx_add(int kind, int slot);
BKN_EXPORT int knobfx_hide(int slot);
BKN_EXPORT int knobfx_unhide(int kind, int slot);
// Stores the hidden Knob FX's and hidden Color Comp's parameters in the side file.
BKN_EXPORT void knobfx_hidden_refresh();
BKN_EXPORT void knobfx_list_insert(int on);
BKN_EXPORT void knobfx_dry_next(int on);
// Records the step just before the manager's position as the user's removal of the Knob FX.
BKN_EXPORT void knobfx_remove_done(uintptr_t manager);
// Posts the slot dump to the stock UI thread (command word "mslots").
BKN_EXPORT void knobfx_mslots() BKN_WEAK;

// What the hooks call: the trampolines of the wrapped stock functions (null where a wrap is not
// in), the stock functions they use, the callers they tell apart (return offsets: the instruction
// after each stock call) and the object fields they read.
struct knobfx_stock {
  int (*undo)(uintptr_t manager);
  int (*redo)(uintptr_t manager);
  void (*sync)(uintptr_t knobfx, uint64_t flag);
  uintptr_t (*get_insert)(uintptr_t chain, int slot);
  int (*insert_enabled)(uintptr_t chain, int slot);
  void (*set_insert)(uintptr_t chain, int slot, uintptr_t effect, int enable);
  uintptr_t (*load_insert)(uintptr_t owner, long slot, const knobfx_desc* desc, uint64_t zero, uintptr_t name,
                           uint64_t zero2, long enable);
  void (*set_bypass)(uintptr_t knobfx, int bypass);
  void (*record_input)(uintptr_t knobfx, int on);
  int (*bypassed)(uintptr_t knobfx);
  void (*knobs_refresh)(uintptr_t knobfx);
  void (*pad_select)(uintptr_t sub, const uint8_t* set);
  void (*set_insert_enabled)(uintptr_t chain, int slot, int on);
  void (*attach)(uintptr_t knobfx, uintptr_t master);
  void (*listen)(uintptr_t list, uintptr_t listener, int on);
  void (*effect_start)(uintptr_t effect);
  void (*effect_set_state)(uintptr_t effect, int state);
  void (*string_append)(uintptr_t string, uintptr_t more);
  void (*string_make)(uintptr_t string, const char* text);
  void (*string_free)(uintptr_t string);
  void (*set_output_route)(uintptr_t cell, const void* value);
  uintptr_t ret_slot_read[3], ret_enable_read[2], ret_row2, ret_fx_select, ret_refill[3], ret_list[4];
  uintptr_t setter_class;  // the AutomationParameterSetter's class word; 0 unknown: no manager taken
  int hooks_on;            // both getter wraps are in: the Knob FX lives on the master
  int history_on;          // the undo and redo wraps are in
  stock_post_fn post;
  size_t kfx_row, kfx_effect, kfx_listener, kfx_padset, kfx_pad_page;
};
void knobfx_use_stock(const knobfx_stock& stock);
const knobfx_stock* knobfx_stock_in_use();

// The wraps of the stock undo, redo and load sync.
int knobfx_on_undo(uintptr_t manager);
int knobfx_on_redo(uintptr_t manager);
void knobfx_on_sync(uintptr_t knobfx, uint64_t flag);
// The other hooks; `caller` is the stock caller's return offset.
uintptr_t knobfx_on_getfx(uintptr_t caller, uintptr_t chain, int slot);
int knobfx_on_geten(uintptr_t caller, uintptr_t chain, int slot);
void knobfx_on_setslot(uintptr_t caller, uintptr_t chain, int slot, uintptr_t effect, int enable);
uintptr_t knobfx_on_load(uintptr_t caller, uintptr_t owner, long slot, const knobfx_desc* desc, uint64_t zero,
                         uintptr_t name, uint64_t zero2, long enable);
void knobfx_on_bypass(uintptr_t knobfx, int bypass);
void knobfx_on_recin(uintptr_t knobfx, int on);
int knobfx_on_bypassed(uintptr_t knobfx);
void knobfx_on_knobs_refresh(uintptr_t knobfx);
void knobfx_on_padsel(uintptr_t sub, const uint8_t* set);
void knobfx_on_routes(uintptr_t owner);
void knobfx_on_v16(uintptr_t owner, int pad);
void knobfx_on_plv10(uintptr_t owner, int pad);
// At the popup calls: x1 holds the title, a stock string.
void knobfx_on_undocount(uint64_t* regs);
int knobfx_on_recundo(uintptr_t listener, uint64_t flags);  // 1 skips the stock listener

// The undo counts " %ld/%ld" (steps after the position, the history's size) into `out`; 0, or -1
// when the manager shows none (a group open, busy, no history or the position outside it).
int knobfx_undo_suffix(char* out, size_t n, long size, long position, int group_open, uint32_t busy);

// The Knob FX slot a project load takes from the side-file state: `perf3` is 1 when master slot 3
// holds a performance effect, `row_ok` 1 when the master's effect in the stated slot is a Knob FX
// table row, `readable` 0 when the master could not be read, `slots` the master's count.
int knobfx_sync_slot(int state, int readable, int perf3, int row_ok, int slots);

// The fresh-effect holds (audio thread): holds the effect's start until it is ready; armed by
// `knobfx_dry_next` placings of the Knob FX (hold A) and of the input's slot 0 (hold B).
BKN_EXPORT int knobfx_fresh(uintptr_t effect, long frames);
void knobfx_hold_fill(int hold, uintptr_t effect, uint32_t enable);
constexpr long kKnobfxHoldFrames = 882, kKnobfxHoldSticky = 11025;

// SHIFT with + or - on the SAMPLE RECORD screen: Redo or Undo (control chain; result ignored).
BKN_EXPORT int knobfx_recundo_note(int note, int pressed, int shift);
void knobfx_recundo_run(void* captured);
// The clock the refusal notice's second is measured on (tests).
void knobfx_use_clock(uint64_t (*now_ms)());

void knobfx_reroute_pads(void* captured);

void knobfx_init(uintptr_t base);  // knobfx_a64.cpp
