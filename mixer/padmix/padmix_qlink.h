// The guard in front of every stock insert-FX command: the command factory must be the stock's
// own, with its Q-Link X object working in the factory's project. In the build for stock 1.3.0
// a passing guard also points X's reference, which that build never sets, at a zero block.
#pragma once
#include <cstdint>

#include "core/common.h"

struct padmix_qlink_stock {
  uintptr_t factory_class;  // the command factory's vtable; 0 unknown: every check fails
  int repair;               // the build for stock 1.3.0
};
void padmix_qlink_use(const padmix_qlink_stock* stock);
void padmix_qlink_init(uintptr_t base);  // padmix_qlink_a64.cpp

// 1 when the factory passes; *x gets its Q-Link X object (0 when unreadable).
int padmix_qlink_check(uintptr_t cf, uintptr_t* x);
