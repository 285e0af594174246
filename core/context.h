// The stock objects and screens, found on the stock heap by their vtable words. Every accessor
// answers 0 (or -1 where said) while the object is not found; the screen-state queries also
// answer 0 once shut-down has begun.
#pragma once
#include "core/common.h"
#include "core/hook.h"

// Starts the locator thread; returns pthread_create's result.
int context_init(uintptr_t base);
// The modules above that the locator tells; each one's installer fills its own.
struct context_upper {
  bkn_hook<void()> recq_quant_found;  // the StepEditController found (once)
  bkn_hook<void()> sequencer_found;   // the Sequencer found (once; on the locator's thread)
};
context_upper& context_up();
// Searches the MIDI Config screen again when it is still missing.
BKN_EXPORT void context_request_rescan();
// Searches the Sequencer again on the calling thread and replaces the stored pointer.
BKN_EXPORT int context_relocate_sequencer();
// One full search on the calling thread; nothing is stored.
BKN_EXPORT uintptr_t context_locate_plugin_manager(uintptr_t base);

// The search of one object row: the first word equal to base + vt_off in the writable anonymous
// mappings whose object of `extent` bytes ends inside its mapping and passes `validate`.
using context_validator = int (*)(uintptr_t object, uintptr_t base);
uintptr_t context_search(uintptr_t base, uintptr_t vt_off, size_t extent, context_validator validate);

// Found objects.
BKN_EXPORT uintptr_t context_sequencer_object();
BKN_EXPORT uintptr_t context_fsel_object();  // Sample Select
BKN_EXPORT uintptr_t context_sfa_object();
BKN_EXPORT uintptr_t context_midicfg_object();
BKN_EXPORT uintptr_t context_filemgmt_object();
BKN_EXPORT uintptr_t context_setter_object();
BKN_EXPORT uintptr_t context_eraser_object();
BKN_EXPORT uintptr_t context_stepedit_object() BKN_WEAK;
BKN_EXPORT uintptr_t context_midihandler_object();
BKN_EXPORT uintptr_t context_parser_object() BKN_WEAK;  // the stock control parser
// The application object as the located Song screen names it (its owner), or 0.
BKN_EXPORT uintptr_t context_app_object();
// The control parser, searched for at once on the calling thread while the locator's passes have not found
// it yet (one search at a time); 0 when it is not there.
BKN_EXPORT uintptr_t context_locate_parser() BKN_WEAK;
BKN_EXPORT uintptr_t context_knobfx_object();
BKN_EXPORT uintptr_t context_smode_object();  // Sample screen
BKN_EXPORT uintptr_t context_beh_object();
BKN_EXPORT uintptr_t context_memmon_object();
BKN_EXPORT uintptr_t context_padbank_object() BKN_WEAK;
BKN_EXPORT uintptr_t context_fader_responder();
BKN_EXPORT int context_ready();  // the Sample Select object is found

// Screen state: 1 while that stock screen is shown.
BKN_EXPORT int context_sample_select_active();
BKN_EXPORT int context_midi_config_active();
BKN_EXPORT int context_resample_active();
BKN_EXPORT int context_sample_record_active();
BKN_EXPORT int context_sample_mode_active();
BKN_EXPORT int context_question_active() BKN_WEAK;
BKN_EXPORT int context_message_active() BKN_WEAK;
BKN_EXPORT int context_note_repeat_active() BKN_WEAK;
BKN_EXPORT int context_knob_fx_active();
BKN_EXPORT int context_step_edit_active() BKN_WEAK;
BKN_EXPORT int context_fader_menu_active();
BKN_EXPORT int context_project_save_active();
BKN_EXPORT uintptr_t context_step_edit_screen();
BKN_EXPORT uintptr_t context_fader_menu_object();
BKN_EXPORT uintptr_t context_project_save_object();

// Screens are named across the system by their class's vtable offset from the stock base.
BKN_EXPORT uintptr_t context_screen_object(uintptr_t screen_vt);
BKN_EXPORT int context_is_screen(uintptr_t object, uintptr_t screen_vt);
BKN_EXPORT int context_screen_shown(uintptr_t screen_vt);
BKN_EXPORT int context_other_screen_active(uintptr_t object);
BKN_EXPORT int context_other_screen_active_but_nr(uintptr_t object);  // Note Repeat ignored
// First recorded screen shown that is neither `object` nor Knob FX nor Note Repeat, or 0.
BKN_EXPORT uintptr_t context_visible_screen(uintptr_t object);
BKN_EXPORT uintptr_t context_visible_screen_vt(uintptr_t object);

BKN_EXPORT int context_selected_row();        // Sample Select's browser row, -1 without one
BKN_EXPORT int context_selected_is_audio();
BKN_EXPORT int context_smode_focus_slot();    // third of the width of the Sample screen's touch, or -1

// Stock values and actions.
BKN_EXPORT int context_sequencer_valid(uintptr_t object, uintptr_t transport);
BKN_EXPORT int64_t context_playhead(int* playing) BKN_WEAK;  // ticks, or -1
BKN_EXPORT int context_param_takeover();            // 0, 1, 2, or -1
BKN_EXPORT int context_fader_takeover();
BKN_EXPORT void context_takeover_set(int knob_mode, int fader_mode) BKN_WEAK;
BKN_EXPORT float context_pad_vel(float velocity) BKN_WEAK;
BKN_EXPORT int context_erase_emit(int param_id, const char* label);  // 0 or -1
BKN_EXPORT int context_popup(const char* title, const char* text) BKN_WEAK;   // 0 or -1
