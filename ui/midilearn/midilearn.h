// MIDI learn: outside controllers and notes tied to the device's own controls and to commands.
// The input hook looks every outside message up in the published map; mapped ones are played on
// the worker "bkn-midilearn" into the stock control parser as if the control had been used.
// The map, its file and its edits live in midilearn_map.h.
#pragma once
#include "core/common.h"
#include "core/hook.h"
#include "core/setscreen/setscreen.h"

// The installer: the dispatch wrap, the worker, the input hook (midilearn_a64.cpp).
void midilearn_init(uintptr_t base);

// The upper modules that learned controls drive; each one's installer fills its own.
struct midilearn_upper {
  bkn_hook<void(int delta)> trksel_seq_step;  // Next / Previous Sequence
  bkn_hook<void(int kind, int n, int what, int value)> mixmeter_action;  // Mute/Solo Track, Solo Submix
  bkn_hook<void(int kind, int n, int what, int value)> mixmeter_ctl;     // volumes and pans
  bkn_hook<void()> mixmeter_ctl_end;  // the knob gesture ended
};
midilearn_upper& midilearn_up();

// The MIDI Learn page (settings thread).
BKN_EXPORT int midilearn_list(settings_learn_row* rows, int max);
BKN_EXPORT void midilearn_edit(int op, uint32_t source_key);
BKN_EXPORT void midilearn_toggle();
BKN_EXPORT void midilearn_learn_command(int command);
BKN_EXPORT int midilearn_active();

// The chains (1 consumes).
BKN_EXPORT int midilearn_note(int note, int velocity, int shift);
BKN_EXPORT int midilearn_cc(int controller, int value);
BKN_EXPORT int midilearn_pad(int pad, int pressed, int released, int shift) BKN_WEAK;

BKN_EXPORT int midilearn_owns_dispatch();
BKN_EXPORT int midilearn_owns_ingress();

// ---- what the installer hands over, and what the hooks run ----

using midilearn_dispatch_fn = void (*)(void* parser, const void* event);
struct midilearn_stock {
  midilearn_dispatch_fn dispatch;  // the stock parser dispatch, past the wrap
  uintptr_t post_to_ui;
};
// Starts the worker with the stock entry points: 0, or -1 when the thread cannot start.
int midilearn_start(const midilearn_stock& stock, int debug);
void midilearn_set_installed(int dispatch_wrapped, int ingress_hooked);
// The dispatch wrap's body: serialises every event and lets the sleep swallow one.
void midilearn_dispatch(void* parser, const void* event);
// The input hook's decision for one message from a port: 1 consumed.
int midilearn_ingress(const void* message, int32_t port);
// Where the learn file lives: the card's root (null: ask fpick), for tests.
void midilearn_use_folder(const char* folder);
// The clock (monotonic ms) of the guard, the flush and the gesture: tests drive it; set it before
// midilearn_start.
void midilearn_use_clock(uint32_t (*now)());
