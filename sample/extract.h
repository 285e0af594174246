// Chop events moved to extracted pads; for now the two stock event-list services other modules
// share: an empty stock event set and one undoable edit of an event list.
#pragma once
#include "core/common.h"

// Makes the 48-byte area an empty stock ordered set (all zero, the header's links at itself);
// returns it.
BKN_EXPORT void* extract_rbt_init(void* set);
// One undoable stock edit of the list, named `name`: the remove set's events out, the add set's
// in. The command the stock made, else 0 (also before extract_init).
BKN_EXPORT uintptr_t extract_evlist_cmd(uintptr_t controller, uintptr_t list, void* remove, void* add, const char* name,
                                        int flags);
// 1 once extract_init has kept the stock functions the edit calls.
BKN_EXPORT int extract_ready();
// 1 while the Sample screen shows its Chop mode. Not built yet.
BKN_EXPORT int extract_chop_active() BKN_LATER;

// The stock functions of the edit; without all four, no edit is made.
struct extract_edit_answer {
  uintptr_t command, control;
};
struct extract_stock {
  extract_edit_answer (*edit_events)(uintptr_t controller, uintptr_t list, void* remove, void* add, void* third,
                                     const void* name, const void* second, int mode);
  void (*string_make)(void* s, const char* text);
  void (*string_free)(void* s);
  void (*release_ref)(uintptr_t control);
};
void extract_use_stock(const extract_stock& stock);
void extract_init(uintptr_t base);  // extract_a64.cpp
