// The view model's walk over a stock event list: each tree node read whole (its links and its
// record), the nodes the walk needs next read together in one call, and the ancestors still to
// visit kept by value in a fixed stack, so no node of a sound tree is read twice and nothing is
// allocated. The kernel's cost is per page a range touches, not per byte: the pages that hold the
// nodes are read whole and kept for the rest of the walk, so nodes that share a page share a read.
#pragma once
#include <cstdint>

#include "core/builds/layout.h"
#include "core/peek.h"

constexpr int kWalkSlots = 2048;  // nodes read ahead and not yet visited
constexpr int kWalkStack = 128;   // deeper trees climb through their parent links
constexpr size_t kWalkNode = stock_layout::rb_value + stock_layout::ev_size;
// Pages kept by one walk, each in the slot its page number gives (nodes whose pages clash within
// one read are read alone).
constexpr int kWalkPages = 64;
constexpr size_t kWalkPage = 4096;

// A child link: a node read ahead (slot 0 or more), an address still to read (slot -1; 0 none),
// or a node that could not be read (slot -2).
struct step_walk_ref {
  uintptr_t at;
  int32_t slot;
};

// The holders of links to read, in the order the walk will need them.
struct step_walk_frontier {
  step_walk_ref* at[1024];
  int n, room;
};

struct step_fast_walk {
  struct slot {
    uintptr_t at;
    step_walk_ref left, right;
    alignas(8) unsigned char raw[kWalkNode];
  };
  struct pending {
    uintptr_t at;
    step_walk_ref right;
    alignas(8) unsigned char record[stock_layout::ev_size];
  };
  uintptr_t header;
  int64_t from, stop;  // records before `from` are skipped; read-ahead ends at `stop`
  int64_t left, budget;
  uintptr_t mark, last;
  int64_t lap, steps;
  int ended, failed;
  step_walk_ref cur;  // the subtree to descend before the next ancestor
  pending stack[kWalkStack];
  int bottom, depth;
  int64_t dropped;  // ancestors the stack let go: found again by climbing
  slot slots[kWalkSlots];
  int32_t free_slots[kWalkSlots], free_count;  // a stack of the slots not in use
  alignas(8) unsigned char out[stock_layout::ev_size];
  // the pages read so far: slot k holds page page_at[k] (0 none) once page_held[k] is set
  alignas(64) unsigned char pages[kWalkPages][kWalkPage];
  uintptr_t page_at[kWalkPages];
  unsigned char page_held[kWalkPages];
  int64_t page_batch[kWalkPages], batch;
  // the read-ahead's work areas (in the walk, so no thread carries them)
  step_walk_frontier level, next;
  peek_range ranges[1024], fetch[kWalkPages], alone[1024];
  unsigned char ok[1024], fetch_ok[kWalkPages], alone_ok[1024], paged[1024];
  int32_t taken[1024];
  int fetch_slot[kWalkPages], alone_of[1024];
  slot single;
  step_walk_ref scan_stack[3 * kWalkStack];
};

// Tree nodes every walk has read, for the benchmark.
extern int64_t stepscr_walk_records;

// Starts a walk of the tree at `header`, its 64-bit count at `count_at`.
void stepscr_fast_begin(step_fast_walk* w, uintptr_t header, uintptr_t count_at, int64_t from = INT64_MIN,
                        int64_t stop = INT64_MAX);
// The same with the tree's root and count read already.
void stepscr_fast_begin_at(step_fast_walk* w, uintptr_t header, uintptr_t root, int64_t count, int64_t from = INT64_MIN,
                           int64_t stop = INT64_MAX);
// The records a walk from the first record has not given yet, in no particular order, each node read once (through the
// walk's pages, a page's neighbours read in the same call): 1 when they and the records given make
// up the count, 0 when the tree is broken, too deep for the walk's stack or unreadable (what was
// visited then is not the whole list). The walk is used up.
int stepscr_fast_rest(step_fast_walk* w, void (*visit)(const unsigned char* record, void* context), void* context);
// The same over a clip's event list (0: an empty walk).
void stepscr_fast_list(step_fast_walk* w, uintptr_t list, int64_t from = INT64_MIN, int64_t stop = INT64_MAX);
// The next record in tick order (valid until the next call), or null at the end. A walk ends after
// the count, at a null, unreadable or header link, at a node it visited before, or when it has read
// more nodes than the count allows; `failed` is set when a read failed.
const unsigned char* stepscr_fast_next(step_fast_walk* w);

// The stock's signal of event-list changes (its change notice and its list destruction, taken by
// To Seq's hooks): a stamp per list, moved on by each, so a reader can tell a list it read whole
// is as it was without reading it again. Lists share stamps in a small table by address, so a
// change of one may move another's (it is then read again, never trusted wrongly).
void stepscr_list_changed(uintptr_t list);  // any thread
void stepscr_list_signal(int on);           // the hooks are in place (tests: on and off)
// 1 and the list's stamp while the signal is on, else 0.
int stepscr_list_stamp(uintptr_t list, uint64_t* stamp);
