/*
 * Makes slices and manages vectors of them in storage the caller provides, then copies one into a
 * sample.
 */
#include "sim/stock/project/slices.h"

#include <new>

#include "sim/stock/chop.h"

// The arguments give loop before end, but the slice stores end before loop.
STOCK void stock_make_slice(StockSlice* out, int64_t start, int64_t loop, int64_t end, int64_t, int64_t) {
  *out = StockSlice{int32_t(start), int32_t(end), int32_t(loop)};
}

STOCK void stock_slice_free(StockSlice* slice) { *slice = StockSlice{}; }

// Constructs in raw storage, so a live vector already at out would leak.
STOCK void stock_slice_holder_copy(SliceHolder* out, const SliceHolder* from) { new (out) SliceHolder(*from); }

STOCK void stock_slice_holder_append(SliceHolder* holder, const StockSlice* slice) { holder->push_back(*slice); }

STOCK void stock_slice_holder_free(SliceHolder* holder) { holder->~SliceHolder(); }

STOCK void stock_sample_set_slices(StockSample* sample, const SliceHolder* holder) {
  // This is a copy, so the caller still has to free its holder.
  sample->slices = *holder;
  sample->changed |= 1;
  chop_slices_changed(sample);
}
