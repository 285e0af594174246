/*
 * Keeps the Sequencer's list of sequences and the switch between them, driven by console commands.
 * A selection takes effect at once while the transport is stopped; while it runs, the index waits
 * in `pending` until the bar command applies it. `sequences_attach` must come first, as it sets
 * the pointer the commands work on.
 */
#include "sequences.h"

#include <cstdio>
#include <cstring>

#include "commands.h"
#include "core/builds/layout.h"

namespace {

constexpr int kSequences = 32, kNamed = 4;
Sequencer* sequencer;

bool playing() { return sequencer->transport && (sequencer->transport->running & 1); }

// Null for an index out of range, so a `pending` of -1 (nothing waits) needs no test of its own.
StockSequence* at(int index) {
  return index >= 0 && index < int(sequencer->sequences.size()) ? sequencer->sequences[size_t(index)] : nullptr;
}

// "sequence N": the stock selects sequence N (from 1); without N, what plays and what waits.
int sequence_command(const char* args) {
  if (!sequencer) {
    printf("error: no Sequencer\n");
    return 1;
  }
  int n;
  if (sscanf(args, "%d", &n) == 1) {
    if (!at(n - 1)) return 0;
    stock_select_sequence(sequencer, n - 1, -1, 0, 0);
  }
  // Both are shown from 1, so pending=0 means that nothing waits.
  printf("sequence current=%d pending=%d\n", sequencer->current + 1, sequencer->pending + 1);
  return 1;
}

// The transport passes a bar: a sequence chosen while playing starts.
int bar_command(const char*) {
  if (!sequencer) return 0;
  if (StockSequence* q = at(sequencer->pending)) stock_sequence_change(sequencer, q);
  return 1;
}

int seq_name_command(const char* args) {
  int n, used = 0;
  // `%n` stores where the text after the number starts, so a name may contain spaces.
  if (!sequencer || sscanf(args, "%d %n", &n, &used) != 1 || !at(n - 1)) return 0;
  stock_string_free(&at(n - 1)->name);
  stock_string_make(&at(n - 1)->name, args + used);
  return 1;
}

}  // namespace

void sequences_attach(Sequencer* s) {
  sequencer = s;
  for (int i = 0; i < kSequences; i++) {
    auto* q = new StockSequence();
    q->index = i;
    char name[24];
    // "(unused)" has no conversion, so printf ignores the number: i = 3 gives "Sequence 04", i = 4
    // "(unused)".
    snprintf(name, sizeof name, i < kNamed ? "Sequence %02d" : "(unused)", i + 1);
    stock_string_make(&q->name, name);
    s->sequences.push_back(q);
  }
}

STOCK void stock_select_sequence(Sequencer* s, int index, int, int, int) {
  if (index < 0 || index >= int(s->sequences.size())) return;
  if (playing())
    s->pending = index;
  else
    stock_sequence_change(s, s->sequences[size_t(index)]);
}

STOCK void stock_sequence_change(Sequencer* s, StockSequence* q) {
  s->current = q->index;
  // Without this the next bar would make the same change again.
  s->pending = -1;
}

const sim_command sequence_commands[] = {
    {"sequence", sequence_command}, {"bar", bar_command}, {"seq-name", seq_name_command}, {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// A field added ahead of these two shifts their offsets and stops the build here.
static_assert(offsetof(StockSequence, name) == stock_layout::sequence_name &&
              offsetof(StockSequence, index) == stock_layout::sequence_index);
