// The stock pad-mute screen (sub-screen 12536): MUTE + pad opens it and toggles the pad's mute;
// while it shows, every pad toggles its mute. A pad's mute is its parameter 526, which the stock
// sets through the pad-parameter setter from whatever thread it is on.
#pragma once
#include <cstdint>

#include "sim/stock/project/project.h"
#include "sim/stock/stock.h"

constexpr int kPadMuteParam = 526;

// The pad-mute screen's press handler: the drum program it mutes pads of.
struct PadMuteHandler {
  StockProgram* program;
  int32_t bank;  // the pad bank its presses come from
  int32_t reserved;
};

// The pad-parameter setter (instrument, parameter, value): any thread may call it.
STOCK void stock_pad_param_set(StockPadInstrument* instrument, int id, float value);
// The pad's mute flag, where the voice engine reads it, made to follow parameter 526.
void pad_mute_flag_follow(StockPadInstrument* instrument);
// A pad press on the pad-mute screen (absolute pad 0-127): an undo step for the pad's mute, then
// the toggle. Two handlers: one for the first eight pads of the grid, one for the other eight.
STOCK void stock_mute_pad_press(PadMuteHandler* h, int pad, float velocity);
STOCK void stock_mute_pad_press_spb(PadMuteHandler* h, int pad, float velocity);
// The undo step of a pad's mute, about to toggle; answers the handler and the pad it was given.
struct PadMuteTarget {
  PadMuteHandler* handler;
  int64_t pad;
};
STOCK PadMuteTarget stock_pad_mute_undo(PadMuteHandler* h, int64_t pad);

bool pad_mute_shown();
void pad_mute_on_note(int note, int velocity);
// A pad press with MUTE held or on the pad-mute screen: true when the screen took it.
bool pad_mute_on_pad(int pad, int velocity);
