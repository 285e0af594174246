// The filter on the stock receiver of MIDI port messages: every channel message wakes the
// screen, a running stem split may drop outside messages, and a program change off the stock's
// own receive channel is dropped.
#pragma once
#include "core/common.h"

struct pcchan_stock {
  uintptr_t (*filemgmt)();    // the stock file-management object, or 0
  uintptr_t settings_vtable;  // the MIDI settings class's vtable
};
void pcchan_use(const pcchan_stock& stock);  // also forgets the cached settings object
// 1 drops the message (the stock receiver is not called).
int pcchan_filter(const void* message, int32_t port);

BKN_EXPORT void pcchan_init(uintptr_t base);
