// The Q-Link X object of the command context: the project it works in and the reference the
// stock's insert commands and track deletes read (never set in the build for stock 1.3.0).
#pragma once

struct StockProject;
struct StockProgram;
struct StockController;
struct AutomationParameterSetter;

struct StockQLinkX {
  void* reserved;
  StockProject* project;
  unsigned char state[0x80];
  void* ref;
};

extern "C" const void* const stock_command_factory_vtable[];
StockQLinkX* qlink_make(StockProject* project);
// The application's project changed: X follows it, unless `qlink stale` asked it to stay once.
void qlink_follow(StockController* c);
// An insert command of the program's parameter is submitted through the writer: it registers
// its effect with X, which must work in the context's project, through X's reference.
void qlink_insert_command(AutomationParameterSetter* writer, const StockProgram* program, int target, int param);
void qlink_use(const StockController* c);  // the same for a command of the context itself
// The reference the track deletes hand to the Q-Link owner calls.
void* qlink_ref(const StockController* c);
