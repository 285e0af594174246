#include "undo.h"

#include <cstdio>
#include <deque>
#include <vector>

#include "commands.h"

struct StockCommandManager {
  std::deque<StockCommand*> history;  // oldest first
  std::vector<StockCommand*> redo;
};

namespace {

constexpr size_t kHistory = 8;  // a small history, so that trimming is met
StockCommandManager manager;

uint64_t call(StockCommand* c, int slot) { return reinterpret_cast<command_fn>(c->vtable[slot])(c); }

// One command from the history to the redo list (undone), or back (performed again).
void step(bool undo) {
  auto& history = manager.history;
  auto& redo = manager.redo;
  if (undo ? history.empty() : redo.empty()) return;
  StockCommand* c = undo ? history.back() : redo.back();
  if (undo) {
    history.pop_back();
    redo.push_back(c);
  } else {
    redo.pop_back();
    history.push_back(c);
  }
  call(c, undo ? 1 : 0);
}

int undo_command(const char*) {
  ui_run([](void*) { step(true); }, nullptr);
  printf("undo %zu %zu\n", manager.history.size(), manager.redo.size());
  return 1;
}

int redo_command(const char*) {
  ui_run([](void*) { step(false); }, nullptr);
  printf("redo %zu %zu\n", manager.history.size(), manager.redo.size());
  return 1;
}

}  // namespace

StockCommandManager* command_manager() { return &manager; }

int command_history_length() { return int(manager.history.size()); }

void command_release(StockCommand* c) {
  if (--c->refs == 0) call(c, 3);  // the deleting destructor
}

// Performs the command and records it (with a reference of its own); the redo list goes, and
// the oldest command beyond the history's length is let go.
STOCK int stock_submit_command(StockCommandManager* m, StockCommand* command, void*) {
  call(command, 0);
  command->refs++;
  for (StockCommand* c : m->redo) command_release(c);
  m->redo.clear();
  m->history.push_back(command);
  while (m->history.size() > kHistory) {
    command_release(m->history.front());
    m->history.pop_front();
  }
  return 0;
}

const sim_command undo_commands[] = {{"undo", undo_command}, {"redo", redo_command}, {nullptr, nullptr}};
