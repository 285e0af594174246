// The stock's record writer: while it writes (`recwrite on`), each note event the pad input
// plays is written at the transport's tick into the current sequence's list of the current
// track, first into the list's pending set of this pass (an ordered map from the list to its
// set), and the pass is merged into the lists when it stops. Three of its calls ask
// `stock_evset_find` whether the event is stored already: in the list, in the pending set, and
// at the merge.
#pragma once
#include <map>

#include "sim/stock/sequences/sequences.h"
#include "sim/stock/stock.h"

struct StockRecordWriter {
  const void* vtable;
  std::map<StockClip*, EventSet*> pending;
};
// One note event written at its tick (the pad input's copy, which the finds may change).
STOCK void stock_rec_writer(StockRecordWriter* w, StockClip* list, StockEvent* event);
// The three finds: 1 when the event is stored there already.
STOCK int stock_rec_in_list(StockClip* list, StockEvent* event);
STOCK int stock_rec_in_pending(EventSet* set, StockEvent* event);
STOCK void stock_rec_merge_one(StockClip* list, StockEvent* event);
// The pad input's note event, while the writer writes.
void rec_writer_on_event(const StockEvent* event);
