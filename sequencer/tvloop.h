// A temporary loop of the bars a step-screen selection covers, and starts of playback at a tick.
// The step screen's handlers store the request and post; the loop and the transport are changed
// on the stock UI thread; the start itself happens on the audio thread, after a PCM write, from a
// pending pair the UI thread publishes tick first and sequencer second.
#pragma once
#include <cstdint>

#include "core/common.h"
#include "core/peek.h"

// What the loop reaches of the stock; tvloop_init fills it, tests give their own. Missing
// entries turn their part off.
struct tvloop_stock {
  void (*set_loop_bars)(uintptr_t sequence, int start, int end);
  void (*set_i64)(uintptr_t cell, int64_t value);     // kept only when it begins with PACIASP
  int64_t (*bar_tick)(uintptr_t list, int bar);       // kept only when it begins with BTI c
  void (*play_start)(uintptr_t sequencer, int flag);
  void (*play)(uintptr_t sequencer, int a, int b);
  void (*stop)(uintptr_t sequencer, int a, int b, int c);
  void (*play_with)(uintptr_t sequencer, int a, ui_closure* locate);
  int (*locate_manager)(void* dst, const void* src, int op);  // 1 releases, 2 copies
  void (*locate_invoker)(void* captured);
  stock_post_fn post_to_ui;
  uintptr_t (*project)();
  uintptr_t (*sequencer)();
  int (*sequencer_valid)(uintptr_t sequencer, uintptr_t transport);
};

// Bars start .. end - 1 cover the ticks from .. to (to clipped to the sequence length).
struct tvloop_range {
  int start, end;
  int64_t to;
};

// SHIFT + PLAY with a selection: loops its bars and starts at `from` (0 <= from < to).
BKN_EXPORT void tvloop_play(int64_t from, int64_t to) BKN_WEAK;
// A start at the tick (the step cursor); past the sequence's end it starts at 0.
BKN_EXPORT void tvloop_from(int64_t tick) BKN_WEAK;
// SHIFT + PLAY without a selection: 1 when a restart was posted (a temporary loop is active).
BKN_EXPORT int tvloop_again() BKN_WEAK;
// Puts the user's loop back when a temporary one is active; returns `value` as it came.
BKN_EXPORT uint64_t tvloop_restore(uint64_t value) BKN_WEAK;
// STOP: the temporary loop ends when the transport is already stopped.
BKN_EXPORT void tvloop_stop() BKN_WEAK;
// Starts playback at the tick: 1 done, 0 refused (no sequencer, not installed, or the stock start
// it needs is missing: the transport is then left as it was).
BKN_EXPORT int tvloop_play_at(uintptr_t sequencer, int64_t tick) BKN_WEAK;
void tvloop_audio_tick();
// A project load: the temporary loop is forgotten, the sequence left as it is.
void tvloop_loaded(uintptr_t project);
// Keeps the stock functions (the setter and bar function after their entry checks), installs the
// save capture "tvloop_save", joins the audio ticks and the load notices.
void tvloop_init(uintptr_t base);

// The work behind them, apart from the install (tvloop_a64.cpp).
// The bar range of the sequence for from .. to; 0 (logged) when there is none.
int tvloop_bar_range(uintptr_t sequence, int64_t from, int64_t to, tvloop_range* out);
// The first tick of a bar of the sequence.
int64_t tvloop_bar_to_tick(uintptr_t sequence, int bar);
// The save capture: a record of the temporary loop of the sequence becomes the user's loop.
// Never vetoes (0).
int tvloop_save_snapshot(uintptr_t record, uintptr_t sequence);
// The stock services and the debug switch; installed is set last.
void tvloop_use(const tvloop_stock* stock, int debug);
// Forgets every state word and turns the module off (tests).
void tvloop_reset();
// The temporary loop's sequence, 0 when none (tests).
uintptr_t tvloop_active();
