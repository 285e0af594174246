// Input monitoring: every block of the stock input stage goes into a ring, which is mixed,
// faded and at a level that follows the stock main volume, into the blocks the stock writes to
// the main output and the USB gadget, together with the looper's playback. The stock Monitor
// switch stays the user's control: the gate leaves the stock's own monitoring off and turns
// this one on.
#pragma once
#include "audio/alsa.h"
#include "audio/stock_audio.h"
#include "core/common.h"
#include "core/hook.h"

BKN_EXPORT void inmon_init(uintptr_t base, int debug);  // the library only (inmonwire.cpp)

// The mixer modules monitoring follows (not built yet); each one's installer fills its own.
struct inmon_upper {
  bkn_hook<uintptr_t()> knobfx_master;  // the master program, or 0
  bkn_hook<uintptr_t()> knobfx_input;   // the input program, or 0
  bkn_hook<void(int on)> padmix_input_chain_write;
  bkn_hook<int()> padmix_padfx_mode;  // 1: Pad Mix shows its PAD FX mode
  bkn_hook<int()> padfxfix_follow_count;
  bkn_hook<uintptr_t(uintptr_t program)> padmix_program_chain;  // the program's insert chain, or 0
};
inmon_upper& inmon_up();
// Called by the writei interposer before the real write: the stock buffer, or a private copy
// with the monitored input and the looper mixed in.
BKN_EXPORT const void* inmon_inject(snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t frames) BKN_WEAK;
BKN_EXPORT void inmon_meter(float out[2]);  // input peaks since the last call
BKN_EXPORT int inmon_monitor_on();
BKN_EXPORT void inmon_input_fx(int on) BKN_WEAK;

// ---- the pieces the stock hooks run, for the wraps (inmonwire.cpp) and the tests ----

using inmon_set_bool_fn = long (*)(void* cell, long value);
using inmon_call_fn = long (*)(void* object, long a1, long a2, long a3);
using inmon_insert_fn = long (*)(void* chain, stock_audio_block* block, long frames);

// The stock objects as the hooks and the thread found them (0 until then).
struct inmon_objects {
  uintptr_t monitor, props, rule, volume, auto_flag;
  uintptr_t master, input, input_chain;  // programs of the mixer, found by the thread
};
inmon_objects* inmon_found();

void inmon_capture(const stock_audio_block* block, long frames);  // after the stock input stage
// The mix for a stream of these pcm_flags.
const void* inmon_mix(uint32_t flags, const void* buffer, uint32_t frames);
// `stock_set_bool` on the Monitor cell; `stock` is the real setter.
long inmon_gate(void* cell, long value, inmon_set_bool_fn stock);
// Runs a stock function with the Monitor value seen as on while this module monitors. The main
// output sets the cell between two of its blocks (the UI thread waits for that, at most half a
// second while no block comes) and mixes nothing the stock's own monitoring carried meanwhile.
long inmon_forced(inmon_call_fn stock, void* object, long a1, long a2, long a3);
int inmon_skip_sync();  // 1 inside the gate's own call of the stock setter
long inmon_insert(void* chain, stock_audio_block* block, long frames, inmon_insert_fn stock);
// The thread's cycle n (every 50 ms).
void inmon_cycle(unsigned n);

// State the library's wraps set.
void inmon_set_ready(int ready, int insert_hooked, int debug);
void inmon_set_stock(uintptr_t post_to_ui, inmon_set_bool_fn set_bool, inmon_call_fn speaker_update);
// Tests: everything back to its initial state.
void inmon_reset_for_tests();
