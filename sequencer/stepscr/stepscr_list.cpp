// The event-list walk every reader shares: in-order successors over the stock's red-black tree
// (libstdc++'s increment), read through the safe reads so a stale or broken tree ends the walk.
#include "core/builds/layout.h"
#include "core/peek.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/stepscr/stepscr_walk.h"

#include <algorithm>
#include <atomic>
#include <cstring>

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

int64_t stepscr_walk_records;

namespace {
constexpr int kStamps = 256;
std::atomic<uint64_t> stamp_clock{0};
std::atomic<uint64_t> stamps[kStamps];
std::atomic<int> signal_on{0};
int stamp_slot(uintptr_t list) { return int((list >> 4) * 0x9E3779B97F4A7C15ull >> 56) % kStamps; }
}  // namespace

void stepscr_list_changed(uintptr_t list) {
  stamps[stamp_slot(list)].store(stamp_clock.fetch_add(1) + 1, std::memory_order_release);
}

void stepscr_list_signal(int on) { signal_on.store(on); }

int stepscr_list_stamp(uintptr_t list, uint64_t* stamp) {
  if (!signal_on.load()) return 0;
  *stamp = stamps[stamp_slot(list)].load(std::memory_order_acquire);
  return 1;
}

// The model's walk (stepscr_walk.h). What the walk will need next is read in breadth: the child
// links it has not followed yet, nearest in tick order first, then their children, one call per
// level, as far as the free slots reach.
namespace {

constexpr int kBatch = kPeekBatch;
constexpr uintptr_t kLowest = 0x10000;

using fast = step_fast_walk;

int64_t tick_of(const unsigned char* record) {
  int64_t t;
  memcpy(&t, record + L::ev_tick, sizeof t);
  return t;
}
int64_t node_tick(const fast::slot& s) { return tick_of(s.raw + L::rb_value); }
uintptr_t node_link_raw(const unsigned char* raw, size_t field) {
  uintptr_t v;
  memcpy(&v, raw + field, sizeof v);
  return v;
}
uintptr_t node_link(const fast::slot& s, size_t field) {
  uintptr_t v;
  memcpy(&v, s.raw + field, sizeof v);
  return v;
}

bool readable(const fast* w, uintptr_t at) { return at > kLowest && at != w->header; }

fast::pending& stack_at(fast* w, int i) { return w->stack[(w->bottom + i) % kWalkStack]; }

using frontier = step_walk_frontier;
static_assert(sizeof(frontier::at) / sizeof(frontier::at[0]) == kBatch);
bool add(frontier* f, fast* w, step_walk_ref* r) {
  if (f->n >= f->room) return false;
  if (r->slot == -1 && readable(w, r->at)) f->at[f->n++] = r;
  return true;
}

// The links below a subtree already read, in tick order; false once the room is used up or the
// walk would end inside it.
bool gather(fast* w, frontier* f, step_walk_ref* r, int depth) {
  if (r->slot < 0) return add(f, w, r);
  if (depth >= kWalkStack) return false;
  fast::slot& s = w->slots[r->slot];
  int64_t t = node_tick(s);
  if (t >= w->from && !gather(w, f, &s.left, depth + 1)) return false;
  if (t >= w->stop) return false;
  return gather(w, f, &s.right, depth + 1);
}

int page_slot(uintptr_t page) { return int((page / kWalkPage) % kWalkPages); }

// Claims the slot of the page holding `at` for this batch: true when the page is held or will be
// fetched, false when another page of the batch has the slot.
bool claim(fast* w, uintptr_t at, int* fetched) {
  uintptr_t page = at & ~uintptr_t(kWalkPage - 1);
  int k = page_slot(page);
  if (w->page_batch[k] == w->batch) return w->page_at[k] == page;
  w->page_batch[k] = w->batch;
  if (w->page_at[k] == page && w->page_held[k]) return true;
  w->page_at[k] = page;
  w->page_held[k] = 0;
  w->fetch[*fetched] = {w->pages[k], page, kWalkPage};
  w->fetch_slot[(*fetched)++] = k;
  return true;
}

// Copies a range out of the held pages; false when one of them is not held.
bool from_pages(const fast* w, unsigned char* dst, uintptr_t src, size_t len) {
  while (len > 0) {
    uintptr_t page = src & ~uintptr_t(kWalkPage - 1);
    int k = page_slot(page);
    if (w->page_at[k] != page || !w->page_held[k]) return false;
    size_t part = std::min<size_t>(len, page + kWalkPage - src);
    memcpy(dst, w->pages[k] + (src - page), part);
    dst += part, src += part, len -= part;
  }
  return true;
}

// Reads n nodes into their slots: the pages they lie on are read whole (those not held yet, in one
// call) and kept. ok[i]: 1 read, 0 unreadable, 2 left for a later read, its page clashing with an
// earlier node's (the first node is always read). A node on a page that cannot be read whole is
// read alone.
void read_nodes(fast* w, const peek_range* nodes, int n, unsigned char* ok) {
  w->batch++;
  int fetched = 0;
  for (int i = 0; i < n; i++) {
    const peek_range& r = nodes[i];
    w->paged[i] = claim(w, r.src, &fetched) && claim(w, r.src + r.len - 1, &fetched);
  }
  peek_ranges(w->fetch, fetched, w->fetch_ok);
  for (int j = 0; j < fetched; j++) {
    int k = w->fetch_slot[j];
    w->page_held[k] = w->fetch_ok[j];
    if (!w->fetch_ok[j]) w->page_at[k] = 0;
  }
  int m = 0;
  for (int i = 0; i < n; i++) {
    if (!w->paged[i]) {
      ok[i] = 2;
    } else if (from_pages(w, static_cast<unsigned char*>(nodes[i].dst), nodes[i].src, nodes[i].len)) {
      ok[i] = 1;
    } else {
      w->alone[m] = nodes[i];
      w->alone_of[m++] = i;
    }
  }
  if (m == 0) return;
  peek_ranges(w->alone, m, w->alone_ok);
  for (int j = 0; j < m; j++) ok[w->alone_of[j]] = w->alone_ok[j];
}

// Reads ahead at most half the free slots, so the nodes read and not yet needed never fill them.
void read_ahead(fast* w) {
  frontier& level = w->level;
  frontier& next = w->next;
  int budget = w->free_count / 2 > 0 ? w->free_count / 2 : w->free_count;
  level.n = 0;
  level.room = budget < kBatch ? budget : kBatch;
  add(&level, w, &w->cur);
  bool more = true;
  for (int i = w->depth - 1; more && i >= 0; i--) {
    fast::pending& p = stack_at(w, i);
    if (tick_of(p.record) >= w->stop) break;
    more = gather(w, &level, &p.right, 0);
  }
  peek_range* ranges = w->ranges;
  unsigned char* ok = w->ok;
  int32_t* taken = w->taken;
  while (level.n > 0) {
    for (int i = 0; i < level.n; i++) {
      int32_t k = w->free_slots[--w->free_count];
      taken[i] = k;
      ranges[i] = {w->slots[k].raw, level.at[i]->at, kWalkNode};
    }
    budget -= level.n;
    read_nodes(w, ranges, level.n, ok);
    next.n = 0;
    next.room = budget < kBatch ? budget : kBatch;
    for (int i = 0; i < level.n; i++) {
      int32_t k = taken[i];
      step_walk_ref* holder = level.at[i];
      if (ok[i] != 1) {
        if (ok[i] == 0) holder->slot = -2;
        w->free_slots[w->free_count++] = k;
        continue;
      }
      fast::slot& s = w->slots[k];
      stepscr_walk_records++;
      s.at = holder->at;
      s.left = {node_link(s, L::rb_left), -1};
      s.right = {node_link(s, L::rb_right), -1};
      holder->slot = k;
      int64_t t = node_tick(s);
      if (t >= w->from) add(&next, w, &s.left);
      if (t < w->stop) add(&next, w, &s.right);
    }
    level.n = next.n;
    memcpy(level.at, next.at, sizeof(next.at[0]) * size_t(next.n));
  }
}

// The node a link leads to (its slot, or a node read alone when every slot is taken), null at a
// null link or when it cannot be read; `slot` is what to give back once it is used.
const fast::slot* take(fast* w, step_walk_ref* r, int32_t* slot) {
  fast::slot& alone = w->single;
  *slot = -1;
  if (r->slot == -1) {
    if (!readable(w, r->at)) return nullptr;
    if (w->free_count > 0) read_ahead(w);
    if (r->slot == -1) {  // every slot holds a node still to come: this one alone
      if (peek_bytes(alone.raw, r->at, kWalkNode) != 0) {
        w->failed = 1;
        return nullptr;
      }
      stepscr_walk_records++;
      alone.at = r->at;
      alone.left = {node_link(alone, L::rb_left), -1};
      alone.right = {node_link(alone, L::rb_right), -1};
      return &alone;
    }
  }
  if (r->slot < 0) {
    w->failed = 1;
    return nullptr;
  }
  *slot = r->slot;
  return &w->slots[r->slot];
}

void give_back(fast* w, int32_t k) {
  if (k < 0) return;
  w->free_slots[w->free_count++] = k;
}

void push(fast* w, const fast::slot& s) {
  if (w->depth == kWalkStack) {  // the oldest ancestor is found again by climbing
    w->bottom = (w->bottom + 1) % kWalkStack;
    w->depth--;
    w->dropped++;
  }
  fast::pending& p = stack_at(w, w->depth++);
  p.at = s.at;
  p.right = s.right;
  memcpy(p.record, s.raw + L::rb_value, sizeof p.record);
}

// Down the current subtree to its first node at or after `from`, the ancestors kept.
void descend(fast* w) {
  while (w->cur.slot >= 0 || w->cur.slot == -2 || readable(w, w->cur.at)) {
    int32_t k;
    const fast::slot* s = --w->budget < 0 ? nullptr : take(w, &w->cur, &k);
    if (!s) {
      w->ended = 1;
      return;
    }
    if (node_tick(*s) < w->from) {
      w->cur = s->right;
    } else {
      push(w, *s);
      w->cur = s->left;
    }
    give_back(w, k);
  }
}

}  // namespace

