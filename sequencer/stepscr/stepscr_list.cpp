// The event-list walk every reader shares: in-order successors over the stock's red-black tree
// (libstdc++'s increment), read through the safe reads so a stale or broken tree ends the walk.
#include "core/builds/layout.h"
#include "core/peek.h"
#include "sequencer/stepscr/stepscr.h"

namespace {

namespace L = stock_layout;
constexpr int kMaxDepth = 128;             // a tree of 2^64 nodes is shallower
constexpr int64_t kMaxEvents = 1 << 20;    // a walk ends here even when the count says more

// A link of the node, or false when it cannot be read.
bool link(uintptr_t node, size_t field, uintptr_t* out) {
  return node && peek_bytes(out, node + field, sizeof *out) == 0;
}

}  // namespace

uintptr_t stepscr_list_next(uintptr_t node) {
  uintptr_t x = node, y;
  if (!link(x, L::rb_right, &y)) return 0;
  if (y) {  // the leftmost node of the right subtree
    for (int depth = 0;; depth++) {
      uintptr_t left;
      if (depth == kMaxDepth || !link(y, L::rb_left, &left)) return 0;
      if (!left) return y;
      y = left;
    }
  }
  // up to the first ancestor reached from a left child
  if (!link(x, L::rb_parent, &y)) return 0;
  for (int depth = 0;; depth++) {
    uintptr_t right;
    if (depth == kMaxDepth || !link(y, L::rb_right, &right)) return 0;
    if (x != right) break;
    x = y;
    if (!link(x, L::rb_parent, &y)) return 0;
  }
  // from the rightmost node the climb ends at the header, whose right link is that node
  uintptr_t right;
  if (!link(x, L::rb_right, &right)) return 0;
  return right != y ? y : x;
}

step_walk stepscr_walk(uintptr_t list) {
  if (!list) return step_walk{0, 0, 0, 0, 1, 0};
  return stepscr_walk_tree(list + L::clip_evheader, list + L::clip_evcount);
}

step_walk stepscr_walk_tree(uintptr_t header, uintptr_t count_at) {
  step_walk w{0, 0, 0, 0, 1, 0};
  if (!header) return w;
  w.header = header;
  uintptr_t first;
  int64_t count;
  if (!link(w.header, L::rb_left, &first) || peek_bytes(&count, count_at, sizeof count) != 0) return w;
  w.node = first;
  w.left = count < 0 ? 0 : count > kMaxEvents ? kMaxEvents : count;
  return w;
}

uintptr_t stepscr_walk_next(step_walk* w) {
  if (!w || w->left <= 0 || !w->node || w->node == w->header) return 0;
  uintptr_t record = w->node + L::rb_value;
  w->left--;
  uintptr_t next = stepscr_list_next(w->node);
  // the mark moves ever further apart (1, 3, 7 ... steps), so any loop comes back to it
  if (++w->steps == w->lap) {
    w->mark = w->node;
    w->lap *= 2;
    w->steps = 0;
  }
  w->node = next == w->mark ? 0 : next;
  return record;
}
