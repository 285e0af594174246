// The stock PAD FX mode manager: the base mode (the main screen), the top mode (a sub-screen over
// it, 12416 none) and the stack of sub-screens opened over the top layer (the name entry); the
// PAD FX button of the surface behaviour; the SHIFT holder.
#pragma once
#include <cstdint>

#include "sim/stock/stock.h"

constexpr int kTopLayer = 12416;
constexpr int kModeCompressor = 8356, kModeFxSelect = 8357, kModePadFx = 8358, kModeSample = 8360,
              kModeSampleRecord = 8361, kModeStepEdit = 8366;
constexpr int kTopFlexBeat = 12532, kTopInputConfig = 12533;

struct SampleSaveMode;
struct ModeManager {
  int32_t base;
  int32_t top;
  int32_t depth;    // sub-screens open over the top layer
  int32_t reserved;
  int32_t open[8];  // their ids, the top one last
  SampleSaveMode* save_mode;
};
// The stock's SHIFT state as the surface behaviour reads it (bit 0).
struct ShiftHolder {
  uint32_t bits;
  uint32_t reserved;
};

ModeManager* mode_manager();
ShiftHolder* shift_holder();
struct AC50ControlSurfaceBehaviour;
STOCK void stock_switch_mode(ModeManager* m, int mode);
STOCK void stock_open_subscreen(ModeManager* m, int id);
STOCK void stock_leave_to(ModeManager* m, int id);
// SAMPLE pressed (shift bit 0: SHIFT held): the Sample screen, or with SHIFT Input Config
// (shift_sample.S).
STOCK void stock_shift_sample(ModeManager* m, int shift);
STOCK void stock_sample_button_plain(ModeManager* m);
// bit 0 of state: press
STOCK void stock_padfx_button(AC50ControlSurfaceBehaviour* b, int state);
// The stock screen shown in front follows a mode the stock shows itself (SAMPLE, SEQ).
void modes_front_changed(const char* name);
void modes_on_note(int note, int velocity);
// The mode of the screen in front (top mode, or the base under the top layer), 0 when another
// screen is in front.
int modes_front_mode();
