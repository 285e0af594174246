// A switch that makes a program's slot load through its parameter write (the effect id written to
// the slot-select parameter) fail, leaving the slot as it was, as a load the stock gave up on.
#include <cstdio>

#include "sim/stock/commands.h"
#include "sim/stock/mixer/effects.h"
#include "sim/stock/stock.h"

namespace {
int slot_loads_to_fail;  // UI thread

// "slot-fail N": the next N slot loads through a program's parameter write fail.
int slot_fail_command(const char* args) {
  int n;
  if (sscanf(args, "%d", &n) != 1 || n < 0) return 0;
  ui_run([](void* v) { slot_loads_to_fail = *static_cast<int*>(v); }, &n);
  printf("slot-fail %d\n", n);
  return 1;
}
}  // namespace

bool slot_load_fails() {
  if (slot_loads_to_fail <= 0) return false;
  slot_loads_to_fail--;
  return true;
}

const sim_command slot_load_commands[] = {{"slot-fail", slot_fail_command}, {nullptr, nullptr}};
