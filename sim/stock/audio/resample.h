// The stock Resample screen's render: a pad pressed there is the destination of a render of the
// running sequence (kind 2) or, through the render kind that adds a tail (kind 3), of one hit of
// the current pad; the new sample is loaded onto the destination pad as one undo step.
#pragma once
#include <cstdint>

#include "sim/stock/project/project.h"
#include "sim/stock/stock.h"

// The resample controller: the project, the destination pad (bank x 16 + pad) and the screen's
// own tail in seconds; a render is under way while `rendering` is set.
struct ResampleController {
  StockProject* project;
  int32_t dest_pad;
  uint32_t tail;
  int32_t rendering;
  int32_t renders;
};
// A hit as the render hands it on: scope 4 plays the pad through its own Out, scope 0 into an
// output bus (2: the master, past the programs' chains).
struct RenderPadEvent {
  int32_t scope, pad, bus, reserved;
  StockPadInstrument* instr;
  StockProgram* program;
  int64_t frames;  // how long the hit is held
};
// An empty shared handle, as the stock makes one for a pad event's fifth argument.
struct StockHandle {
  void* object;
  void* control;
};
// The master bus object a route names to go straight to the master.
struct StockMasterBus {
  const char* name;
  uint64_t reserved;
};
extern "C" StockMasterBus stock_master_bus;

ResampleController* resample_controller();
// The Resample screen takes the pad (it picks the destination, nothing plays): 1 when shown.
int resample_on_pad(int pad, int velocity);

STOCK int stock_resample_pad(ResampleController* c, int pad);
STOCK int64_t stock_render_kind2(ResampleController* c, StockProject* project, const char* path, int64_t bars,
                                 int64_t sequence, int64_t rate, int64_t flags);
#ifdef VAZ_STOCK_130
STOCK int64_t stock_render_kind3(ResampleController* c, StockProject* project, const char* path, int64_t tail,
                                 int64_t sequence, int64_t rate, int64_t flags, int64_t a, int64_t b);
#else
STOCK int64_t stock_render_kind3(ResampleController* c, StockProject* project, const char* path, int64_t tail,
                                 int64_t sequence, int64_t rate, int64_t flags, int64_t a, int64_t b, int64_t c2);
#endif
STOCK void stock_render_pad_event(RenderPadEvent* e, int64_t from, int64_t frames, int64_t zero, StockHandle* handle);
STOCK void stock_handle_init(StockHandle* h);
STOCK void stock_resample_done(ResampleController** c, StockSample** sample);
STOCK StockTrack* stock_resample_dest_track(StockProject* project);
// The pad cells' setters.
STOCK void stock_set_pad_trigger(StockPadInstrument* pad, int32_t mode);
STOCK void stock_set_pad_slot_int(StockPadInstrument* pad, int32_t k, int32_t value);
STOCK void stock_set_pad_slot_float(StockPadInstrument* pad, int32_t k, float value);
STOCK void stock_set_pad_level(StockPadInstrument* pad, float gain);  // a linear gain
STOCK void stock_set_inserts_on(StockInserts* chain, int on);
