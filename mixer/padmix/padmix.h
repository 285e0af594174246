// Pad Mix: its model (levels, strips, the view record), the insert-slot functions the other
// modules use, and the Q-Link guard the track tools share.
#pragma once
#include "core/common.h"

struct strip_target;
struct padmix_view;
struct kphys_state;
struct ktake_state;

// What the model reads and writes through; filled by padmix_init, faked by the host tests.
struct ui_closure;
struct padmix_stock {
  uintptr_t (*setter)();  // the parameter writer
  void (*set_param)(uintptr_t writer, uintptr_t program, int target, int id, float value);
  int (*count_inserts)(uintptr_t chain);
  uintptr_t (*get_insert)(uintptr_t chain, int slot);
  int (*insert_enabled)(uintptr_t chain, int slot);
  float (*param_value)(uintptr_t program, int pad, int id);  // normalised
  void (*select_track)(uintptr_t project, uintptr_t track);
  void (*select_pad)(uintptr_t selection, int pad);
  void (*post)(ui_closure* closure);
  void (*set_automation_mode)(uintptr_t cell, int mode);
  void (*move_insert)(uintptr_t controller, const void* locations, int how);
  void (*open_subscreen)(uintptr_t mode_manager, int mode);
  uintptr_t (*behaviour)();  // AC50ControlSurfaceBehaviour
  int (*sample_record_shown)();
  int (*question_shown)();
  uintptr_t base;  // the stock load address (effect ids)
  uintptr_t drum_class, submix_class, setter_class;
  size_t beh_mode_manager, mm_base, mm_top;  // the mode manager and its two mode words
  // The other recorded stock screen over the base one (the Sample Record screen with record set,
  // else the Sample screen): 0 none, 1 Note Repeat, 2 Knob FX, 3 any other.
  int (*covering)(int record);
  int (*note_repeat_shown)();
  size_t program_inserts;  // a program's track insert chain, per build
  int64_t (*now_ms)();     // monotonic milliseconds; null: now_ms64
  // One undoable parameter command from before to value (how 1: one step of the open group).
  void (*param_command)(uintptr_t controller, uintptr_t object, int target, int param, int how, float value,
                        float before);
  int (*takeover_mode)();  // the stock's knob takeover: 0 pickup, 1 scale, 2 jump, -1 unknown
  // A program's (target 257) or a pad's parameter as the stock holds it.
  float (*program_param)(uintptr_t program, int target, int param);
  // The route setter, called at its own address so the submix route hook sees the write.
  void (*set_output_route)(uintptr_t cell, const void* record);
  // The mixer views' erase question and notice, and the model's row of a strip; null: none.
  int (*strip_of)(uintptr_t program, int pad, struct mixer_strip* out);
  int (*erase_window)(const struct mixer_strip* strip, int param, const char* label);
  int (*erase_notice)(const char* text);
};
void padmix_use_stock(const padmix_stock* stock);
// The stock's knob takeover mode as Pad Mix's knobs pass it on (pickup without a reader).
int padmix_takeover_mode();
// An effect parameter's id on a strip of that target: 0x6000 + slot x 0x1000 + n on a program
// (target 257), 0x2000 + slot x 0x1000 + n on a pad.
BKN_EXPORT int padmix_fx_param_id(int target, int slot, int n);
constexpr int kPadmixSlotParamIds = 0x1000;  // the ids one slot's parameters span
// The stock pad group: round(parameter 1097 x 32) within 0..32; 0 without a program or a pad.
constexpr int kPadmixGroupParam = 1097, kPadmixPadGroups = 32;
int padmix_pad_group(uintptr_t program, int pad);
const padmix_stock* padmix_stock_used();
// Modules on the same floor the model asks (null until they are there).
struct padmix_neighbours {
  uintptr_t (*current_program)();
  uintptr_t (*current_instr)();
  uintptr_t (*pad_instr)(int pad);
  int (*pad_name)(uintptr_t program, int pad, char* out, int size);
  void (*track_short)(int number, char* out, size_t size);
  uintptr_t (*track_of_program)(uintptr_t program);
};
void padmix_use_neighbours(const padmix_neighbours* neighbours);
const padmix_neighbours* padmix_neighbours_used();
const char* padmix_level_name(int level);
// The performance-effect labels of kinds 0..4 ("" for 0 and for any other kind), as shown and in
// capitals; the Multi Select nouns of levels 0..2 ("" otherwise).
const char* padmix_perf_label(int kind);
const char* padmix_perf_caps(int kind);
const char* padmix_msel_noun(int level);
// The view record of the shown level, built from the stock now (what the refresh copies).
void padmix_build_view(struct padmix_view* out);
void padmix_init(uintptr_t base);        // padmix_a64.cpp
void padmix_model_init(uintptr_t base);  // padmix_model_a64.cpp

