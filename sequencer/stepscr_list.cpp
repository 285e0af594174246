// FOLD: the event-list walk, here until the branch that owns this file lands.
// Event lists in tick order over the stock's red-black tree, every read a safe one.
#include <cstdint>

#include "core/builds/layout.h"
#include "core/peek.h"
#include "sequencer/stepscr.h"

namespace {

namespace L = stock_layout;
// A balanced tree of a million events is about 40 deep; a longer way down or up is a broken tree.
constexpr int kDepth = 128;
constexpr int64_t kWalkMax = int64_t(1) << 20;

}  // namespace

uintptr_t stepscr_list_next(uintptr_t node) {
  if (!node) return 0;
  uintptr_t x = peek_ptr(node + L::rb_right);
  if (x) {
    for (int i = 0; i < kDepth; i++) {
      uintptr_t left = peek_ptr(x + L::rb_left);
      if (!left) return x;
      x = left;
    }
    return 0;
  }
  x = node;
  uintptr_t y = peek_ptr(node + L::rb_parent);
  for (int i = 0;; i++) {
    if (!y || i == kDepth) return 0;
    if (peek_ptr(y + L::rb_right) != x) break;
    x = y;
    y = peek_ptr(y + L::rb_parent);
  }
  // past the rightmost node the climb meets the header, whose right link is that node
  return peek_ptr(x + L::rb_right) != y ? y : x;
}

step_walk stepscr_walk(uintptr_t list) {
  step_walk w{0, 0, 0, 0, 1, 0};
  if (!list) return w;
  w.header = list + L::clip_evheader;
  w.node = peek_ptr(w.header + L::rb_left);
  int64_t count = int64_t(peek_ptr(list + L::clip_evcount));
  w.left = count < 0 ? 0 : count > kWalkMax ? kWalkMax : count;
  return w;
}

uintptr_t stepscr_walk_next(step_walk* w) {
  if (!w || w->left <= 0 || !w->node || w->node == w->header) return 0;
  uintptr_t record = w->node + L::rb_value;
  uintptr_t next = stepscr_list_next(w->node);
  // the mark moves ever further apart (1, 3, 7 ... steps), so any loop comes back to it
  if (++w->steps == w->lap) {
    w->mark = w->node;
    w->lap *= 2;
    w->steps = 0;
  }
  w->node = next == w->mark ? 0 : next;
  w->left--;
  return record;
}
