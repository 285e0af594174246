// The stock Pad FX ('PCtl'): its controller, which the pads of the Pad FX screen press, release
// and press harder, and which the stock tells when the Pad FX screen is left; the effect's
// processor (its DSP object) with a pad table of one slot per pad; the processor's process
// function on the audio thread, where an active pad's effect is heard at its depth.
#pragma once
#include <cstdint>

#include "sim/stock/stock.h"

struct StockEffect;
struct PadFxProperties;

constexpr int kPadFxPads = 16;
struct PadFxSlot {
  uint32_t flags = 0;    // bit 0: the pad keeps momentary behaviour
  int32_t activity = 0;  // above 0 while the pad's effect plays
  float depth = 0;
};
struct PadFxPadTable {
  virtual ~PadFxPadTable();
  PadFxSlot slot[kPadFxPads];
};
struct PadFxProcessor {
  virtual ~PadFxProcessor();
  PadFxPadTable* table = nullptr;
  int32_t count = 8;  // parameters
  float value[8] = {};
  double phase = 0;
  uint32_t calls = 0;  // process calls
};
struct PadFxController {
  virtual ~PadFxController();
  uint32_t presses = 0, releases = 0, pressures = 0, leaves = 0;
};

STOCK void stock_padfx_press(PadFxController* c, int64_t pad, float depth);
STOCK void stock_padfx_release(PadFxController* c, int64_t pad);
STOCK void stock_padfx_pressure(PadFxController* c, int64_t pad, float pressure);
STOCK void stock_padfx_leave(PadFxController* c);
STOCK void stock_padfx_process(PadFxProcessor* p, float** channels, uint64_t count, int64_t frames);
STOCK float stock_padfx_param(PadFxProcessor* p, int64_t index);
STOCK void stock_padfx_set_param(PadFxProcessor* p, int64_t index, float value);

// A fresh 'PCtl' effect's processor, and its end with the effect.
void padfx_attach(StockEffect* fx);
bool padfx_free(StockEffect* fx);
PadFxProcessor* padfx_processor(const StockEffect* fx);  // null for another effect
// A pad message (0x90, 0x80, 0xa0) while the Pad FX screen is in front goes to the controller
// (true), not to the pads' voices.
bool padfx_on_pad(int pad, int status, int value);
// The stock left its Pad FX mode.
void padfx_mode_left();
