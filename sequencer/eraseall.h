// Erase-all automation: an "All" toggle on B2 of the stock erase-automation dialog that makes its
// erase take every automation event of the pad (or the track), and a notice when there is none.
#pragma once
#include "core/common.h"

BKN_EXPORT void eraseall_init(uintptr_t base);  // the library only (eraseall_a64.cpp)
// B2 (note 13) while the dialog shows: 1 consumed.
BKN_EXPORT int eraseall_note(int note, int pressed);
// The next dialog (within 2 s) is a track dialog.
BKN_EXPORT void eraseall_track_dialog() BKN_WEAK;
BKN_EXPORT void eraseall_b2_paint(uint32_t* pixels, int stride, int height);
BKN_EXPORT void eraseall_msg_paint(uint32_t* pixels, int stride, int height);

// What the module reaches of the stock and the neighbours; host tests hand their own.
struct eraseall_stock {
  uintptr_t (*eraser)();  // the AutomationEraser or 0
  int (*setting_start)();
  void (*setting_last)(int on);
  int (*show)(int region, int show);
  int (*notice)(const char* title, const char* text);
  int64_t (*now_ms)();
  // the stock filter's closure function (compared) and its test of one {param, program, pad}
  // state; either may be 0
  uintptr_t stock_filter_fn;
  int (*filter_match)(const void* state, uintptr_t event);
  int (*param_per_pad)(uintptr_t program, int param);  // 0 where the build lacks it
  int id_alone;    // the filter state names one id, not a list
  int note_258_no_pad;
  int debug;
};
void eraseall_use(const eraseall_stock& s);
// One cycle of the dialog thread.
void eraseall_cycle();
// Before the stock erase: the command manager, the clip and the closure as the dialog passes them.
void eraseall_before_erase(uintptr_t clip, uintptr_t closure);
// The all-of-pad filter: the closure's captured bytes (its state's address first) and an event.
int eraseall_filter(const void* captured, uintptr_t event);
// The filter's verdict on one event for a state record: 1 accept.
int eraseall_accept(uintptr_t state, uintptr_t event);
int eraseall_all();
