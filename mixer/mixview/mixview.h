// The Pad Mix's two mixer views, Ch. Mixer (view 1) and Pad Mixer (view 2): their drawing into
// regions 25, 26, 32 and 27, the focus of each view and the input that acts on it.
#pragma once
#include "core/common.h"

struct mixer_strip;
struct mixer_snapshot;

// Draws the view for one Pad Mix cycle; cover 0 Pad Mix on top, 1 Note Repeat over it, 2 Knob
// FX over it; force redraws all. shown: Pad Mix's flags of regions 25, 26 and 27 (three bools).
BKN_EXPORT void mixview_frame(int view, int cover, const char* b1_label, int shift, int force, bool* shown);
// Hides region 32 when the view showed it.
BKN_EXPORT void mixview_hide();
// Input of the views (cover as above): 1 consumed.
BKN_EXPORT int mixview_note(int view, int button, int shift, int cover);
BKN_EXPORT int mixview_cc(int view, int controller, int value, int shift, int cover);
BKN_EXPORT int mixview_erase(int view, int is_cc, int number, int cover);
// The stock selected the pad (0..127): the Pad Mixer's focus follows it.
BKN_EXPORT void mixview_padhit(int pad);
// The view's focused strip: 1 with its kind, number, can mute and can solo.
BKN_EXPORT int mixview_focused(int view, int* kind, int* number, int* can_mute, int* can_solo);
// The erase-automation question of a strip parameter (it erases when confirmed): 0 when it
// opened, else what dialog_ask answered or that a dialog is open.
BKN_EXPORT int mixview_erase_window(const mixer_strip* strip, int param, const char* label);
// The "ERASE AUTOMATION" notice with the text and one B3 button "OK": dialog_ask's answer.
BKN_EXPORT int mixview_erase_notice(const char* text);

// ---- inside the module ----
// The page's strip i at its x (first a multiple of 8).
int mixview_strip_x(const mixer_snapshot* s, int first, int i);
// The meter row of a linear value.
int mixview_meter_y(float v);
// Focus maintenance at the start of a frame (its snapshot copy) and the end-of-frame step.
void mixview_focus_begin(int view, int force, const mixer_snapshot* s);
void mixview_focus_end(int view, const mixer_snapshot* s, int shift);
int mixview_focus(int view);
int mixview_encoder_volume(int view);
int mixview_last_focus();
int mixview_last_count();
int mixview_last_shift();
int mixview_last_encoder();
// 1 when the focus is as the last frame left it and no pad hit waits: a frame would change none.
int mixview_focus_still(int view);
// Set by the focus maintenance when the frame state was reset (every region redraws).
int mixview_frame_reset();
void mixview_forget();  // tests: every view and frame state back to the start
// The module's own buffer of region 25, 26, 32 or 27 (320 pixels a row), and the last
// accessibility text of the focused strip.
const uint32_t* mixview_pixels(int region);
const char* mixview_a11y_text();
const char* mixview_erase_line();  // line 1 of the last erase question
int mixview_erase_still_valid();
