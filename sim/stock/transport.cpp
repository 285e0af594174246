// The sequencer's start as the buttons ask for it: PLAY asks the stock's own Count-In setting
// whether to count in first (traced with the answer), and SHIFT+PAD 4 plays the stock Count-In.
// PLAY also restores the current sequence's tracks, on the sequencer thread. The Sequencer's
// play-state container holds the REC button's armed word and the play state.
#include <cstdio>

#include "mutes.h"
#include "objects.h"
#include "stock.h"

namespace {
int countin_setting;  // the stock's own preference: no count-in
}  // namespace

STOCK int stock_countin_at_start(const int* setting) { return *setting; }

STOCK void stock_play_start(Sequencer* s, int flag) {
  char line[32];
  snprintf(line, sizeof line, "play count-in %d\n", stock_countin_at_start(&countin_setting));
  trace_line(line);
  asm volatile("" ::"r"(flag));
  if (s) mutes_restore(s->current);
}

STOCK void stock_count_in() { trace_line("count-in\n"); }

STOCK int stock_playstate_method(const StockPlayState* p) { return p->state & 1; }
STOCK void stock_playstate_dtor(StockPlayState*) {}

extern "C" __attribute__((used)) const void* const stock_playstate_vtable[5] = {
    reinterpret_cast<const void*>(stock_playstate_dtor), nullptr, nullptr,
    reinterpret_cast<const void*>(stock_playstate_method), nullptr};

PlayStateContainer* transport_playstates() {
  auto* c = new PlayStateContainer();
  c->record = new StockRecordState();
  c->play = new StockPlayState{stock_playstate_vtable};
  return c;
}

void transport_on_note(int note, int velocity) {
  if (note == 82 && velocity) stock_play_start(static_cast<Sequencer*>(stock_object("Sequencer")), 0);
}

void transport_on_pad(int pad, int velocity, bool shift) {
  if (pad == 3 && velocity && shift) stock_count_in();
}
