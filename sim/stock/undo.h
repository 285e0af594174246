// The stock command manager: commands are performed and recorded in the undo history, undone and
// redone, and destroyed when the history is trimmed or a new command drops the redo list.
#pragma once
#include <cstdint>

#include "stock.h"

// A stock command: its vtable (perform, undo, destructor, deleting destructor, merge), its kind
// and its references (whoever made it holds one; the command manager takes one when it records
// the command): it is destroyed when the last goes.
struct StockCommand {
  const void* const* vtable;
  int32_t kind;
  int32_t refs;
};
using command_fn = uint64_t (*)(StockCommand*);

struct StockCommandManager;
StockCommandManager* command_manager();
STOCK int stock_submit_command(StockCommandManager* m, StockCommand* command, void* control);
void command_release(StockCommand* command);
int command_history_length();
