// The stock channel meters and solos (meters.cpp): the audio thread's readings while a meter has
// users, and the silent flags a solo sets.
#pragma once
#include "sim/stock/project/project.h"

struct ProgramStage;
// A voice's or a bus's block peaks go into its channel while the channel is metered.
inline void meter_block(StockChannelTail& c, float left, float right) {
  if (c.meter_users <= 0) return;
  if (left > c.block_l) c.block_l = left;
  if (right > c.block_r) c.block_r = right;
}
// The period's end: every metered channel of the stages' programs and their pads, and the master
// with the output's peaks, shows its block's peaks and keeps its holds.
void meters_publish(const std::vector<ProgramStage*>& stages, float master_left, float master_right);
// The period's start: the channels a solo leaves out are silent (programs of tracks among
// themselves, the pads of one program among themselves).
void meters_solos(const std::vector<ProgramStage*>& stages);
STOCK void stock_meter_take(int32_t* meter);
STOCK void stock_meter_release(int32_t* meter);
STOCK void stock_meter_reset(int32_t* meter);
