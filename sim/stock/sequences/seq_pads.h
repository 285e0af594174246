// The stock SEQ pad mode (screen 8364): the 16 pads of the current bank stand for sequences
// 16 x bank + 0..15. Its paint (seq_pads_paint.S) asks each pad's colour of stock_seq_pad_colour
// (seq_pad_colour.S): the current sequence in the mode's current colour, a sequence whose used
// byte is set in the stock's fixed yellow, others dark.
#pragma once
#include <cstdint>

#include "sim/stock/stock.h"

struct StockProject;
struct StockSequence;
struct PadLedController;
constexpr int kSeqPadScreen = 8364;

struct StockSeqPadMode {
  uint32_t flags = 0;             // bit 0: open
  int32_t screen = kSeqPadScreen;  // the screen the mode belongs to
  StockProject* project = nullptr;
  uint32_t colours[3] = {0x00ff00, 0xffff00, 0x003f00};  // current, used, the current's blink
  uint32_t reserved = 0;
  PadLedController* lights = nullptr;
  void (*led_set)(PadLedController*, int, uint32_t) = nullptr;  // called through a register
  StockSequence* shown = nullptr;  // the current sequence at the last paint
};

// A pad's light in that mode: 0xRRGGBB at full level.
STOCK void stock_pad_led_set(PadLedController* lights, int pad, uint32_t rgb);
extern "C" void stock_seq_pads_paint(StockSeqPadMode* mode);
extern "C" void stock_seq_pad_colour(StockSeqPadMode* mode, int pad);
// The stock switched to mode `mode`: the SEQ pad mode opens (and paints) or closes.
void seq_pads_on_mode(int mode);
