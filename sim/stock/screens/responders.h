// The stock's control responders around Step Edit (responders.cpp): the fader responder, which
// applies the FADER menu's mapping, the step-fader responder that takes the fader in Step Edit,
// the Step Edit switch between them, and the Note Repeat responder the mode sites switch.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sim/stock/objects.h"

struct FaderMenu;
struct StockProject;
struct StepFaderResponder : AC50FaderResponder {};
// Holds both fader responders; switches them when Step Edit opens or closes.
struct StepEditFaderSwitch : StockObject {
  AC50FaderResponder* fader = nullptr;
  StepFaderResponder* step_fader = nullptr;
};

// A screen came to the front: Step Edit's switch and the Note Repeat sites run.
void responders_on_front(const char* screen);
// The fader moved: the responder switched on takes it, on the UI thread.
void responders_on_cc(int controller, int value);
// The label of the fader's mapping, written into `out`, while the fader responder takes the
// fader, else null. The display and the UI thread both ask, each with a buffer of its own.
const char* responders_fader_label(char* out, size_t size);

// flags bit 0: Step Edit opens
STOCK void stock_stepedit_switch(StepEditFaderSwitch* s, int flags);
// A fader move on the menu's mapping: the plain one, and the one that also records the move.
STOCK void stock_fader_map_plain(void* mapping, FaderMenu* menu, float position);
STOCK void stock_fader_map_record(void* mapping, FaderMenu* menu, float position);
// fader_volume.S: Kit Volume's write (target 0x100, scope 1 the kit).
STOCK void stock_fader_kit_volume(StockProject* project, float position);
STOCK void stock_fader_volume_write(StockProject* project, void*, void*, int scope, int target, float position);
STOCK void stock_fader_mapping_label(FaderMenu* menu, StockString* out);
// nr_responder.S: the Note Repeat responder switched as a mode comes in.
STOCK void stock_nr_base_mode(StockSwitchCell* cell, int mode);
STOCK void stock_nr_top_mode(StockSwitchCell* cell, int mode);
#ifdef VAZ_STOCK_130
// fader_volume.S: the level the fader shows, read from Kit Volume's target.
STOCK float stock_fader_kit_level(StockProject* project);
STOCK float stock_fader_volume_read(StockProject* project, void*, void*, int scope, int target);
#endif
