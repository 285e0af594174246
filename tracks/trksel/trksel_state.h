// The pick state that the track-selection files share: written by the control-parser thread
// and the UI thread, read by the lights on the audio thread. trksel.cpp owns it.
#pragma once
#include <atomic>

#include "tracks/trksel/trksel.h"

struct trksel_shared {
  std::atomic<uintptr_t> padbank;  // the stock's pad-bank controller, from its own calls
  // the PAD BANK gesture
  std::atomic<int> bank_down, shift, picked{-1}, enc_delta, enc_turned, pick_pending, applying, grid_used;
  std::atomic<int> mute_combo, tracks_grid, enc_turns, no_pick, plus_swallow, minus_swallow;
  std::atomic<int64_t> hold_time;  // PAD BANK press, or a later SHIFT press during the hold
  // the SEQ gesture
  std::atomic<int> seq_hold, seq_delta, seq_pending, seq_enc_used, seq_used, seq_pad{-1}, queued{-1}, midi_steps;
  std::atomic<int64_t> seq_time, seq_release_time;
  std::atomic<int> sample_held;
};
extern trksel_shared trksel_state;

const trksel_stock& trksel_stock_calls();
int trksel_debug();
int64_t trksel_now();
uintptr_t trksel_controller();  // the pad-bank controller, 0 when unknown
int trksel_pick_target(int tracks, int current);
void trksel_post(void (*invoker)(void*));
void trksel_set_combination();
// The pick lights (trksel_lights.cpp): the pad-bank light update, posted to the UI thread, and
// a new PAD BANK hold forgetting the cached colours and banks.
void trksel_bank_lights(void*);
void trksel_forget_picks();
// The labels' hooks (trksel_label_a64.cpp): the label text and paint, the two boxes, and the
// refresh's redraw of the label and the name field; `trksel_label_pad` is the label's last pad.
void trksel_label_init(uintptr_t base);
void trksel_bounds_init(uintptr_t base);
void trksel_redraw_labels();
int trksel_label_pad();
