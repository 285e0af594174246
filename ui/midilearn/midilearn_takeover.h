// Knob takeover per MIDI source. The stock keeps one soft-takeover record per control, so a
// learned controller and the physical knob would each start from the other's last position and
// jump the value. Around every stock takeover function the record is switched to the source
// that moves now, found among the knob values MIDI learn just played: the record gets back the
// position that source left, and the position it reaches is kept for it.
#pragma once
#include "core/common.h"

// The worker is about to play knob or fader value `value` (0 to 127) for source `key`.
void midilearn_knob_injected(uint32_t key, int value);

// Held around one call of a stock takeover function that moves `records` (addresses of stock
// takeover records) to `position` (0 to 1): switches them before the call and keeps their new
// positions after it. The stock function itself runs without the library's lock, so a stock
// lock it takes can never wait on another thread's takeover; the controls that feed the
// records reach the stock one at a time through the parser dispatch.
class midilearn_takeover_scope {
 public:
  midilearn_takeover_scope(const uintptr_t* records, int count, float position);
  ~midilearn_takeover_scope();
  midilearn_takeover_scope(const midilearn_takeover_scope&) = delete;
  midilearn_takeover_scope& operator=(const midilearn_takeover_scope&) = delete;

 private:
  const uintptr_t* records_;
  int count_;
  bool attributed_;
};

// The debug switch and the clock (monotonic ms); forgets every injection and record.
void midilearn_takeover_use(int debug, uint32_t (*clock)());
