#include "sim/stock/project/undo.h"

#include <cstddef>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/stock/objects.h"

#include "core/builds/layout.h"
#include "sim/stock/commands.h"

const char* command_name(StockCommand* c);

namespace {

constexpr size_t kHistory = 16;  // small, so that trimming is met; ten steps and more fit
StockCommandManager manager;

uint64_t call(StockCommand* c, int slot) { return reinterpret_cast<command_fn>(c->vtable[slot])(c); }

// Takes the step that is done (or undone) into the history at the position: the redo tail goes,
// and the oldest steps beyond the history's length are let go.
void record(StockCommandManager* m, StockCommand* command) {
  for (size_t i = size_t(m->position); i < m->history.size(); i++) command_release(m->history[i].command);
  m->history.resize(size_t(m->position));
  m->history.push_back({command, nullptr, 0});
  while (m->history.size() > kHistory) {
    command_release(m->history.front().command);
    m->history.pop_front();
  }
  m->position = int64_t(m->history.size());
}

void report(const char* what) {
  printf("%s %ld %ld\n", what, long(manager.position), long(manager.history.size()) - long(manager.position));
}

// Set while the UNDO and REDO controls run Undo and Redo: they end with their popup.
bool popup_wanted;

int undo_command(const char* args) {
  popup_wanted = !strcmp(args, "popup");
  ui_run([](void*) { stock_undo(&manager); }, nullptr);
  popup_wanted = false;
  report("undo");
  return 1;
}

int redo_command(const char* args) {
  popup_wanted = !strcmp(args, "popup");
  ui_run([](void*) { stock_redo(&manager); }, nullptr);
  popup_wanted = false;
  report("redo");
  return 1;
}

MessagePopup* message_popup() {
  auto* popups = static_cast<PopupManager*>(stock_object("PopupManager"));
  auto* sample = static_cast<SampleScreen*>(stock_object("SampleScreen"));
  if (!popups && sample) popups = sample->popups;
  return popups ? stock_popup_lookup(popups, stock_layout::message_popup_key) : nullptr;
}

// The popup of an Undo or Redo: its title, the step's name as its text.
void show(const char* title, const char* name, void (*site)(MessagePopup*, StockString*, StockString*)) {
  MessagePopup* popup = message_popup();
  if (!popup) return;
  StockString t, n;
  stock_string_make(&t, title);
  stock_string_make(&n, name[0] ? name : "Undo step");
  site(popup, &t, &n);
  stock_string_free(&t);
  stock_string_free(&n);
}

// "undo-name": the step Undo would undo next, as the stock shows it.
int undo_name_command(const char*) {
  static std::string name;
  ui_run([](void*) { name = command_undo_name(); }, nullptr);
  printf("undo-name \"%s\"\n", name.c_str());
  return 1;
}

}  // namespace

// The compound step's vtable entries.
STOCK uint64_t stock_group_perform(CompoundCommand* g) {
  for (UndoChild& c : g->children) call(c.command, 0);
  return 0;
}
STOCK uint64_t stock_group_undo(CompoundCommand* g) {
  for (auto c = g->children.rbegin(); c != g->children.rend(); ++c) call(c->command, 1);
  return 0;
}
STOCK uint64_t stock_group_dtor(CompoundCommand* g) {
  for (UndoChild& c : g->children) command_release(c.command);
  g->children.clear();
  stock_string_free(&g->name);
  stock_string_free(&g->second);
  return 0;
}
STOCK uint64_t stock_group_dtord(CompoundCommand* g) {
  stock_group_dtor(g);
  delete g;
  return 0;
}

extern "C" __attribute__((used)) const void* const stock_group_vtable[] = {
    reinterpret_cast<const void*>(stock_group_perform), reinterpret_cast<const void*>(stock_group_undo),
    reinterpret_cast<const void*>(stock_group_dtor), reinterpret_cast<const void*>(stock_group_dtord), nullptr};

StockCommandManager* command_manager() { return &manager; }

int command_history_length() { return int(manager.position); }

void command_history_clear() {
  for (const HistoryEntry& e : manager.history) command_release(e.command);
  manager.history.clear();
  manager.position = 0;
}

const char* command_name(StockCommand* c) {
  if (c->vtable == stock_intcmd_vtable) return static_cast<NamedCommand*>(c)->name.data;
  return c->vtable == stock_group_vtable ? static_cast<CompoundCommand*>(c)->name.data : "";
}

