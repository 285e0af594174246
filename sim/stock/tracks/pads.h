// The selection that names the current drum program and the selected pad (reached from the
// AutomationParameterSetter).
#pragma once
#include <cstdint>

#include "sim/stock/objects.h"
#include "sim/stock/project/project.h"

struct StockSelection {
  StockProgram* program;
  int32_t pad;  // -1 none
};

// The selection the setter points to (built once). Its program is the current track's drum
// program, or a spare one while no drum track is current.
StockSelection* pads_selection();
// The current track changed: the selection takes its program.
void pads_follow();
STOCK void stock_select_pad(StockSelection* s, int pad);
STOCK void stock_pad_hit(StockSelection* s, int pad);
STOCK void stock_setter_set_param(AutomationParameterSetter* setter, int id, float value);
STOCK float stock_param_normalized(StockProgram* program, int pad, int id);
// What the stock pad menu's Reset is given: the pad it resets.
struct PadResetRequest {
  StockPadInstrument* pad;
};
STOCK void stock_write_param(StockProgram* program, int pad, int id, float value);
STOCK int stock_pad_reset(PadResetRequest* r);
struct StockValue;
STOCK void stock_set_u32(StockValue* cell, uint32_t value);
