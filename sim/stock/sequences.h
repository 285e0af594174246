// The stock sequences: the Sequencer's list of them, each with its name and clip table, and the
// selection that waits for the next bar while the transport plays.
#pragma once
#include <cstdint>
#include <map>

#include "objects.h"
#include "stock.h"

struct StockTrack;  // project.h
struct StockClip;
struct ClipControl {
  void* vtable;
  int32_t uses, weak;  // the shared pointer's counts
};
struct ClipRef {
  StockClip* clip;
  ClipControl* control;
};
struct StockSequence {
  std::map<StockTrack*, ClipRef> clips;  // the clip table, by track
  StockString name;                      // "Sequence %02d", "(unused)" for one never used
  int32_t index;
  int32_t reserved;
};

void sequences_attach(Sequencer* s);

STOCK void stock_select_sequence(Sequencer* s, int index, int a, int b, int c);
// The Sequencer changes to a sequence (now, or at the bar after a selection while playing).
STOCK void stock_sequence_change(Sequencer* s, StockSequence* q);