namespace {

void begin(step_fast_walk* w, uintptr_t header, int64_t from, int64_t stop) {
  w->header = header;
  w->from = from;
  w->stop = stop;
  w->left = 0;
  w->budget = 0;
  w->mark = 0;
  w->last = 0;
  w->lap = 1;
  w->steps = 0;
  w->ended = 1;
  w->failed = 0;
  w->cur = {0, -1};
  w->bottom = w->depth = 0;
  w->dropped = 0;
  for (int i = 0; i < kWalkSlots; i++) w->free_slots[i] = kWalkSlots - 1 - i;
  w->free_count = kWalkSlots;
  for (int k = 0; k < kWalkPages; k++) w->page_at[k] = 0, w->page_held[k] = 0, w->page_batch[k] = 0;
  w->batch = 0;
}

void start(step_fast_walk* w, uintptr_t root, int64_t count) {
  w->left = count < 0 ? 0 : count > kMaxEvents ? kMaxEvents : count;
  w->budget = w->left + 2 * kWalkStack;
  w->cur = {root, -1};
  w->ended = 0;
}

}  // namespace

void stepscr_fast_begin(step_fast_walk* w, uintptr_t header, uintptr_t count_at, int64_t from, int64_t stop) {
  begin(w, header, from, stop);
  if (!header) return;
  uintptr_t root = 0;
  int64_t count = 0;
  peek_range r[2] = {{&root, header + L::rb_parent, sizeof root}, {&count, count_at, sizeof count}};
  unsigned char ok[2];
  if (peek_ranges(r, 2, ok) != 2) {
    w->failed = 1;
    return;
  }
  start(w, root, count);
}

