// The Explode fix: the event-list edits an Explode step records would, performed again, take
// the replaced events out of the new tracks' lists. Their sets of events to remove are emptied
// (first run and each Redo), so the step only ever adds.
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "tracks/newtrack/newtrack.h"

namespace {

namespace L = stock_layout;
constexpr int kMaxLists = 2048;
constexpr int kMaxSequences = 1024;
constexpr uint64_t kMaxCommands = 65536;  // 1 MiB of children
constexpr int kMaxDepth = 2;              // levels below the group

struct walk {
  const newtrack_evfix_stock* stock;
  const uintptr_t* lists;
  int list_count;
  int events;
};

// The children vector of a compound step: its byte size, or -1 when it is no vector of whole
// entries or too long to be one.
long children_bytes(uintptr_t group, uintptr_t* begin) {
  *begin = peek_ptr(group + L::group_children);
  uintptr_t end = peek_ptr(group + L::group_children + 8);
  if (end < *begin || (end - *begin) % L::group_child_size) return -1;
  uint64_t count = (end - *begin) / L::group_child_size;
  if (count > kMaxCommands) {
    bkn_log("newtrack: evfix: group %p has %lu commands (> %d) -- no REMOVE fix\n", reinterpret_cast<void*>(group),
            static_cast<unsigned long>(count), int(kMaxCommands));
    return -1;
  }
  return long(end - *begin);
}

bool collected(const walk& w, uintptr_t list) {
  for (int i = 0; i < w.list_count; i++)
    if (w.lists[i] == list) return true;
  return false;
}

// Releases the set's nodes and leaves it empty: no root, both ends at the header, size 0.
void empty_set(const walk& w, uintptr_t set) {
  uintptr_t header = set + L::evset_header;
  uintptr_t root = peek_ptr(header + L::rb_parent);
  if (root) w.stock->evset_free(set, root);
  auto cell = [](uintptr_t at) { return reinterpret_cast<uintptr_t*>(at); };
  *cell(header + L::rb_parent) = 0;
  *cell(header + L::rb_left) = header;
  *cell(header + L::rb_right) = header;
  *cell(set + L::evset_size) = 0;
}

void walk_group(walk& w, uintptr_t group, int depth) {
  uintptr_t begin;
  long bytes = children_bytes(group, &begin);
  for (long at = 0; bytes > 0 && at < bytes; at += long(L::group_child_size)) {
    uintptr_t child = peek_ptr(begin + uintptr_t(at));
    uintptr_t vtable = child ? peek_ptr(child) : 0;
    if (vtable && vtable == w.stock->group_vtable) {
      if (depth < kMaxDepth) walk_group(w, child, depth + 1);
      continue;
    }
    if (!vtable || vtable != w.stock->evlist_vtable || !collected(w, peek_ptr(child + L::evlist_command_list))) continue;
    uintptr_t set = child + L::evlist_command_remove;
    uint64_t size = peek_ptr(set + L::evset_size);
    if (!size) continue;
    w.events += int(size);
    empty_set(w, set);
  }
}

}  // namespace

int newtrack_evfix(newtrack_redo_record* r, int first_run, const newtrack_evfix_stock& stock, const uintptr_t* tracks,
                   int count) {
  uintptr_t group = r->key, begin;
  long bytes = children_bytes(group, &begin);
  if (bytes < 0) return -1;
  uintptr_t first = bytes ? peek_ptr(begin) : 0;
  uintptr_t last = bytes ? peek_ptr(begin + uintptr_t(bytes) - L::group_child_size) : 0;
  if (first_run) {
    r->children_bytes = uint64_t(bytes);
    r->first_child = first;
    r->last_child = last;
  } else if (r->children_bytes != uint64_t(bytes) || r->first_child != first || r->last_child != last) {
    bkn_log("newtrack: redo of group %p: not the same Explode step -- no REMOVE fix\n", reinterpret_cast<void*>(group));
    r->explode = 0;
    return -1;
  }
  static uintptr_t lists[kMaxLists];
  walk w{&stock, lists, 0, 0};
  for (int e = 0; e < r->count; e++) {
    if (r->entry[e].index < 0 || r->entry[e].index >= count) continue;
    for (int q = 0; q < kMaxSequences && w.list_count < kMaxLists; q++) {
      uintptr_t sequence = stock.sequence_at(stock.project, q);
      if (!sequence) break;
      if (uintptr_t list = stock.event_list(sequence, tracks[r->entry[e].index], 0)) lists[w.list_count++] = list;
    }
  }
  walk_group(w, group, 0);
  bkn_log("newtrack: %s of Explode group %p: %d list(s), %d replaced event(s) out of REMOVE\n",
          first_run ? "first run" : "redo", reinterpret_cast<void*>(group), w.list_count, w.events);
  return w.events;
}
