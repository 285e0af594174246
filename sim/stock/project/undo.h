// The stock command manager: commands are performed and recorded in the undo history, undone and
// redone, and destroyed when the history is trimmed or a new command drops the redo tail. Undo
// groups gather the commands submitted while they are open into one compound step.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "sim/stock/project/project.h"
#include "sim/stock/stock.h"

// A stock command: its vtable (perform, undo, destructor, deleting destructor, merge), its kind
// and its references (whoever made it holds one; the command manager takes one when it records
// the command): it is destroyed when the last goes.
struct StockCommand {
  const void* const* vtable;
  int32_t kind;
  int32_t refs;
};
using command_fn = uint64_t (*)(StockCommand*);

// A compound step: its children {command, control block}, performed forwards, undone backwards.
struct UndoChild {
  StockCommand* command;
  void* control;
};
struct CompoundCommand : StockCommand {
  std::vector<UndoChild> children;
  StockString name, second;
};

// One step of the history: the command (a group or a lone command) first.
struct HistoryEntry {
  StockCommand* command;
  void* control;
  int64_t reserved;
};
static_assert(sizeof(HistoryEntry) == 24);

// The history holds done steps before `position` and the redo tail from it on, in the standard
// library's double-ended queue (21 entries to a block). While a group is open `open_group` names
// the innermost one; `busy` is set while an Undo or Redo runs.
struct StockCommandManager {
  int32_t depth;  // undo groups open
  int32_t reserved;
  std::deque<HistoryEntry> history;
  int64_t position;
  CompoundCommand* open_group;
  int32_t busy;
  int32_t reserved2;
  std::vector<CompoundCommand*> open;  // outermost first
};

// What opening a group answers; the stock closes the group with it.
struct UndoGroupRecord {
  StockCommandManager* manager;
  CompoundCommand* group;
  int64_t depth;  // the manager's depth before the group opened
};
static_assert(sizeof(UndoGroupRecord) == 24);

extern "C" const void* const stock_group_vtable[];
StockCommandManager* command_manager();
STOCK int stock_submit_command(StockCommandManager* m, StockCommand* command, void* control);
STOCK UndoGroupRecord stock_undo_group_begin(StockCommandManager* m, const StockString* name,
                                             const StockString* second);
STOCK void stock_undo_group_end(UndoGroupRecord* record);
STOCK int stock_undo(StockCommandManager* m);
STOCK int stock_redo(StockCommandManager* m);
void command_release(StockCommand* command);
// A shared pointer's control block over a command: the command lives while `uses` is above 0.
struct CommandControl {
  const void* const* vtable;  // slot 0: dispose
  int32_t uses, weak;
  StockCommand* command;
};
// A control block holding one use and one weak count; its dispose releases the command.
CommandControl* command_control(StockCommand* command);
// A command with a name (the base command the stock's named commands build on): the base
// constructor `stock_command_ctor` (command, name, flag, flag) sets the base vtable, one
// reference, the name and the two flags.
struct NamedCommand : StockCommand {
  StockString name;
  uint8_t flags[2];
  uint8_t reserved[6];
};
STOCK void stock_command_ctor(NamedCommand* c, const StockString* name, int flag_a, int flag_b);
// The integer value-change command: sets its target cell to the value, Undo back to the old one.
// The stock makes it in one 144-byte block with its shared-pointer control block in front
// (`stock_intcmd_control_vtable`), its listener node linked into the target's list; its
// destructor unlinks the node, and the last reference frees the whole block.
struct IntValueCommand : NamedCommand {
  CellListener node;
  StockIntCell* target;
  int32_t value, old;
  StockString second;
};
extern "C" const void* const stock_intcmd_vtable[];
extern "C" const void* const stock_intcmd_listener_vtable[];
extern "C" const void* const stock_intcmd_control_vtable[];
int command_history_length();
void command_history_clear();  // a project was loaded  // the commands done
// The name of the step Undo would undo next ("" when none).
const char* command_undo_name();

// Trimming the history: the oldest steps go (their commands released) until `keep` remain, the
// redo tail and the position shifted with them; the change is announced apart. While the audio
// engine runs the stock does not trim (the engine reads the steps' samples): it says so and
// keeps every step.
STOCK void stock_undo_keep_newest(StockCommandManager* m, int64_t keep);
STOCK void stock_undo_history_changed(StockCommandManager* m);

// The audio engine the file management holds: running or stopped. Stock 1.3.0 answers its state
// in a record {state, shared reference to the engine} whose reference the caller releases.
struct StockEngine {
  int32_t running = 1;
  int32_t reserved = 0;
};
StockEngine* stock_engine();
#ifdef VAZ_STOCK_130
struct EngineControl;
struct EngineState {
  int64_t running;
  StockEngine* engine;
  EngineControl* control;
};
STOCK EngineState stock_engine_running(StockEngine* e);
#else
STOCK int stock_engine_running(StockEngine* e);
#endif
STOCK void stock_engine_set_running(StockEngine* e, int on);

// A destructive sample edit's command: a shared reference to the sample file it wrote. The
// nine path commands name a file by its path alone (`stock_path_command_vtables`, five slots
// each).
struct SampleFileCommand : StockCommand {
  StockSample* sample;
  SampleControl* control;
};
struct PathCommand : StockCommand {
  StockString path;
};
extern "C" const void* const stock_sample_file_command_vtable[];
extern "C" const void* const stock_path_command_vtables[9][5];
// The bytes the history's sample files hold, for the memory monitor.
int64_t command_history_bytes();