void stepscr_fast_begin_at(step_fast_walk* w, uintptr_t header, uintptr_t root, int64_t count, int64_t from,
                           int64_t stop) {
  begin(w, header, from, stop);
  if (header) start(w, root, count);
}

namespace {

// Copies a node out of the pages, reading its page first when it is not held, with the pages after
// it in the same range (nodes made one after another lie together); alone when that range fails.
bool scan_node(fast* w, uintptr_t at, unsigned char* out) {
  if (from_pages(w, out, at, kWalkNode)) return true;
  constexpr int kRun = 8;
  for (uintptr_t need : {at, at + kWalkNode - 1}) {
    uintptr_t page = need & ~uintptr_t(kWalkPage - 1);
    int k = page_slot(page);
    if (w->page_at[k] == page && w->page_held[k]) continue;
    int run = std::min(kRun, kWalkPages - k);
    peek_range r = {w->pages[k], page, kWalkPage * size_t(run)};
    unsigned char ok = 0;
    peek_ranges(&r, 1, &ok);
    if (!ok) {  // the failed range may have written part of its slots
      for (int i = 0; i < run; i++) w->page_at[k + i] = 0, w->page_held[k + i] = 0;
      run = 1;
      r.len = kWalkPage;
      peek_ranges(&r, 1, &ok);
    }
    for (int i = 0; i < run; i++) {
      w->page_at[k + i] = ok ? page + kWalkPage * size_t(i) : 0;
      w->page_held[k + i] = ok;
    }
  }
  return from_pages(w, out, at, kWalkNode);
}

}  // namespace

