// The pad lights: one owner at a time takes over the 16 pad colours, applied from the audio
// thread right after each block; the stock lighting comes back untouched when it lets go. Also
// the hooks on the stock's own lighting paths: PAD BANK colours, its bank-select mode, the
// SAMPLE-mode painter (multi-selected pads white, repaints coalesced), Pad View highlights and
// the PAD FX light of Pad Mix.
#pragma once
#include "core/common.h"
#include "core/hook.h"

// colours: 16 x 0xRRGGBB to take over, null to release. 0 before padled_init, else 1.
BKN_EXPORT int padled_override(const uint32_t* colours) BKN_WEAK;
void padled_audio_tick() BKN_WEAK;  // the audio-tick fan-out, after every playback write
BKN_EXPORT void padled_bank_repaint();
BKN_EXPORT void padled_sample_repaint();
BKN_EXPORT void padled_padfx_mode(int mode);
BKN_EXPORT void padled_pv_pad(int pad);
BKN_EXPORT void padled_play_pads(int on, int bank, int mask);
// Stores the stock functions and installs the hooks (padled_a64.cpp).
void padled_init(uintptr_t base);

// The upper modules that colour pads; each one's installer fills its own.
struct padled_upper {
  bkn_hook<int(int pad)> multisel_white;  // 1: the pad is multi-selected
  bkn_hook<int(uint32_t* colours)> trksel_bank_rgb;  // 1: the 16 PAD BANK colours are the picks'
};
padled_upper& padled_up();

// ---- the parts the hooks and tests reach ----

// The stock calls the module makes; a null entry leaves that path stock.
struct padled_stock {
  void (*set_colour)(uintptr_t light, uint64_t colour);  // {u32 0xRRGGBB, f32 level}
  void (*bank_paint)(uintptr_t controller);               // the PAD BANK painter (its trampoline)
  void (*entry_float)(uintptr_t entry, float value);
  void (*pad_colour)(uintptr_t light, uint64_t colour);   // per-pad LED colour of two lighting paths
  uint64_t (*make_led_colour)(uint32_t from, int pad, uint64_t colour, float amount);
  void (*post)(void* closure);                            // stock_post_to_ui
  void (*pplall)(uintptr_t painter);                      // the painter's repaint-all (trampoline)
  void (*bank_mode)(uintptr_t controller, int on);        // bank-select mode switch (trampoline)
  void (*ssjob)(uintptr_t job);                           // SAMPLE LED job (trampoline)
  void (*refresh)(uintptr_t object);                      // light refresh (trampoline)
  void (*padfx_led)(uintptr_t object, int value);         // PAD FX LED setter
  uintptr_t (*padbank_object)();                          // context_padbank_object
  uintptr_t painter_vtable, pv_vtable, padmix_vtable;     // classes recognised
  bool pbs_hook, pv_hooks, ssjob_hook;                    // installed hooks
  size_t light_pad;  // where a light notes the pad it shows, for the plain colour calls
};
// Kept by reference: the installer fills in trampolines as its wraps go in.
void padled_use_stock(const padled_stock& stock, int debug);

// The {colour, 1.0} word of a light colour.
uint64_t padled_colour_word(uint32_t rgb);

// Hook handlers.
int padled_ppl(uintptr_t painter, int pad);
void padled_pplall(uintptr_t painter);
void padled_msel(uintptr_t light, uint64_t colour);  // pad in padled_msel_cell
void padled_msel_plain(uintptr_t light, uint64_t colour);  // pad noted in the light
void padled_pbs(uintptr_t controller);
void padled_pbsmode(uintptr_t controller, int on);
int padled_se(uintptr_t lighting);
void padled_pv(uintptr_t light, uint64_t colour);  // pad in padled_pv_cell
void padled_pv_plain(uintptr_t light, uint64_t colour);  // pad noted in the light
void padled_ssjob(uintptr_t job);
void padled_refresh(uintptr_t object);
extern uint64_t padled_msel_cell, padled_pv_cell;

// Tests: forget everything (the override, the found objects, the requests).
void padled_reset_for_tests();
