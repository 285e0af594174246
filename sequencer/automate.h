// Automation written into stock sequences: single points given by a caller, and which pads have
// a point of a parameter at a tick. Each write is one stock edit of the event list.
#pragma once
#include "core/common.h"

struct automation_point {
  int64_t tick;
  float value;
  int32_t target;   // the note 0..127 of the pad it automates
  int32_t replace;  // nonzero: an existing point at that tick with another value is replaced
  uint32_t reserved;
};

// Stores the stock load address once.
BKN_EXPORT void automate_init(uintptr_t base);
// ORs into `set` (bits 0..63 in the first word) the pad notes 0..127 that have a point of `param`
// exactly at `tick`.
BKN_EXPORT void automate_notes_at(uintptr_t list, int param, int64_t tick, uint64_t set[2]);
// Adds the points as one stock edit named "Pad Mutes": the number added, 0 when nothing was.
BKN_EXPORT int automate_add_points(uintptr_t controller, uintptr_t list, int param, const automation_point* points,
                                   int count);

// The stock services the writes use; automate_init fills them, tests give their own.
struct automate_stock {
  void* (*set_init)(void* set);  // an empty event set in L::evset_size + 8 bytes
  void (*set_insert)(uintptr_t set, uintptr_t event);
  void (*set_free)(uintptr_t set, uintptr_t root);
  // One undoable edit: 1 when the stock made the command.
  int (*edit)(uintptr_t controller, uintptr_t list, void* remove, void* add, const char* name, int flags);
};
void automate_use_stock(const automate_stock& stock, uintptr_t base);