int stepscr_fast_rest(step_fast_walk* w, void (*visit)(const unsigned char* record, void* context), void* context) {
  if (w->failed || w->dropped > 0 || w->from != INT64_MIN) return 0;
  if (w->ended) return w->left == 0;
  constexpr int kRoom = 3 * kWalkStack;
  step_walk_ref* pending = w->scan_stack;
  int depth = 0;
  pending[depth++] = w->cur;
  for (int i = 0; i < w->depth; i++) {
    fast::pending& p = stack_at(w, i);
    if (w->left-- <= 0) return 0;
    visit(p.record, context);
    if (depth == kRoom) return 0;
    pending[depth++] = p.right;
  }
  w->depth = 0;
  w->ended = 1;
  unsigned char* raw = w->single.raw;
  while (depth > 0) {
    step_walk_ref r = pending[--depth];
    step_walk_ref left, right;
    const unsigned char* node;
    if (r.slot >= 0) {
      const fast::slot& s = w->slots[r.slot];
      node = s.raw, left = s.left, right = s.right;
    } else if (r.slot == -2) {
      return 0;
    } else if (!readable(w, r.at)) {
      if (r.at != 0 && r.at != w->header) return 0;
      continue;
    } else {
      if (!scan_node(w, r.at, raw)) return 0;
      stepscr_walk_records++;
      node = raw;
      left = {node_link_raw(raw, L::rb_left), -1};
      right = {node_link_raw(raw, L::rb_right), -1};
    }
    if (w->left-- <= 0) return 0;
    visit(node + L::rb_value, context);
    if (depth + 2 > kRoom) return 0;
    pending[depth++] = right;
    pending[depth++] = left;
  }
  return w->left == 0;
}

void stepscr_fast_list(step_fast_walk* w, uintptr_t list, int64_t from, int64_t stop) {
  stepscr_fast_begin(w, list ? list + L::clip_evheader : 0, list + L::clip_evcount, from, stop);
}

const unsigned char* stepscr_fast_next(step_fast_walk* w) {
  if (w->ended || w->left <= 0) return nullptr;
  descend(w);
  if (w->ended) return nullptr;
  uintptr_t at;
  step_walk_ref right;
  if (w->depth > 0) {
    fast::pending& p = stack_at(w, --w->depth);
    at = p.at;
    right = p.right;
    memcpy(w->out, p.record, sizeof w->out);
  } else if (w->dropped > 0) {
    // the nearest ancestor the stack let go of: the successor through the links
    at = stepscr_list_next(w->last);
    unsigned char* raw = w->single.raw;
    if (!readable(w, at) || peek_bytes(raw, at, kWalkNode) != 0) {
      w->failed = readable(w, at);
      w->ended = 1;
      return nullptr;
    }
    w->dropped--;
    uintptr_t r;
    memcpy(&r, raw + L::rb_right, sizeof r);
    right = {r, -1};
    memcpy(w->out, raw + L::rb_value, sizeof w->out);
  } else {
    w->ended = 1;
    return nullptr;
  }
  if (at == w->mark) {
    w->ended = 1;
    return nullptr;
  }
  w->left--;
  if (++w->steps == w->lap) {
    w->mark = at;
    w->lap *= 2;
    w->steps = 0;
  }
  w->last = at;
  w->cur = right;
  return w->out;
}
