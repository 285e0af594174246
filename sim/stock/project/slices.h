// A sample's slices as the stock edits them: a slice made from its frames, slice holders (the
// vector of a sample's slices) copied, appended to and freed, and a holder given to a sample.
#pragma once
#include <cstdint>
#include <vector>

#include "sim/stock/project/project.h"
#include "sim/stock/stock.h"

using SliceHolder = std::vector<StockSlice>;

STOCK void stock_make_slice(StockSlice* out, int64_t start, int64_t loop, int64_t end, int64_t, int64_t);
STOCK void stock_slice_free(StockSlice* slice);
STOCK void stock_slice_holder_copy(SliceHolder* out, const SliceHolder* from);
STOCK void stock_slice_holder_append(SliceHolder* holder, const StockSlice* slice);
STOCK void stock_slice_holder_free(SliceHolder* holder);
STOCK void stock_sample_set_slices(StockSample* sample, const SliceHolder* holder);