// 1 when the command factory is the stock's own and its Q-Link X object works in the factory's
// project (the build for 1.3.0 then mends X); else logs and 0 (0 for a null factory).
BKN_EXPORT int padmix_qlink_ok(uintptr_t controller);
// Stands in for a stock Q-Link lookup at the track lifecycle's two redirected call sites: 0, or
// in the build for stock 1.3.0 a block of zero bytes.
BKN_EXPORT uintptr_t padmix_qlink_zero();
// 1 when every slot of the 8-bit mask can be copied from the chain into the program's chain
// (program 0: only the source is checked).
BKN_EXPORT int padmix_slot_copy_ok(uintptr_t chain, unsigned mask, uintptr_t program);
// Copies the chain's slot into the same slot of the program (its inserts switched to all_on):
// the effect, its parameter values and its enable state, as undoable stock writes. 0, or -1.
BKN_EXPORT int padmix_slot_copy(uintptr_t chain, int slot, uintptr_t program, int all_on);

// Asked by modules whose host tests do not link Pad Mix.
BKN_EXPORT int padmix_open() BKN_WEAK;     // 1 while Pad Mix shows
BKN_EXPORT int padmix_editing() BKN_WEAK;  // 1 while one of its edit screens shows
// Copies the current program's automation mode 1 or 2 to the bus and the other drum programs.
BKN_EXPORT void padmix_bus_automode() BKN_WEAK;
// 1 while Pad Mix owns the pad lights; other modules then leave them alone.
BKN_EXPORT int padmix_leds_on() BKN_WEAK;
// The end of a knob turn: its gestures' commits (before the stock Undo and Redo, and by Multi
// Select); Undo (how 0) or Redo (1) of a stock group, or forget all (below 0, a project load).
BKN_EXPORT void padmix_turn_end() BKN_WEAK;
BKN_EXPORT void padmix_history(uintptr_t group, int how) BKN_WEAK;

