// Where the Sample screen's waveform view lies on the screen: its offset and its parents', read
// through the safe reads, at most 16 levels up (a parent chain of any bytes ends there, and
// offsets of any size add up without overflow, kept to the screen's neighbourhood).
#include <algorithm>

#include "core/builds/layout.h"
#include "core/peek.h"
#include "sample/tail.h"

namespace L = stock_layout;

void tail_view_place(uintptr_t view, int* x, int* y) {
  int64_t sx = 0, sy = 0;
  for (int level = 0; view && level < 16; level++) {
    sx += int32_t(peek_u32(view + L::view_x, 0));
    sy += int32_t(peek_u32(view + L::view_y, 0));
    view = peek_ptr(view + L::view_parent);
  }
  *x = int(std::clamp<int64_t>(sx, -100000, 100000));
  *y = int(std::clamp<int64_t>(sy, -100000, 100000));
}
