// Insert effects: what the stock makes for an effect id (its position in the plugin scanner's
// lists), with the class entries the mixer reads (parameter count, value, own setter, the
// descriptor, parameter names) and the location record of the slot that holds it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sim/stock/stock.h"

struct StockInserts;

// The descriptor an effect gives by value: seven stock-string handles (the first its name), the
// uid at byte 72.
struct StockEffectDesc {
  StockString* strings[7];
  uint64_t reserved0[2];
  uint32_t uid;
  uint32_t reserved1;
  uint64_t reserved2[2];
};
static_assert(sizeof(StockEffectDesc) == 96);

// Where an effect sits: the program that owns its chain, the target (257 the program, else the
// pad) and the slot.
struct EffectLocation {
  void* owner = nullptr;
  int32_t target = 257;
  int32_t slot = -1;
};

constexpr int kEffectParams = 8;
// What the stock refill of the master's rows asks of the row-2 effect: a 16-byte record, returned
// in two registers.
struct StockFxSync {
  uint64_t steps, phase;
};
static_assert(sizeof(StockFxSync) == 16);
constexpr int kFilterParams = 16;  // the LP and HP Filters': the frequency is parameter 12
struct StockEffect;
// Every write of an effect's parameter ends here, the effect's own setter's and a program's.
STOCK void stock_effect_set_param(StockEffect* effect, int index, float value);
struct StockEffect {
  virtual ~StockEffect();
  // An effect's memory is poisoned when it goes and never given back, so a stale pointer reads
  // a dead effect (effect_dead) rather than another object.
  static void operator delete(void* memory, size_t size);
  virtual int param_count() const;
  virtual float param_value(int index) const;
  virtual void set_param_value(int index, float value);
  virtual StockEffectDesc describe() const;
  // By value, as the stock returns its strings: built in the caller's result area (x8).
  virtual StockString param_name(int index) const;
  virtual StockFxSync sync_state() const;
  // A parameter's value as the stock shows it (by value, as param_name) and its step count
  // (INT_MAX for a continuous one).
  virtual StockString param_text(int index) const;
  virtual int param_steps(int index) const;
  EffectLocation location;
  int32_t id = 0;
  uint32_t uid = 0;
  int32_t count = kEffectParams;
  float value[kFilterParams] = {};
  const char* name = "";
  StockString desc_strings[7] = {};  // what the last descriptor's handles name
  // Its start: the start byte (cleared before a start), the fade (1 fading in) and its position,
  // the ready word (1 once it plays), and the listeners told of its parameter changes.
  uint8_t started = 1;
  int32_t fade_state = 0;
  float fade_position = 0;
  int32_t ready = 1;
  void* listeners[4] = {};
  int32_t listener_count = 0;
  void* dsp = nullptr;  // its DSP object (effect_dsp.cpp), for the effects that have one
  // The processing state of its DSP object (the parametric EQ's: 1 made, 2 once it runs) and,
  // for a Mother Ducker half, its ducking instance (effect_process.cpp).
  int32_t proc_state = 1;
  struct DuckHalf* duck = nullptr;
};

// What the effects of the stock tell of their parameters (effect_params.cpp): the name (null:
// "Param N"), the value text, the step count (INT_MAX: continuous) and the value a write keeps.
const char* effect_param_name(uint32_t uid, int index);
void effect_param_text(uint32_t uid, int index, float value, char* out, size_t n);
int effect_param_steps(uint32_t uid, int index);
float effect_param_kept(uint32_t uid, int index, float value);

// Every enabled insert of a chain (chain on) runs on the block through `stock_effect_process`;
// a Mother Ducker half there ducks in `group` (the bus it plays on; 0 off the buses).
struct StockAudioBlock;
STOCK void stock_effect_process(StockEffect* fx, StockAudioBlock* block, int frames);
void chain_process(const StockInserts& chain, StockAudioBlock* block, int frames, int group);
// The ducking instance of a Mother Ducker half (effect_process.cpp), made and freed with it.
void duck_attach(StockEffect* fx);
void duck_free(StockEffect* fx);

// A fresh effect of that id (1 and up), null for an id no list names.
StockEffect* effect_make(int id);
StockEffect* effect_clone(const StockEffect& from);
// The "slot-fail" switch (slot_loads.cpp): true while a program's slot load is to fail.
bool slot_load_fails();
bool effect_dead(const StockEffect* effect);
// The plugin scanner's entry for an id: its uid and name; 0 when none.
int plugins_entry(int id, uint32_t* uid, const char** name);

// Loads from descriptors (knobfx_loads.cpp).
struct StockInserts;
struct AC50KnobFxInserts;
STOCK StockEffectDesc stock_effect_creator(uint32_t uid);
STOCK StockEffect* stock_load_insert(StockInserts* owner, int64_t slot, const StockEffectDesc* desc, uint64_t,
                                     const StockString*, uint64_t, int64_t enable);
STOCK void stock_knobfx_load_row(AC50KnobFxInserts* k, int64_t row, int64_t enable);
// The Knob FX object's own code (knobfx_object.cpp): SHIFT with - or + on SAMPLE RECORD, and a knob
// of the KNOB FX screen.
void knobfx_object_on_note(int note, int velocity, bool shift);
void knobfx_object_on_knob(int knob, int value);
void knobfx_object_period();  // audio thread: fade-outs end
