// STOP on the Sample Record screen stops a running pad recording and stays on the screen: the
// stock handler's words 1-5 become a jump to our handler, once all twelve are the build's.
#pragma once
#include <cstddef>

#include "core/common.h"

constexpr int kSrstopWords = 12, kSrstopJumpWord = 1, kSrstopJumpWords = 5;

// How the stock code is read and changed: in the library the stock's pages through the patch
// engine's page functions; tests give their own.
struct srstop_io {
  uint32_t (*read)(uintptr_t at);
  int (*protect)(uintptr_t page_addr, int prot);  // 0 on success
  void (*flush)(uintptr_t addr, size_t len);
};
// The recording the handler stops: PadRecordMode's identity (its vtable) and stop function.
struct srstop_stock {
  uintptr_t padrec_vtable;
  void (*padrec_stop)(uintptr_t mode);
};

// The words 1-5 the handler at `site` gets: a load of the handler's address, a branch through
// it, a no-op and the address.
void srstop_jump_words(uintptr_t handler, uint32_t out[kSrstopJumpWords]);
// Compares the twelve words at `site` with `stock_words` and the stop function's first word,
// then writes the jump to `handler`; 0 when installed. Logs each outcome.
int srstop_start(uintptr_t site, const uint32_t* stock_words, uintptr_t stop_function, uintptr_t handler,
                 const srstop_stock* stock, const srstop_io* io);
// The stock handler's replacement: (the handler's object, the button argument).
void srstop_stop(uintptr_t object, uint64_t button);
void srstop_init(uintptr_t base);
