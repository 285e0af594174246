// Automation events in a clip, and the stock erase of them that the erase question's answer runs.
#pragma once
#include <cstdint>

#include "sim/stock/sequences/event_edits.h"

// What the erase question's filter takes: the request's parameter ids, the program and the pad.
struct StockProgram;
// Stock 1.3.0 names one parameter, as its eraser's requests do.
struct EraseFilter {
#ifdef VAZ_STOCK_130
  int32_t id;
  int32_t reserved[3];
#else
  const int32_t* ids_begin;
  const int32_t* ids_end;
#endif
  StockProgram* program;
  int32_t pad;
};
// The stock erase-by-pad filter: an automation point (kind 2) of a parameter the filter names on
// the note of its pad (`filter` an EraseFilter). Bit 0 of the answer accepts.
STOCK int stock_erase_filter_match(const void* filter, const StockEvent* event);
// A filter closure: shaped as the UI queue's closures, its captured bytes the filter's address;
// the test is called with the captured bytes, as an invoker is.
struct FilterClosure {
  unsigned char captured[16];
  int (*manager)(void* dst, const void* src, int op);
  int (*test)(const void* captured, const StockEvent* event);
};
// Erases, as one undoable command, the clip's events the closure accepts (no command when it
// accepts none).
STOCK EditAnswer stock_erase_events(StockController* host, StockClip* clip, const FilterClosure* filter,
                                    const StockString* name);
// The name an erase command keeps for its undo step; null for any other command.
const char* erase_command_name(const StockCommand* c);
