// The stock's 16 Levels: its object (SixteenLevels) in its owner, the button that turns it on and
// cycles its type, and its pads, which play the source pad with one of 16 variations.
#pragma once
#include <cstdint>

#include "sim/stock/objects.h"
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
// The 16 Levels pad lights: the pad-light function paints a pad violet through one call of the
// LED colour function and one paint (through the object's paint pointer; a plain call on stock
// 1.3.0). Its seventh vtable slot repaints one pad, the eighth all of them; the pad container's
// class marks it and holds the pad count.
struct LevelPads : StockObject {
  int32_t count = 16;
};
struct PadLight;
struct LevelLights : StockObject {
  virtual void unused3() {}
  virtual void unused4() {}
  virtual void unused5() {}
  virtual void repaint_pad(int pad);
  virtual void repaint_all();
  SixteenLevels* levels = nullptr;
  LevelPads* pads = nullptr;
  void (*paint)(PadLight* light, uint64_t colour) = nullptr;
};
STOCK void stock_l16_pad_light(LevelLights* lights, int pad);
// The hold function: the stock notes the pad held (traced "l16-hold P").
STOCK void stock_l16_hold(SixteenLevels* levels, int pad);
// 1 when the Tune popup names the stock's scale choice (one conditional branch decides).
extern "C" int stock_l16_tune_named(SixteenLevels* levels);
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
SixteenLevels* levels_current();
void levels_on_note(int note, int velocity);
int levels_command(const char* args);
