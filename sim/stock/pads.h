// The least of the stock project model that the pad tools need: the current drum program with
// its 128 pad instruments and their parameter values, and the selection that names the program
// and the selected pad (reached from the AutomationParameterSetter).
#pragma once
#include <cstdint>

#include "objects.h"

constexpr int kPadParams = 1200;  // parameter ids below this
struct StockPadParams {
  float value[kPadParams];  // normalised 0..1, by parameter id
};
struct StockPadInstrument {
  void* reserved;
  StockPadParams* params;
};
struct StockProgram : StockObject {
  StockPadInstrument** pads_begin;
  StockPadInstrument** pads_end;
};
struct StockSelection {
  StockProgram* program;
  int32_t pad;  // -1 none
};

// The selection the setter points to (built once, with its program).
StockSelection* pads_selection();
