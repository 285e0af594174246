// The stock command manager's undo history, read where the standard library's double-ended queue
// keeps it: the steps and the group of each.
#include "mixer/knobfx/knobfx.h"

#include "core/builds/layout.h"
#include "core/peek.h"

namespace {
namespace L = stock_layout;
constexpr uintptr_t kEntry = L::history_entry_size, kBlock = L::history_block_entries;
constexpr uintptr_t kBlockBytes = kEntry * kBlock;
constexpr long kMaxHistory = 1 << 20;  // a longer history is not a history

// One end of the queue: its cursor lies in a whole block, on an entry.
bool end_ok(uintptr_t cur, uintptr_t first, uintptr_t last, uintptr_t node) {
  return first && node && node % 8 == 0 && last - first == kBlockBytes && cur >= first && cur < last &&
         (cur - first) % kEntry == 0;
}
}  // namespace

long knobfx_queue_size(const knobfx_queue& q) {
  if (!end_ok(q.start_cur, q.start_first, q.start_last, q.start_node) ||
      !end_ok(q.finish_cur, q.finish_first, q.finish_last, q.finish_node) || q.finish_node < q.start_node)
    return -1;
  uintptr_t nodes = (q.finish_node - q.start_node) / 8;
  if (nodes > uintptr_t(kMaxHistory) / kBlock + 1) return -1;
  if (!nodes && (q.finish_first != q.start_first || q.finish_cur < q.start_cur)) return -1;
  long size = long(kBlock) * (long(nodes) - 1) + long((q.finish_cur - q.finish_first) / kEntry) +
              long((q.start_last - q.start_cur) / kEntry);
  return size >= 0 && size <= kMaxHistory ? size : -1;
}

uintptr_t knobfx_queue_entry(const knobfx_queue& q, long i) {
  long size = knobfx_queue_size(q);
  if (i < 0 || i >= size) return 0;
  uintptr_t offset = uintptr_t(i) + (q.start_cur - q.start_first) / kEntry;
  if (offset < kBlock) return q.start_cur + kEntry * uintptr_t(i);
  uintptr_t block = peek_ptr(q.start_node + 8 * (offset / kBlock));
  return block ? block + kEntry * (offset % kBlock) : 0;
}

namespace {
bool queue_of(uintptr_t manager, knobfx_queue* q) {
  return manager && peek_bytes(q, manager + L::cmdmgr_history, sizeof *q) == 0;
}
}  // namespace

long knobfx_history_size(uintptr_t manager) {
  knobfx_queue q;
  return queue_of(manager, &q) ? knobfx_queue_size(q) : -1;
}

uintptr_t knobfx_history_group(uintptr_t manager, long i) {
  knobfx_queue q;
  if (!queue_of(manager, &q) || peek_ptr(manager + L::cmdmgr_open_group)) return 0;
  uintptr_t entry = knobfx_queue_entry(q, i);
  return entry ? peek_ptr(entry) : 0;
}

uintptr_t knobfx_last_group(uintptr_t manager) {
  return manager ? knobfx_history_group(manager, long(peek_ptr(manager + L::cmdmgr_position)) - 1) : 0;
}
