// The Note Repeat step's arpeggiator (see arp.h), played through the 16 Levels mapping.
#include "sim/stock/sequences/arp.h"

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/builds/layout.h"
#include "sim/stock/audio/voices.h"
#include "sim/stock/commands.h"
#include "sim/stock/objects.h"
#include "sim/stock/project/project.h"
#include "sim/stock/sequences/sequences.h"
#include "sim/stock/tracks/levels.h"

namespace {
constexpr int32_t kRepeatSource = 0x7FFFFFFC;  // Note Repeat, as the stock passes it
constexpr int kStepMs = 100;                   // the repeat rate the steps run at
ArpState state;

// "arp-hold P...": the held entries (0-63), all others released.
int arp_hold_command(const char* args) {
  float held[64] = {};
  int p, used;
  while (sscanf(args, "%d%n", &p, &used) == 1) {
    if (p < 0 || p > 63) return 0;
    held[p] = 1;
    args += used;
  }
  memcpy(state.held, held, sizeof held);
  printf("arp-hold\n");
  return 1;
}

// "arp-step [N]": N Note Repeat steps (1), kStepMs apart.
int arp_step_command(const char* args) {
  int n = 1;
  if (*args && (sscanf(args, "%d", &n) != 1 || n < 1 || n > 64)) return 0;
  for (int i = 0; i < n; i++) {
    if (i) usleep(kStepMs * 1000);
    stock_nr_arp_step(&state);
  }
  printf("arp-step steps=%d\n", state.steps);
  return 1;
}
}  // namespace

STOCK int stock_arp_trigger(ArpState* s, int held) { return held >= 0 && held < 64 && s->held[held] > 0; }

STOCK void stock_nr_arp_step(ArpState* s) {
  s->steps++;
  SixteenLevels* l = levels_current();
  StockProject* p = stock_app().project;
  StockTrack* t = p ? p->current : nullptr;
  for (int j = 0; j < 64; j++) {
    if (!stock_arp_trigger(s, j) || !l || !l->on || !t || !t->program || !t->program->pads_begin) continue;
    StockEvent e = note_event(0, t->program->pad_notes[l->source & 127], 100 / 127.0f, 0);
    stock_l16_map_pad(l, j % 16, &e);
    stock_add_pad_event(p, 0, &e, kRepeatSource);
  }
}

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ArpState, held) == stock_layout::arp_held && sizeof(ArpState::held) == 4 * stock_layout::arp_held_count);

const sim_command arp_commands[] = {{"arp-hold", arp_hold_command}, {"arp-step", arp_step_command}, {nullptr, nullptr}};
