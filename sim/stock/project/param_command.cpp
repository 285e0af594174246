// The stock's undoable parameter command made from both of its values: the controller's command
// manager performs it (from before to value) and records it, in the open group while one is open.
#include "sim/stock/commands.h"
#include "sim/stock/project/project.h"
#include "sim/stock/project/undo.h"
#include "sim/stock/tracks/mutes.h"

// how: the stock's origin word (1 from every caller the stand-in knows); kept on the command.
STOCK void stock_param_command(StockController* controller, StockProgram* program, int target, int param, int how,
                               float value, float before) {
  if (!controller || !controller->commands || !program) return;
  auto* c = new ProgramParamCommand{};
  stock_sppc_ctor(c, program, how, target, param, value, before);
  stock_submit_command(controller->commands, c, nullptr);
  command_release(c);
}

// One undoable change of a parameter from before to value, inside the open undo group (how: the
// stock's word, 1 from its mixer).
STOCK void stock_param_change(StockController* controller, StockProgram* program, int target, int param, int how,
                              float value, float before) {
  stock_param_command(controller, program, target, param, how, value, before);
  asm volatile("" ::: "memory");
}