// ---- model ----
BKN_EXPORT int padmix_strip_resolve(int level, struct strip_target* out);
// The strip's volume position as its owner holds it (a pad's instrument, a program's owner); -1
// unreadable.
float padmix_owner_volume(const strip_target& t);
BKN_EXPORT void padmix_refresh();
BKN_EXPORT void padmix_post_refresh();
BKN_EXPORT void padmix_pick(int level, int index);
BKN_EXPORT void padmix_open_level(uintptr_t mm, int level);
BKN_EXPORT void padmix_input_open();
BKN_EXPORT int padmix_fx_screen();
BKN_EXPORT int padmix_cover();
BKN_EXPORT int padmix_submix_focus();
BKN_EXPORT void padmix_view_copy(struct padmix_view* out);
// Turns the Input record's inputs-on over in place: the new value, -1 when unknown there.
BKN_EXPORT int padmix_view_flip_inputs();
// The shown record's group, when it describes that level.
BKN_EXPORT void padmix_view_set_group(int level, int group);
BKN_EXPORT int padmix_strip_title(int level, const struct strip_target* t, char* out, size_t n);
// A drum track's title at its 1-based position among the drum tracks: "Track NN" for an empty
// or default name, else its short label and name.
BKN_EXPORT int padmix_track_title(int position, uintptr_t track, char* out, size_t n);
BKN_EXPORT int padmix_slot_label(int level, const struct strip_target* t, int slot, char* out, size_t n);
BKN_EXPORT int padmix_rec_armed(uintptr_t controller);
BKN_EXPORT uintptr_t padmix_controller();
// The stock parameter writer, taken only with its class and its controller's command manager.
BKN_EXPORT uintptr_t padmix_setter();
BKN_EXPORT int padmix_fx_name(uintptr_t fx, char* buf, size_t n, uint32_t* uid);
BKN_EXPORT int padmix_fx_row(uintptr_t fx, uint32_t uid, int wanted);
BKN_EXPORT void padmix_inserts_wake(uintptr_t cf, const struct strip_target* t);
BKN_EXPORT int padmix_slot_active(uintptr_t chain, int slot, uintptr_t fx);
BKN_EXPORT uintptr_t padmix_mode_manager();
BKN_EXPORT uint32_t padmix_mode_base(uintptr_t mm);
BKN_EXPORT uint32_t padmix_mode_top(uintptr_t mm);
BKN_EXPORT void padmix_force();
BKN_EXPORT void padmix_shift(int on);
BKN_EXPORT void padmix_force_mode(int mode);
BKN_EXPORT void padmix_show_master(uintptr_t mm);
BKN_EXPORT void padmix_show_input();
BKN_EXPORT int padmix_padfx_shown();
BKN_EXPORT int padmix_padfx_mode();
BKN_EXPORT void padmix_post_fn(void (*fn)());
BKN_EXPORT int padmix_padfx_held();
BKN_EXPORT int padmix_msel_level();
BKN_EXPORT int padmix_msel_focus(int level);
BKN_EXPORT uintptr_t padmix_msel_owner(int level, int* count);
BKN_EXPORT void padmix_msel_pick(int level, int index);
BKN_EXPORT int padmix_msel_address(int level, int index, uintptr_t* object, int* target, int* param);
BKN_EXPORT int padmix_msel_objects(int level, int index, uintptr_t* holder, uintptr_t* owner);
BKN_EXPORT struct kphys_state* padmix_kphys(int i);
BKN_EXPORT void padmix_kshow(int i, struct ktake_state* state);
BKN_EXPORT float padmix_pickup(int i);
BKN_EXPORT int padmix_arrow_key();
BKN_EXPORT int padmix_name_of(uintptr_t track, char* out, size_t n);
BKN_EXPORT int padmix_track_find(uintptr_t program, int id);
BKN_EXPORT int padmix_track_free(uintptr_t program);
BKN_EXPORT uintptr_t padmix_track_fx(uintptr_t program, int slot);
BKN_EXPORT float padmix_track_get(uintptr_t program, int slot, int index);
BKN_EXPORT void padmix_track_set(uintptr_t program, int slot, int index, float value);
BKN_EXPORT int padmix_track_inserts_on(uintptr_t program);
BKN_EXPORT int padmix_track_add(uintptr_t program, int id, int slot);
BKN_EXPORT void padmix_show_track(uintptr_t track);
BKN_EXPORT void padmix_input_chain_write(int on);
BKN_EXPORT int padmix_slot_copy_check(uintptr_t chain, int slot, uintptr_t program, int* id);
// The program's track insert chain (where this build keeps it), 0 for none.
BKN_EXPORT uintptr_t padmix_program_chain(uintptr_t program);

// ---- screen ----
BKN_EXPORT void padmix_wake();
BKN_EXPORT void padmix_closed(int back);
BKN_EXPORT void padmix_input_page();
BKN_EXPORT void padmix_back_to_chmixer();
BKN_EXPORT void padmix_track_leds();
BKN_EXPORT void padmix_thread_signal(int flip_hold);
BKN_EXPORT int padmix_live_main();
BKN_EXPORT void padmix_commit_post(int job);
// Kept by the Input page's way in from the Ch. Mixer, put back by padmix_back_to_chmixer.
BKN_EXPORT void padmix_way_back(int mode_before, int came_from_other);

// ---- input and actions ----
BKN_EXPORT int padmix_note(int n, int v, int s);
BKN_EXPORT int padmix_cc(int k, int v);
BKN_EXPORT int padmix_pad(int pad, int press, int release) BKN_WEAK;
BKN_EXPORT int padmix_erase(int is_cc, int number, int value, int erase, int s);
BKN_EXPORT void padmix_inserts(int kind, int n);
BKN_EXPORT void padmix_mutegrp(int kind, int number, int value);
BKN_EXPORT void padmix_midich(int kind, int track, int value);
BKN_EXPORT void padmix_insert_list(int level, int slot, const struct strip_target* t);
BKN_EXPORT void padmix_edit_check_post();
BKN_EXPORT void padmix_open_fx_screen(uintptr_t mm, int page);
BKN_EXPORT int padmix_take_active(uintptr_t cf);
// 1 when B2 last switched to the stock Pad FX screen (Shift+PAD FX "Last Used").
BKN_EXPORT int padmix_padfx_used_last();
// The inputs-on value the B2 Input FX toggle just wrote (-1: none), stamped now.
BKN_EXPORT void padmix_inputs_override(int on);
// The current track's program when it is a drum program, else 0.
BKN_EXPORT uintptr_t padmix_drum_program();
// The current track's 1-based position among the drum tracks, 0 when it is none; the track.
BKN_EXPORT int padmix_current_track(uintptr_t* track);
