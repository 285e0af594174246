// The stock's 16 Levels: its object (SixteenLevels) in its owner, the button that turns it on and
// cycles its type, and its pads, which play the source pad with one of 16 variations.
#pragma once
#include <cstdint>

#include "sim/stock/stock.h"

struct StockEvent;
// on flag; the type (0 Velocity, 1 Tune, 2 Filter, 3 Layer) in two words that the stock keeps
// equal; the source pad; the stock's scale choice (0 Chromatic); the base pad of the chromatic
// layout; state bits (bit 1: the arpeggiator may run).
struct SixteenLevels {
  const void* vtable;
  uint8_t on;
  uint8_t reserved[3];
  int32_t type, type_copy;
  int32_t source, scale, base;
  uint32_t state;
  int32_t reserved2;
};
// Its owner: the object and a counter the button's cycle counts its popups in; stock 1.3.0's
// owner holds the object itself and no counter.
#ifdef VAZ_STOCK_130
struct LevelsOwner {
  SixteenLevels levels;
};
#else
struct LevelsOwner {
  SixteenLevels* levels;
  int32_t counter;
  int32_t reserved;
};
#endif
// A 16 Levels pad's note event gets its variation (Tune: pad - base semitones).
STOCK int stock_l16_map_pad(SixteenLevels* levels, int pad, StockEvent* event);
// The button: on, then each press the next type; past Layer off; the popup "16 Level" names it.
STOCK int stock_l16_cycle(LevelsOwner* owner);
STOCK int stock_l16_button(LevelsOwner* owner);
// A 16 Levels pad pressed (velocity above 0: its mapped event goes to the pad input) or released
// (the source pad's note ends): 1 when 16 Levels is on.
STOCK int stock_l16_play_pad(LevelsOwner* owner, int pad, int zero, int velocity);
// A pad (0-15) pressed or released while 16 Levels is on: 1 when 16 Levels took it.
int levels_on_pad(int pad, int velocity);
void levels_on_note(int note, int velocity);
int levels_command(const char* args);
