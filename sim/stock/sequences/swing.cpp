// The stock swing command: the RT Swing screen's change of one list's swing (strength and
// pulses), an undo step of its own.
#include <cstdio>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/project/undo.h"
#include "sim/stock/sequences/event_edits.h"
#include "sim/stock/sequences/sequences.h"

// The list, the new swing and the old one.
struct SwingCommand : StockCommand {
  StockClip* list;
  double strength;
  int64_t pulses;
  double old_strength;
  int64_t old_pulses;
};

// The swing's fields are the list's RT Swing: pulses its amount, strength its first value.
STOCK void stock_set_swing(StockClip* list, double strength, int64_t pulses) {
  if (!list) return;
  list->swing.amount = pulses;
  list->swing.a = float(strength);
}

STOCK uint64_t stock_swing_perform(SwingCommand* c) {
  stock_set_swing(c->list, c->strength, c->pulses);
  return 0;
}
STOCK uint64_t stock_swing_undo(SwingCommand* c) {
  stock_set_swing(c->list, c->old_strength, c->old_pulses);
  return 0;
}
STOCK uint64_t stock_swing_dtord(SwingCommand* c) {
  delete c;
  return 0;
}

namespace {

uint64_t no_merge(StockCommand*) { return 0; }
const void* const kSwingVtable[] = {reinterpret_cast<const void*>(stock_swing_perform),
                                    reinterpret_cast<const void*>(stock_swing_undo), nullptr,
                                    reinterpret_cast<const void*>(stock_swing_dtord),
                                    reinterpret_cast<const void*>(no_merge)};

// "swing-cmd S T STRENGTH PULSES": the user sets track T's swing in sequence S (from 1) on the
// RT Swing screen, submitted as one undo step: "swing-cmd S T".
int swing_cmd_command(const char* args) {
  static int s, t;
  static double strength;
  static long long pulses;
  if (sscanf(args, "%d %d %lf %lld", &s, &t, &strength, &pulses) != 4 || !list_of(s, t)) return 0;
  ui_run([](void*) {
    StockClip* l = list_of(s, t);
    auto* c = new SwingCommand{};
    c->vtable = kSwingVtable;
    c->refs = 1;
    c->list = l;
    c->strength = strength, c->pulses = pulses;
    c->old_strength = l->swing.a, c->old_pulses = l->swing.amount;
    stock_submit_command(command_manager(), c, nullptr);
    command_release(c);
  }, nullptr);
  printf("swing-cmd %d %d\n", s, t);
  return 1;
}

}  // namespace

const sim_command swing_commands[] = {{"swing-cmd", swing_cmd_command}, {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(SwingCommand, list) == L::swingcmd_list && offsetof(SwingCommand, strength) == L::swingcmd_new &&
              offsetof(SwingCommand, old_strength) == L::swingcmd_old);
static_assert(offsetof(RtSwing, amount) == L::swing_pulses && offsetof(RtSwing, a) == L::swing_strength);
