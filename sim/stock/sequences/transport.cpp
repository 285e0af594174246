// The sequencer's start as the buttons ask for it: PLAY asks the stock's own Count-In setting
// whether to count in first (traced with the answer), then runs the transport; SHIFT+PAD 4 plays
// the stock Count-In. A start also restores the current sequence's tracks: it posts that to the UI
// thread, which owns the project, as a start may come from the audio thread.
// The Sequencer's play-state container holds the REC button's armed word and the play state.
// The other starts and stops are in play.cpp.
#include <cstdint>
#include <cstdio>

#include "sim/stock/objects.h"
#include "sim/stock/sequences/countin.h"
#include "sim/stock/stock.h"
#include "sim/stock/tracks/mutes.h"

namespace {
int countin_setting;  // the stock's own preference: no count-in

void post_restore(int sequence) {
  ui_post([](void* q) { mutes_restore(int(intptr_t(q))); }, reinterpret_cast<void*>(intptr_t(sequence)));
}

}  // namespace

STOCK int stock_countin_at_start(const int* setting) { return *setting; }

// The flag is the caller's own (PLAY passes 0); the stand-in's start does not depend on it.
STOCK void stock_play_start(Sequencer* s, int) {
  char line[32];
  snprintf(line, sizeof line, "play count-in %d\n", stock_countin_at_start(&countin_setting));
  trace_line(line);
  if (!s) return;
  post_restore(s->current);
  countin_begin(s);
  transport_run(s, true);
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

STOCK void stock_stop(Sequencer* s, int, int, int);  // play.cpp

void transport_on_note(int note, int velocity) {
  auto* s = static_cast<Sequencer*>(stock_object("Sequencer"));
  if (note == 82 && velocity) stock_play_start(s, 0);
  if (note == 81 && velocity && s) stock_stop(s, 0, 0, 0);
}

void transport_on_pad(int pad, int velocity, bool shift) {
  if (pad == 3 && velocity && shift) stock_count_in();
}
