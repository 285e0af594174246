// The selected pad and its parameters: one way for every pad tool to find the current drum
// program, a pad's instrument and parameter block, and to change a pad parameter through the
// stock's own undoable edit on the stock UI thread; and the knob curves of the EQ values.
#pragma once
#include "core/common.h"

// Records the stock functions the writes need (eq_a64.cpp); until then eq_set_post drops its writes.
void eq_init(uintptr_t base);

BKN_EXPORT uintptr_t eq_current_program();
BKN_EXPORT uintptr_t eq_pad_instr(int pad);  // pad 0-127, or negative for the selected pad; 0 none
BKN_EXPORT uintptr_t eq_current_instr();
// Pad 0-127's Poly/Mono value: 1 Mono, 0 Poly, -1 without instrument.
BKN_EXPORT int eq_pad_mono(int pad) BKN_WEAK;
BKN_EXPORT uintptr_t eq_current_params();
int eq_selected_pad();  // 0-127, -1 none
// Queues the write of the selected pad's parameter (up to 16 ids pending, the latest value of
// an id wins) and posts one closure that applies them.
BKN_EXPORT void eq_set_post(int id, float value) BKN_WEAK;
// Asks the stock, on its UI thread, to erase that parameter's automation (its erase question names it).
BKN_EXPORT void eq_erase_post(int id) BKN_WEAK;
// Logs the selected pad's EQ, Stereo and two further values (the command word "eqget").
BKN_EXPORT void eq_dump() BKN_WEAK;

// Knob curves: EQ value index 0-2 the band gains, 3 the low crossover, 4 the high crossover.
BKN_EXPORT float eq_knob_from_value(int index, float value);
BKN_EXPORT float eq_value_from_knob(int index, float knob);
BKN_EXPORT float eq_gain_from_knob(float knob);
BKN_EXPORT float eq_freq_from_knob(int index, float knob);

// What the writes call: the stock's, or a test's. Null entries are calls not made.
struct eq_stock {
  void (*post)(void (*invoker)(void*));  // queues the invoker once for the stock UI thread
  uintptr_t (*setter)();                 // the AutomationParameterSetter, 0 none
  void (*set_param)(uintptr_t setter, int id, float value);
  int (*is_setter)(uintptr_t setter);  // carries the stock setter's virtual table (a test: any)
  uintptr_t (*manager)(uintptr_t setter);  // its StockCommandManager, 0 none
  int (*selected_pad)();
  void (*group_begin)(void* record, uintptr_t manager, const char* name);  // record of 24 bytes
  void (*group_end)(void* record);
  // the automation erase
  void (*post_id)(void (*invoker)(void*), uint64_t captured);
  uintptr_t (*eraser)();
  uintptr_t (*registry)(uintptr_t eraser);
  uintptr_t (*descriptor)(uintptr_t registry, int id);
  void (*rename)(uintptr_t descriptor, const char* name);
  int (*erase_emit)(int id, const char* name);
};
// The name the stock's unknown-parameter name takes while an erase of ours runs, or null.
const char* eq_name_override();
void eq_use(const eq_stock* stock);
// Tests: an empty table and nothing posted.
void eq_reset_for_tests();

// The per-voice EQ (audio thread). After the stock rendered a block of the voice: the stereo
// balance (2 channels), the EQ of the voice's pad, the spectrum feed. params: the pad's values
// by parameter id, or null; fresh_word: the voice's word that reads 0 on its first block.
BKN_EXPORT void eq_voice_block(uintptr_t voice, uintptr_t instr, const float* params, int fresh_word, float* buf,
                               int frames, int channels);
// The Bypass of the EQ page: nonzero takes the EQ out of the sound.
BKN_EXPORT void eq_bypass_set(int on);
BKN_EXPORT int eq_bypass();
// One crossover's allpass coefficients at 44.1 kHz: the first-order a, then a1 and a2 of the
// second-order sections of branch A [0] and branch B [1].
struct eq_coefs {
  double a, a1[2], a2[2];
};
eq_coefs eq_crossover_coefs(double hz);
BKN_EXPORT int eq_voice_active_count();
void eq_voice_reset_for_tests();

// The spectrum of one source (a pad instrument or an insert effect): the audio thread's ring and
// the drawing threads' analysis into 72 bands from 30 Hz to 18 kHz.
BKN_EXPORT void eq_vis_target(uintptr_t object) BKN_WEAK;
BKN_EXPORT void eq_vis_capture_planar(uintptr_t source, const float* const* channels, int frames, int count);
// The voice feed: the newest voice of the target pad (fresh: its first block).
void eq_vis_voice(uintptr_t voice, uintptr_t instr, int fresh, const float* buf, int frames, int channels);
uint32_t eq_vis_read(float* dest, int n);  // the n samples up to the write position; returns it
BKN_EXPORT void eq_spectrum_clear() BKN_WEAK;
BKN_EXPORT void eq_spectrum_tick() BKN_WEAK;
BKN_EXPORT void eq_spectrum_draw(uint32_t* pixels, int width, int height, int y0, int x_left, int x_right, int y_top,
                                 int y_bottom, float f_min, float f_max) BKN_WEAK;
// The 72 levels and peaks (dB) the last tick left.
void eq_spectrum_levels(float* level, float* peak);
float eq_band_lo(int k);  // the band's lower edge in Hz (k = 72: 18 kHz)

// The knob page controller one shared state serves: K1 to K3 and the encoder edit five values
// 0..1 of a page's target (0-2 the knobs, 3 and 4 the low and high SHIFT values).
struct eq_knob_page {
  uintptr_t target;  // 0: nothing to edit
  float (*get)(uintptr_t target, int index);
  void (*set)(uintptr_t target, int index, float value);
  void (*erase)(int index);  // may be null
};
BKN_EXPORT int eq_knobs_cc(const eq_knob_page* page, int controller, int value, int shift, int erase) BKN_WEAK;  // 1 consumed
BKN_EXPORT float eq_knob_cur(const eq_knob_page* page, int index) BKN_WEAK;  // a write of the last 500 ms wins
BKN_EXPORT void eq_knobs_open() BKN_WEAK;
BKN_EXPORT void eq_focus_step(int backwards) BKN_WEAK;
BKN_EXPORT int eq_knob_focus();
// The takeover indicator of the state physical knob 0-2 last drove (0 none).
BKN_EXPORT float eq_knob_indicator(int knob);
// Tests: the controller's clock.
void eq_knobs_use_clock(int64_t (*now_ms)());
// The stock's soft-takeover mode (the library: context_param_takeover; else pickup).
void eq_knobs_use_mode(int (*mode)());

// The EQ page of the stock Sample screen (B3).
BKN_EXPORT int eq_ui_open() BKN_WEAK;
BKN_EXPORT void eq_ui_goto() BKN_WEAK;
void eq_ui_init();
int eq_ui_note(int note, int velocity, int shift);
int eq_ui_cc(int controller, int value, int shift, int erase);
// Draws the page (curve, spectrum, knob cells) into a buffer whose first row is screen row
// band_top; knobs: five knob positions (Low, Mid, High, Lo X, Hi X).
BKN_EXPORT void eq_draw(uint32_t* pixels, int width, int height, int band_top, int plot_top, const float* knobs,
                        int shift_view, int grey) BKN_WEAK;
// The analytic response of the bank at f Hz for five knob positions (linear magnitude).
double eq_response(const float* knobs, double hz);
