// The stock's arpeggiator in the Note Repeat step: its state holds one float per held entry (the
// held pads, 0 when not held); each step asks the trigger for every entry and plays the 16 Levels
// pad of each entry it triggered.
#pragma once
#include <cstdint>

#include "sim/stock/stock.h"

struct ArpState {
  float held[64];
  int32_t steps;  // steps so far
  int32_t reserved;
};
// 1 when entry `held` (0-63) plays in this step: the stock's own arpeggiator plays every held entry.
STOCK int stock_arp_trigger(ArpState* state, int held);
// One Note Repeat step of the arpeggiator.
STOCK void stock_nr_arp_step(ArpState* state);
