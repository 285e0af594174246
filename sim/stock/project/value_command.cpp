// The stock's integer value-change command and the base command constructor it builds on: a
// command that a caller may build in place in a block it allocates, as the stock's own shared
// pointers do.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "core/builds/layout.h"
#include "sim/stock/project/project.h"
#include "sim/stock/project/undo.h"

namespace {
uint64_t base_noop(StockCommand*) { return 0; }
uint64_t base_dtord(StockCommand* c) {
  stock_string_free(&static_cast<NamedCommand*>(c)->name);
  delete static_cast<NamedCommand*>(c);
  return 0;
}
const void* const kBaseVtable[] = {reinterpret_cast<const void*>(base_noop), reinterpret_cast<const void*>(base_noop),
                                   reinterpret_cast<const void*>(base_noop), reinterpret_cast<const void*>(base_dtord),
                                   nullptr};
}  // namespace

STOCK void stock_command_ctor(NamedCommand* c, const StockString* name, int flag_a, int flag_b) {
  c->vtable = kBaseVtable;
  c->kind = 0;
  c->refs = 1;
  stock_string_make(&c->name, name && name->data ? name->data : "");
  c->flags[0] = uint8_t(flag_a);
  c->flags[1] = uint8_t(flag_b);
}

STOCK void stock_string_copy(StockString* out, const StockString* in) {
  stock_string_make(out, in && in->data ? in->data : "");
}

STOCK uint64_t stock_intcmd_perform(IntValueCommand* c) {
  if (c->target) stock_set_int(c->target, c->value);
  return 0;
}
STOCK uint64_t stock_intcmd_undo(IntValueCommand* c) {
  if (c->target) stock_set_int(c->target, c->old);
  return 0;
}
STOCK uint64_t stock_intcmd_dtor(IntValueCommand* c) {
  CellListener* n = &c->node;
  if (n->back) *n->back = n->next;
  if (n->next) n->next->back = n->back;
  n->back = nullptr;
  n->next = nullptr;
  stock_string_free(&c->name);
  stock_string_free(&c->second);
  return 0;
}
// The block the command lives in goes with it.
STOCK uint64_t stock_intcmd_dtord(IntValueCommand* c) {
  stock_intcmd_dtor(c);
  operator delete(reinterpret_cast<char*>(c) - stock_layout::intcmd_block_command);
  return 0;
}
// The listener interface: told of the cell's changes (the stand-in's cells tell no one).
STOCK uint64_t stock_intcmd_changed(CellListener*) { return 0; }

extern "C" __attribute__((used)) const void* const stock_intcmd_vtable[] = {
    reinterpret_cast<const void*>(stock_intcmd_perform), reinterpret_cast<const void*>(stock_intcmd_undo),
    reinterpret_cast<const void*>(stock_intcmd_dtor), reinterpret_cast<const void*>(stock_intcmd_dtord), nullptr};
extern "C" __attribute__((used)) const void* const stock_intcmd_listener_vtable[] = {
    reinterpret_cast<const void*>(stock_intcmd_changed)};

// The control block in front of the command: when its uses end it drops its reference.
STOCK void stock_intcmd_dispose(void* block) {
  command_release(reinterpret_cast<StockCommand*>(static_cast<char*>(block) + stock_layout::intcmd_block_command));
}
extern "C" __attribute__((used)) const void* const stock_intcmd_control_vtable[] = {
    reinterpret_cast<const void*>(stock_intcmd_dispose)};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(NamedCommand, name) == L::cmd_name && offsetof(NamedCommand, flags) == L::cmd_flags);
static_assert(offsetof(IntValueCommand, node) == L::intcmd_listener && offsetof(IntValueCommand, target) == L::intcmd_target &&
              offsetof(IntValueCommand, value) == L::intcmd_value && offsetof(IntValueCommand, old) == L::intcmd_old &&
              offsetof(IntValueCommand, second) == L::intcmd_second && sizeof(IntValueCommand) == L::intcmd_size &&
              L::intcmd_block_command + L::intcmd_size == L::intcmd_block_size);
static_assert(offsetof(CellListener, back) == L::listener_back && offsetof(CellListener, next) == L::listener_next &&
              offsetof(StockIntCell, listeners) == L::cell_listeners);
