// "_" in the stock name entry: once the stock is up, one more entry is written into its own
// character table {data, capacity (u32), count (u32)}, which must already have room for it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/common.h"

struct namechar_stock {
  uintptr_t table;                            // the stock's character table
  size_t entry_size;                          // one string handle; its first word points to the text
  int (*ready)();                             // Sample Select is found and the stock has painted
  void (*post)(void (*fn)(void*));            // runs fn on the stock UI thread
  void (*make)(uintptr_t entry, const char*); // a stock string made in place
  void (*sleep_ms)(int ms);
};
void namechar_use(const namechar_stock& stock);

BKN_EXPORT void namechar_init(uintptr_t base);
// The table as it is expected before the change: 40 entries, room for more, "#" last.
bool namechar_expected(uintptr_t data, uint32_t count, uint32_t capacity, const char last[2]);
// On the stock UI thread: adds "_" when the table is as expected, else logs why not.
void namechar_change(void*);
// The thread's body: waits for the stock (500 ms a check, 600 checks), then posts the change.
void* namechar_thread(void*);
