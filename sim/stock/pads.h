// The selection that names the current drum program and the selected pad (reached from the
// AutomationParameterSetter).
#pragma once
#include <cstdint>

#include "objects.h"
#include "project.h"

struct StockSelection {
  StockProgram* program;
  int32_t pad;  // -1 none
};

// The selection the setter points to (built once, with its program).
StockSelection* pads_selection();
STOCK void stock_select_pad(StockSelection* s, int pad);
