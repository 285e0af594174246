// The Tail page's walk from the waveform view up its parents over stock memory of any bytes:
// parents that point into the views, at themselves, in a ring, at the top of the buffer's end or
// anywhere at all. Every read stays a safe one, the walk ends within 16 levels, and a chain of
// views inside the buffer adds up exactly their offsets.
#include <cstring>

#include "core/builds/layout.h"
#include "sample/tail.h"
#include "tests/fuzz/fuzz_input.h"

namespace L = stock_layout;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in{data, size};
  constexpr int kViews = 8;
  constexpr size_t kView = 32;
  alignas(8) static unsigned char views[kViews * kView];
  memset(views, 0, sizeof views);
  in.raw(views, sizeof views);
  // each view's parent: another view, none, or what its bytes said (anywhere)
  for (int i = 0; i < kViews; i++) {
    uint8_t how = in.byte();
    uintptr_t parent;
    if (how < 128) parent = uintptr_t(views + kView * (how % kViews));
    else if (how < 160) parent = 0;
    else if (how < 192) parent = uintptr_t(views + sizeof views - 4);  // half past the end
    else continue;
    memcpy(views + kView * i + L::view_parent, &parent, sizeof parent);
  }
  int x = 0, y = 0;
  tail_view_place(0, &x, &y);
  if (x || y) __builtin_trap();
  // a chain within the buffer: the sum of its offsets, 16 levels at the most
  const uintptr_t start = uintptr_t(views + kView * (in.byte() % kViews));
  tail_view_place(start, &x, &y);
  int64_t want_x = 0, want_y = 0;
  uintptr_t at = start;
  for (int level = 0; at && level < 16; level++) {
    if (at < uintptr_t(views) || at - uintptr_t(views) > sizeof views - kView) return 0;  // left the buffer
    int32_t vx, vy;
    memcpy(&vx, reinterpret_cast<void*>(at + L::view_x), 4);
    memcpy(&vy, reinterpret_cast<void*>(at + L::view_y), 4);
    want_x += vx, want_y += vy;
    memcpy(&at, reinterpret_cast<void*>(at + L::view_parent), sizeof at);
  }
  if (want_x >= -100000 && want_x <= 100000 && want_y >= -100000 && want_y <= 100000 && (x != want_x || y != want_y))
    __builtin_trap();
  return 0;
}
