// The Tuner and Key screen: the pitch of the chosen input (or the main output) as note, octave
// and cents, the selected pad's Semi and Fine on K2 and K3, B3 to set the pad's key root or the
// sample's key. Drawn by its own 50 ms thread into regions 52 to 54; stock changes run on the
// stock UI thread.
#pragma once
#include "audio/pitch.h"
#include "core/common.h"

// How the Tuner finds and changes the selected pad: the installer passes the sample tools'.
struct tuner_pad_tools {
  uintptr_t (*selected_program)();
  int (*selected_pad)();
  uintptr_t (*current_instr)();
  void (*set_post)(int id, float value);
};
BKN_EXPORT void tuner_init(uintptr_t base, const tuner_pad_tools* pads);  // the library only (tunerwire.cpp)
// To Seq's step of each Tuner cycle; its installer hands it over before the tuner starts.
void tuner_use_tseq(void (*tick)());
void tuner_use_kfxpick(int (*bypass_here)());  // B3 is the quick pick's where it answers 1
BKN_EXPORT int tuner_is_open();
BKN_EXPORT void tuner_toggle();
BKN_EXPORT void tuner_close();
BKN_EXPORT int tuner_note(int note, int velocity);  // 1 consumed
BKN_EXPORT int tuner_cc(int controller, int value);  // 1 consumed

// What key detection reports (the sample tools' `keydet_result`).
struct keydet_record {
  int32_t state;  // 0 none, 1 analysing, 2 finished
  uintptr_t sample;
  int32_t found;
  int32_t pitch;  // 0-11
  int32_t mode;   // 1 major, 2 minor
};

// What the sample tools hand the Tuner once their installer runs (audio/ is below them): sample
// keys, key detection, and the pool's names and pads.
struct tuner_key_tools {
  int (*keyset_get)(uintptr_t sample, int* pitch, int* mode);
  void (*keyset_post)(uintptr_t sample, int pitch, int mode, int has);
  int (*keyset_pad_shift)(int pad);
  uintptr_t (*keyset_pad_sample)(int pad);
  void (*keydet_request_selected)();
  void (*keydet_result)(keydet_record* out);
  void (*keydet_cancel)();
  int (*sample_name)(uintptr_t sample, char* out, size_t size);  // 1 when it has one
  int (*sample_pads)(uintptr_t sample);                          // pads whose layers hold it
};
void tuner_use_keys(const tuner_key_tools* tools);
// The key roots' two calls, handed over by their installer.
void tuner_use_roots(int (*current_root)(), void (*set_root_post)(int note));

// Everything the screen calls: the library's neighbours and the stock, or a test's. A null
// entry is a module not built yet: its calls do nothing and answer 0.
struct tuner_env {
  // stock objects and screens
  uintptr_t (*recording_props)();  // AudioRecordingProperties, through the Knob FX inserts
  int (*question_active)();
  int (*note_repeat_active)();
  int (*knob_fx_active)();
  int (*param_takeover)();
  // the selected pad, its program and track
  uintptr_t (*selected_program)();
  int (*selected_pad)();  // 0-127, -1 none
  uintptr_t (*current_instr)();
  int (*drum_tracks)(uintptr_t tracks[16]);
  uintptr_t (*track_program)(uintptr_t track);
  void (*set_post)(int id, float value);
  // stock functions, run on the stock UI thread
  void (*post)(void (*invoker)(void* captured));
  float (*param_normalized)(uintptr_t program, int pad, int id);
  void (*set_input_source)(uintptr_t props, int value);
  int (*input_selection)(uintptr_t props);  // -1 unreadable
  int (*input_route)(uintptr_t props);
  // the taps and the detector
  void (*tap_set)(int tap);
  tuner_pitch* (*read)(tuner_pitch* out);
  // the screen
  int (*overlay_update)(int id, const uint32_t* pixels, int show);
  int (*overlay_update_rect)(int id, const uint32_t* pixels, int x, int y, int w, int h);
  uint32_t (*now_ms)();
  void (*a11y_screen)(int region, const char* title);
  void (*a11y_summary)(int region, const char* text);
  // neighbours not built yet
  int (*rearusb_on)();
  void (*rearusb_set)(int on);
  void (*rearusb_refresh)(int value);
  void (*tseq_tick)();
  int (*kfxpick_bypass_here)();
  int (*keys_current_root)();
  void (*keys_set_root_post)(int note);
  tuner_key_tools keys;
};

// The screen over an environment: the library's (tunerwire.cpp) or a test's.
void tuner_use(const tuner_env* env);
// One cycle of the screen thread (also the tests' clock).
void tuner_cycle();
// Tests: everything back to its initial state, and the status line's text while it shows.
void tuner_screen_reset_for_tests();
const char* tuner_status_for_tests();
