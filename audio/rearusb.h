// The input source Rear+USB: the stock runs with Rear while the USB input is added into the rear
// pair before the stock renders the input; offered as choice 8 on the two Source knobs.
#pragma once
#include "audio/stock_audio.h"
#include "core/common.h"

// A stock string the stock returns through the result register: built in place, never copied.
struct rearusb_text {
  char* data;
  uint64_t size;
  char local[16];
  rearusb_text(void (*make)(rearusb_text*, const char*), const char* text) { make(this, text); }
  rearusb_text(const rearusb_text&) = delete;
};

// The stock functions the module wraps (their call-stock entries) and calls.
struct rearusb_stock {
  rearusb_text (*ic_label)(void* knob, const double* value);
  rearusb_text (*sr_label)(void* knob, const double* value);
  void (*to_param)(void* object, float choice);
  float (*from_param)(void* object, int source);
  void (*ic_bind)(void* page);
  void (*sr_bind)(void* page);
  long (*tap)(void* stage, stock_audio_block* block, long frames, long a3, uint64_t mode, long a5, long a6, long a7);
  stock_audio_block* (*stage_block)(void* list, int index);
  void (*copy_samples)(float* to, const float* from, int frames);
  void (*add_samples)(float* to, const float* from, int frames);
  long (*input_render)(void* stage, stock_audio_block* block, long frames);
  void (*string_make)(rearusb_text* s, const char* text);
  void (*set_knob_value)(void* cell, float value);
  void (*set_knob_range)(void* param, const double* range);
  uintptr_t pass_through;  // the stock's default value conversion
  uintptr_t (*sample_record_screen)();
};

BKN_EXPORT int rearusb_on();
BKN_EXPORT void rearusb_set(int on);
BKN_EXPORT void rearusb_refresh(int source);
void rearusb_init(uintptr_t base);  // the device only

// The wrap handlers, in their order of installation.
rearusb_text rearusb_fmt_ic(void* knob, const double* value);
rearusb_text rearusb_fmt_sr(void* knob, const double* value);
void rearusb_c2p(void* object, float choice);
float rearusb_p2c(void* object, int source);
void rearusb_bind_ic(void* page);
void rearusb_bind_sr(void* page);
long rearusb_tap(void* stage, stock_audio_block* block, long frames, long a3, uint64_t mode, long a5, long a6, long a7);

// Installation: the stock table (entries of wraps that failed stay null), the flag loaded from
// the setting. Then `rearusb_ready` with the outcome: ui 0 forces the flag off for this run.
void rearusb_use(const rearusb_stock* stock);
void rearusb_ready(int ui, int tap);
