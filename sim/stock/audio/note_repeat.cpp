// Note Repeat's send: each repeat of a held note goes out through one call of
// `stock_note_repeat_send` (sender, a, b, c, event) in the repeat step, and plays as the pad
// input plays an event; the sender keeps a per-note source table (the source each note came
// from, at note + 128), which the send itself does not read.
#include <cstdio>
#include <cstdlib>

#include "core/builds/layout.h"
#include "sim/stock/audio/voices.h"
#include "sim/stock/commands.h"
#include "sim/stock/objects.h"
#include "sim/stock/sequences/sequences.h"
#include "sim/stock/tracks/levels.h"

struct StockNrSender {
  int32_t note;  // the note being sent
  int32_t reserved;
  int32_t* sources;  // 256 entries, note + 128; null: the sender keeps none
};

namespace {
constexpr int32_t kNrSource = 0x7FFFFFFC;  // the send's own source as the pad input traces it
int32_t source_table[256];
StockNrSender sender{-1, 0, source_table};

void no_tail_call() { __asm__ volatile("" ::: "memory"); }
}  // namespace

STOCK int stock_note_repeat_send(StockNrSender* s, uint64_t, uint64_t, uint64_t, StockEvent* event) {
  int r = pad_event_play(stock_app().project, event, kNrSource);
  s->note = -1;
  return r;
}

STOCK void stock_note_repeat_step(StockNrSender* s, StockEvent* event) {
  s->note = event->note & 0x7f;
  stock_note_repeat_send(s, 0, 0, 0, event);
  no_tail_call();
}

namespace {
// "nr-send NOTE VEL [SRC|none]": Note Repeat sends NOTE of the current program at velocity VEL
// (1-127), the sender's table naming SRC (hex, e.g. 1 a keyboard port; 7ffffffd the pads) as the
// note's source, or holding no table with "none"; then "nr-send NOTE".
int nr_send_command(const char* args) {
  int note, velocity;
  char src[16] = "7ffffffd";
  if (sscanf(args, "%d %d %15s", &note, &velocity, src) < 2 || note < 0 || note > 127 || velocity < 1 || velocity > 127)
    return 0;
  bool none = src[0] == 'n';
  unsigned long v = strtoul(src, nullptr, 16);
  sender.sources = none ? nullptr : source_table;
  source_table[note + 128] = int32_t(uint32_t(v));
  StockEvent e = note_event(0, note, velocity / 127.0f, 0);
  stock_note_repeat_step(&sender, &e);
  printf("nr-send %d\n", note);
  return 1;
}
// "nr-l16 PAD VEL": Note Repeat repeats 16 Levels pad PAD (0-15) at velocity VEL: the source
// pad's note mapped by the 16 Levels mapping, then sent as above from the pads; "nr-l16 PAD".
int nr_l16_command(const char* args) {
  int pad, velocity;
  if (sscanf(args, "%d %d", &pad, &velocity) != 2 || pad < 0 || pad > 15 || velocity < 1 || velocity > 127) return 0;
  SixteenLevels* l = levels_current();
  StockProject* p = stock_app().project;
  StockTrack* t = p ? p->current : nullptr;
  if (!l || !l->on || !t || !t->program || !t->program->pads_begin) return 0;
  sender.sources = source_table;
  int note = t->program->pad_notes[l->source & 127] & 0x7f;
  source_table[note + 128] = 0x7FFFFFFD;
  StockEvent e = note_event(0, note, velocity / 127.0f, 0);
  stock_l16_map_pad(l, pad, &e);
  stock_note_repeat_step(&sender, &e);
  printf("nr-l16 %d\n", pad);
  return 1;
}
}  // namespace

const sim_command note_repeat_commands[] = {{"nr-send", nr_send_command}, {"nr-l16", nr_l16_command}, {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(StockNrSender, sources) == stock_layout::nrsend_sources);
