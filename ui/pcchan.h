// The filter on the stock receiver of MIDI port messages: every channel message wakes the
// screen, a running stem split may drop outside messages, and a program change off the stock's
// own receive channel is dropped.
#pragma once
#include "core/common.h"
#include "core/hook.h"

struct pcchan_stock {
  uintptr_t (*filemgmt)();    // the stock file-management object, or 0
  uintptr_t settings_vtable;  // the MIDI settings class's vtable
  int by_root;                // no vtable: the settings hold the file management's root pointer
};
void pcchan_use(const pcchan_stock& stock);  // also forgets the cached settings object
// 1 drops the message (the stock receiver is not called).
int pcchan_filter(const void* message, int32_t port);

BKN_EXPORT void pcchan_init(uintptr_t base);

// The stem split job, which may drop outside messages while it runs (not built yet); its
// installer fills this.
struct pcchan_upper {
  bkn_hook<int(const uint8_t* bytes, int count)> split_midi_drop;  // 1 drops
};
pcchan_upper& pcchan_up();
