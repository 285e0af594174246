// The Sample screen's Chop mode (chop.cpp): its state reached from the screen, each pad's chop
// settings, the K3 handler, taps, the entry, the save, the K3 position names, and the words of
// the slice limits (chop_words.S) every chop runs through.
#pragma once
#include <cstdint>

#include "sim/stock/objects.h"
#include "sim/stock/project/project.h"
#include "sim/stock/project/slices.h"
#include "sim/stock/stock.h"

// A pad's chop settings: its type cell (0 Manual, 1 threshold, 2 regions) and a second cell.
struct StockChopSettings {
  const void* vtable;  // stock_chop_settings_class
  int32_t type = 0, type_rest = 0;
  uint32_t second = 0, second_rest = 0;
};
extern "C" const void* const stock_chop_settings_class[2];
// The Chop view: the type it shows (0 Manual), the pad (the selected one, also outside Chop mode),
// the selected slice index (129: the pad plays one chop of its own) and the current slice (an
// entry of the pad's sample's slices, null none).
struct StockChopView {
  int32_t type = 0, reserved = 0;
  StockPadInstrument* instr = nullptr;
  int32_t slice_index = 0, reserved2 = 0;
  StockSlice* slice = nullptr;
};
// The chop engine's properties: Link Slices and Zero Snap.
struct StockChopEngine {
  StockBoolCell link{}, zero_snap{};
};
// The K3 control of Chop mode: its position (0..4, with the range patched 0..7).
struct StockK3Control {
  StockChopView* view;
  float position = 0;
  int32_t reserved = 0;
};
// What the Sample screen holds of Chop mode.
struct StockChopMode {
  uint8_t flag = 0;  // bit 0: Chop mode
  uint8_t reserved[3] = {};
  int32_t b1_page = 0;
  uint32_t state = 0;  // bit 1: the Chop page is live
  int32_t reserved2 = 0;
  StockChopView* view;
  StockChopEngine* engine;
  StockK3Control* k3;
};
// A tap: its amount (where in the sample, 0..1) and the sample; a played tap: the slice.
struct StockChopTap {
  float amount;
  int32_t reserved;
  StockSample* sample;
};
struct StockChopTapPlay {
  uint32_t slice;
  int32_t reserved;
  StockSample* sample;
};

StockChopMode* chop_mode();
StockChopSettings* chop_settings_of(StockPadInstrument* pad);  // made on first use
STOCK void stock_set_chop_type(StockChopSettings* settings, int type);
STOCK void stock_chop_tap(StockChopTap* tap);
STOCK void stock_chop_tap_play(StockChopTapPlay* play);
STOCK int stock_chop_k3(StockK3Control* k3, float position);
STOCK void stock_chop_k3_update(StockK3Control* k3);
STOCK void stock_chop_reset(StockChopView* view);
STOCK void stock_chop_enter(SampleScreen* screen);
STOCK void stock_chop_save(StockChopSettings* settings, StockChopSaved* saved, int64_t reserved);
STOCK void stock_chop_type_name(StockString* out, double position);
STOCK void stock_slices_whole(SliceHolder* holder, int64_t first, int64_t count, int64_t frames);
// In Chop mode the pads of the shown bank are lit by Chop mode's pad lights (chop_lights.cpp):
// true when it painted them.
bool chop_lights_paint();
// The Chop view follows the selected pad.
void chop_follow(StockPadInstrument* pad);
// The view's selected slice: index I of the pad's slices (129: one chop; past the slices: none).
void chop_select_slice(int index);
// A sample's slices changed: the view's current slice is the one at its index again.
void chop_slices_changed(StockSample* sample);
// The stock Extract of the Sample screen (traced "stock-extract"), and the undoable edit that
// gives a layer one slice to play ("Set Pad Slice").
STOCK void stock_extract(SampleScreen* screen);
STOCK void stock_set_pad_slice(StockController* controller, LayerRegion* region, const StockSlice* slice,
                               const StockString* name, const StockString* second);
// K3 (cc 18) on the Sample screen in Chop mode.
void chop_on_cc(int controller, int value);

// chop_words.S: each holds the one stock word a slice limit patch rewrites.
extern "C" {
uint32_t stock_chop_mask1(uint32_t i);  // index & 0xF (rows 1-7)
uint32_t stock_chop_mask2(uint32_t i);
uint32_t stock_chop_mask3(uint32_t i);
uint32_t stock_chop_mask4(uint32_t i);
uint32_t stock_chop_mask5(uint32_t i);
uint32_t stock_chop_mask6(uint32_t i);  // ANDS
uint32_t stock_chop_mask7(uint32_t i);
uint32_t stock_chop_allow1(uint32_t over);  // over ^ 1 (rows 8-9)
uint32_t stock_chop_allow2(uint32_t over);
uint32_t stock_chop_room(int32_t count);  // count < 16 (row 10)
uint32_t stock_chop_past_last1(int32_t i);  // i > 15 (rows 11-12)
uint32_t stock_chop_past_last2(int32_t i);
uint32_t stock_chop_bank_end1(int32_t i);  // i > 15 (rows 13-17)
uint32_t stock_chop_bank_end2(int32_t i);
uint32_t stock_chop_bank_end3(int32_t i);
uint32_t stock_chop_bank_end4(int32_t i);
uint32_t stock_chop_bank_end5(int32_t i);
float stock_chop_k3_top();            // 4.0 (the K3 range)
float stock_chop_k3_clamp_top();      // 4.0
uint32_t stock_chop_k3_manual(int32_t position);  // position == 4
uint32_t stock_chop_thr_room(int32_t count);      // count < the threshold limit (128)
uint32_t stock_chop_snap(uint32_t engine_snap);   // 1: slice points snap to zero crossings
extern const double stock_chop_k3_range;          // 4.0
}
