// The stock objects that keep a pointer to the effect they serve (sim/stock/mixer/perf_objects.cpp):
// insert handlers behind effect screens, the Pad FX properties, the COMPRESSOR screen's meter and
// the Flex Beat properties. They read their effect after every UI job; a dead effect read is a
// stock fault.
#pragma once
#include <cstdint>
#include <string>

#include "sim/stock/mixer/effects.h"
#include "sim/stock/stock.h"

struct StockInserts;
struct StockProgram;
struct MasterProgram;

// What an effect screen reads: the effect it shows.
struct InsertInner {
  StockEffect* effect = nullptr;
};
struct InsertHandler {
  virtual void shown();
  StockEffect* effect = nullptr;
  InsertInner* inner = nullptr;
  StockProgram* owner = nullptr;  // the program whose chain holds the effect
  int32_t slot = -1;
  int32_t reserved = 0;
};
struct PadFxProperties {
  virtual void shown();
  StockEffect* effect = nullptr;
};
struct CompressorMeter {
  virtual void shown();
  StockEffect* effect = nullptr;
  StockProgram* program = nullptr;  // whose Color Comp the meter reads
};
// What the COMPRESSOR screen shows: its effect reference and the program it belongs to.
struct CompressorView {
  StockEffect* effect = nullptr;
  StockProgram* program = nullptr;
};
// Through the link the Flex Beat effect is reached; its timer runs for one master slot.
struct FlexBeatLink {
  StockEffect* effect = nullptr;
  int32_t timer_on = 0;
  int32_t timer_slot = -1;
};
struct FlexBeatProperties {
  virtual void shown();
  FlexBeatLink* link = nullptr;
};

STOCK InsertHandler* stock_insert_handler_ctor(void* memory, StockProgram* owner, int64_t slot, StockEffect* effect);
STOCK void stock_insert_handler_dtor1(InsertHandler* handler);
STOCK void stock_insert_handler_dtor0(InsertHandler* handler);
STOCK PadFxProperties* stock_padfx_props_ctor(void* memory);
STOCK void stock_padfx_props_dtor1(PadFxProperties* props);
STOCK void stock_padfx_props_dtor0(PadFxProperties* props);
STOCK FlexBeatProperties* stock_flexbeat_props_ctor(void* memory);

// Built while the application starts; the Pad FX properties are built again at every project change.
PadFxProperties* perf_padfx_make();
PadFxProperties* perf_padfx_props();  // the current ones, or null
FlexBeatProperties* perf_flexbeat_make();
void perf_project_changed();
// The stock's own placement into a chain, and the user's choice of an effect on the Out 1/2 master.
void perf_slot_set(const StockInserts* chain, int slot, StockEffect* effect);
void perf_master_chosen(int slot, StockEffect* effect);
void perf_effect_gone(const StockEffect* effect);
// The COMPRESSOR screen's meter update and its checks, after each job (compressor.cpp).
struct CompressorScreen;
void compressor_read(CompressorScreen* screen);
// A program goes: its chain's destructor (on this thread, or with SIM_CHAIN_DTOR=thread on
// another), its reference entries dead.
void compressor_program_gone(StockProgram* program, StockInserts* chain);
// Every object reads its effect (the UI thread, after each job).
void perf_objects_read();
std::string perf_objects_text();
