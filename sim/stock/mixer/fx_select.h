// The stock FX Select screen of the Knob FX (mode 8357): its list of the Knob FX table's rows,
// moved by the screen's turn handler and by the list's own encoder handler; and the KNOB FX
// button's stock meaning.
#pragma once
#include <cstdint>

#include "sim/stock/stock.h"

struct InsertEffectScreen;
struct StockScreen;
// The list widget: the screen that owns it, the highlighted row and its flags (bit 8: it wraps).
struct FxSelectList {
  StockScreen* owner = nullptr;
  int32_t highlighted = 0;
  uint32_t flags = 0;
};
constexpr uint32_t kFxSelectWraps = 0x100;

// The screen's turn handler: with bit 0 of mode set the turn moves the highlight.
STOCK void stock_knobfx_turn(InsertEffectScreen* screen, int mode, int delta);
// The list's encoder handler: moves the highlight.
STOCK void stock_knobfx_list_encoder(FxSelectList* list, int delta);

void fx_select_attach(InsertEffectScreen* screen);
// KNOB FX (note 0) opens or leaves the Knob FX screen; with SHIFT it opens FX Select.
void fx_select_on_note(int note, int velocity, bool shift);
// The encoder turns the list while FX Select is in front.
void fx_select_on_cc(int controller, int value);
// "fx-select turn|scroll|wrap|pick|state ...".
int fx_select_list_command(const char* args);