const char* command_undo_name() {
  return manager.position <= 0 ? "" : command_name(manager.history[size_t(manager.position - 1)].command);
}

void command_release(StockCommand* c) {
  if (--c->refs == 0) call(c, 3);  // the deleting destructor
}

namespace {
void dispose_control(CommandControl* c) {
  command_release(c->command);
  delete c;
}
const void* const kControlVtable[] = {reinterpret_cast<const void*>(dispose_control)};
}  // namespace

CommandControl* command_control(StockCommand* command) { return new CommandControl{kControlVtable, 1, 1, command}; }

// Performs the command and keeps a reference of its own: in the open group's children while a
// group is open, else in the history.
STOCK int stock_submit_command(StockCommandManager* m, StockCommand* command, void* control) {
  // SIM_SUBMIT_FAIL=1: the manager refuses every command, taking no reference
  static const bool refuse = getenv("SIM_SUBMIT_FAIL") && atoi(getenv("SIM_SUBMIT_FAIL")) == 1;
  if (refuse) return 1;
  call(command, 0);
  command->refs++;
  if (!m->open.empty())
    m->open.back()->children.push_back({command, control});
  else
    record(m, command);
  return 0;
}

STOCK UndoGroupRecord stock_undo_group_begin(StockCommandManager* m, const StockString* name,
                                             const StockString* second) {
  auto* g = new CompoundCommand{};
  g->vtable = stock_group_vtable;
  g->refs = 1;  // the manager's
  stock_string_make(&g->name, name && name->data ? name->data : "");
  stock_string_make(&g->second, second && second->data ? second->data : "");
  UndoGroupRecord r{m, g, m->depth};
  m->open.push_back(g);
  m->open_group = g;
  m->depth++;
  return r;
}

// An inner group becomes a child of the outer one; the outermost enters the history.
STOCK void stock_undo_group_end(UndoGroupRecord* r) {
  StockCommandManager* m = r ? r->manager : nullptr;
  if (!m || m->open.empty() || m->open.back() != r->group) {
    fprintf(stderr, "stock: undo group end without its group\n");
    return;
  }
  m->open.pop_back();
  m->open_group = m->open.empty() ? nullptr : m->open.back();
  m->depth--;
  if (!m->open.empty())
    m->open.back()->children.push_back({r->group, nullptr});
  else
    record(m, r->group);
}

// The two calls that show the popups, each from its own site.
STOCK void stock_undo_popup(MessagePopup* popup, StockString* title, StockString* text) {
  stock_show_popup(popup, title, text);
  asm volatile("" ::: "memory");
}
STOCK void stock_redo_popup(MessagePopup* popup, StockString* title, StockString* text) {
  stock_show_popup(popup, title, text);
  asm volatile("" ::: "memory");
}

STOCK int stock_undo(StockCommandManager* m) {
  if (!m->open.empty() || m->position <= 0) return 0;
  m->busy = 1;
  call(m->history[size_t(--m->position)].command, 1);
  m->busy = 0;
  if (popup_wanted) show("UNDO", command_name(m->history[size_t(m->position)].command), stock_undo_popup);
  return 1;
}

STOCK int stock_redo(StockCommandManager* m) {
  if (!m->open.empty() || m->position >= int64_t(m->history.size())) return 0;
  m->busy = 1;
  call(m->history[size_t(m->position++)].command, 0);
  m->busy = 0;
  if (popup_wanted) show("REDO", command_name(m->history[size_t(m->position - 1)].command), stock_redo_popup);
  return 1;
}

const sim_command undo_commands[] = {
    {"undo", undo_command}, {"redo", redo_command}, {"undo-name", undo_name_command}, {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(StockCommandManager, depth) == L::cmdmgr_depth &&
              offsetof(StockCommandManager, history) == L::cmdmgr_history &&
              sizeof(std::deque<HistoryEntry>) == L::history_queue_size &&
              offsetof(StockCommandManager, position) == L::cmdmgr_position &&
              offsetof(StockCommandManager, open_group) == L::cmdmgr_open_group &&
              offsetof(StockCommandManager, busy) == L::cmdmgr_busy && sizeof(HistoryEntry) == L::history_entry_size);
static_assert(offsetof(CompoundCommand, children) == L::group_children && sizeof(UndoChild) == L::group_child_size);
static_assert(offsetof(CommandControl, uses) == L::control_uses);
