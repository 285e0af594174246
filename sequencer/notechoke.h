// With Mute Type at "Audio", a note the stock sequencer dispatches from one of three call sites
// first releases the sounding voices of its pad; To Seq releases a pad's old take the same way.
#pragma once
#include "core/common.h"
#include "core/hook.h"

constexpr int kNotechokeSites = 3;
constexpr size_t kNotechokeMaxVoices = 1024;
constexpr float kNotechokeReleaseTime = 10.0f;
constexpr int kNotechokePadChanged = 64;

// The stock calls and facts the filter needs; tests give their own.
struct notechoke_stock {
  uintptr_t base;
  void (*voice_release)(uintptr_t voice, int how, int zero, float time);
  void (*release_prep)(uintptr_t prep);
  void (*post_event)(uintptr_t listeners, int what, int count, uintptr_t program, uintptr_t pad_index);
  uintptr_t sites[kNotechokeSites];  // return addresses of the dispatch calls, from the base
  uintptr_t drum_vtable;             // the drum program's identity
  size_t drum_voices;                // a drum program's voice vector, then its listener list
  int pad_zero_is_none;              // the note table's 258 is no pad
  int (*mute_type)();                // 0 Audio
};

// Keeps the stock table (null: off). Not for concurrent use with the two calls below.
void notechoke_start(const notechoke_stock* stock);
// Before every stock event dispatch: the voices released for a note from one of the sites.
int notechoke_event(uintptr_t return_address, uintptr_t argument, uintptr_t target, uintptr_t event);
// Releases the pad instrument's voices in the program; the count released.
int notechoke_pad(uintptr_t program, uintptr_t instrument, int how) BKN_WEAK;
// Checks the stock release functions' prologues and wraps the event dispatch.
void notechoke_init(uintptr_t base);
// 1 once the event dispatch is wrapped ("export_dispatch"): the export's filter is asked.
int notechoke_dispatch_wrapped();

// The export's filter, asked after notechoke_event for every dispatched event (target, event):
// 1 keeps the event from the stock.
struct notechoke_upper {
  bkn_hook<int(uintptr_t, uintptr_t)> dispatch_filter;
};
notechoke_upper& notechoke_up();
