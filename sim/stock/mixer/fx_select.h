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

// The KNOB FX button: the mode manager it opens on, whether SHIFT was held at its press, and its
// state word (bit 0: the Knob FX screen is open, where a plain press leaves it).
struct ModeManager;
struct KnobFxButton {
  ModeManager* modes = nullptr;
  uint8_t shifted = 0;
  uint8_t reserved[3] = {};
  uint32_t state = 0;
};
// pressed bit 0: a press (a release does nothing).
STOCK void stock_knobfx_button(KnobFxButton* button, int pressed);

void fx_select_attach(InsertEffectScreen* screen);
// KNOB FX (note 0) opens or leaves the Knob FX screen; with SHIFT it opens FX Select.
void fx_select_on_note(int note, int velocity, bool shift);
// The encoder turns the list while FX Select is in front.
void fx_select_on_cc(int controller, int value);
// "fx-select turn|scroll|wrap|pick|state ...".
int fx_select_list_command(const char* args);
