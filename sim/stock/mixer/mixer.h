// The stock mixer (mixer.cpp): output-buffer sets, the programs' output stages, the bus list
// (the stock's only submix, Submix 1) and the per-period pass from pad voices to the outputs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/builds/layout.h"
#include "sim/stock/project/project.h"

namespace mixer_layout = stock_layout;

// One buffer record: channels, frames, the channel pointers, the samples and the cleared byte.
struct StockOutBuffer {
  uint32_t channels, frames;
  float** pointers;
  float* storage;
  uint8_t empty;  // 1: silent, nothing to clear
  uint8_t rest[mixer_layout::outbuf_size - 25];
  ~StockOutBuffer() {  // non-trivial: new[] keeps the element count before the array
    delete[] storage;
    delete[] pointers;
  }
};

// A set header: its buffer array (from new[]), their count, the set flag and the route of the
// program sum in progress (the global set's; {type, index}).
struct StockOutBufferSet {
  StockOutBuffer* array;
  uint32_t count;
  uint32_t flag;
  int32_t route_type, route_index;
};
// The main mixer's set: the header, then eight inline bus records (the stock uses the first).
struct StockGlobalSet {
  StockOutBufferSet head;
  StockOutBuffer buses[mixer_layout::outset_bus_records];
};

struct StockAudioConfig {
  uint32_t rate;
  uint32_t frames;
};

// The output buffers the stock builds (Out 1/2, Out 3/4), and the output groups its projects
// may name (0 Master, 1 to 3).
constexpr uint32_t kStockOutputs = 2;
constexpr int kStockOutputGroups = 4;

// A program's output stage: the program and its set (buffer 0 its mix, buffer 1 its Submix 1
// send).
struct ProgramStage {
  StockProgram* program;
  StockOutBufferSet* set;
};

struct StockMixer {
  virtual ~StockMixer();
  StockOutBufferSet* outset;            // the global set
  std::vector<StockProgram*> buses;     // the bus list: Submix 1, then what others attach
  StockAudioConfig config;
};

// Called by the audio thread each period: the mixer's pass, the master chain's result in
// left/right (before MAIN VOLUME); 1 when it holds sound.
bool mixer_period(float* left, float* right, int frames);
// The programs that mix follow the project (UI thread); a program about to go leaves first.
void mixer_follow(StockProject* p);
void mixer_drop_program(StockProgram* program);
// The main mixer, built once at start before the UI thread runs (main calls it).
void mixer_start();
// The global set's buffers: the outputs (USB pairs past the first two).
const StockOutBufferSet* mixer_outputs();
// The bus list's program N (1..8) while the list holds it, else null; with _any also a program
// kept past the list's end (a hidden bus; tests set its fields through it).
StockProgram* mixer_bus(int n);
StockProgram* mixer_bus_any(int n);
StockMixer* mixer_main();
// Before a project loads the stock resets its mixer's buses.
STOCK void stock_mixer_reset(StockMixer* mixer);
// The gain a pad's chain gives its voices (chain on): 8 x parameter 1 of each enabled effect
// (so 0.125, as made, leaves it unchanged), as `stock_effect_process` applies it to a block.
float chain_gain(const StockInserts& chain);
