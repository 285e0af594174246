/*
 * Carries a sequence's clips across the stock's perform and undo of a command. Each wrapper
 * snapshots the clip table before the stock call, then puts back the snapshot left by the opposite
 * operation and stores the new one: perform stores kBefore for undo to use, and undo stores kKept
 * for the next perform. Snapshots own one reference per clip control, and that ownership passes
 * from the caller's struct to a list node keyed by command and kind. The node lives until it is
 * put back, replaced or released by seqcmd_destroyed.
 */
#include "tracks/trksel/trksel_seqcmd.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"

namespace {

namespace L = stock_layout;
constexpr int kWalkLimit = 4 * kSnapshotEntries;  // a table this long cannot be ours to keep

// Allocated in one block with its entries behind it, so a single free releases both. The entries'
// references have to be dropped first.
struct snapshot_node {
  snapshot_node* next;
  uintptr_t command;
  int32_t kind, count;
  clip_entry entries[];
};

seqcmd_stock stock;
int debug;
pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
// The list is changed only under mu. The count is atomic so that it can be read without the lock.
snapshot_node* head;
std::atomic<int> node_count;

// In-order successor in the stock's red-black tree; the header ends the walk.
uintptr_t next_node(uintptr_t node, uintptr_t header) {
  uintptr_t right = peek_ptr(node + L::rb_right);
  if (right) {
    for (uintptr_t left; (left = peek_ptr(right + L::rb_left));) right = left;
    return right;
  }
  uintptr_t parent = peek_ptr(node + L::rb_parent);
  // Climbing out of a right subtree passes nodes already visited; the first ancestor reached from
  // its left side is the successor.
  while (parent && parent != header && peek_ptr(parent + L::rb_right) == node) {
    node = parent;
    parent = peek_ptr(node + L::rb_parent);
  }
  return parent;
}

// The table's entries in order, without references; -1 when it holds more than `max`.
int read_table(uintptr_t sequence, clip_entry* out, int max) {
  uintptr_t header = sequence + L::seq_clip_tree;
  if (!peek_ptr(header + L::rb_parent)) return 0;  // no root: empty
  int n = 0;
  uintptr_t node = peek_ptr(header + L::rb_left);
  for (int steps = 0; node && node != header; steps++, node = next_node(node, header)) {
    // A table that does not fit is refused whole, so a partial snapshot is never put back as if it
    // were complete.
    if (n == max || steps == kWalkLimit) return -1;
    out[n++] = {peek_ptr(node + L::clip_node_track), peek_ptr(node + L::clip_node_clip),
                peek_ptr(node + L::clip_node_control)};
  }
  return n;
}

// The use count in the stock's control block is raised directly, while drop_ref goes through the
// stock's release function. A null control has no count and is skipped by both.
void add_ref(uintptr_t control) {
  if (control) __atomic_fetch_add(reinterpret_cast<int32_t*>(control + L::control_use_count), 1, __ATOMIC_ACQ_REL);
}
void drop_ref(uintptr_t control) {
  if (control && stock.release_ref) stock.release_ref(control);
}

// Takes the command's node of that kind out of the list.
snapshot_node* take_node(uintptr_t command, int kind) {
  // Most commands have no snapshot, and an empty list is answered without taking the lock.
  if (!node_count.load()) return nullptr;
  pthread_mutex_lock(&mu);
  snapshot_node** at = &head;
  while (*at && ((*at)->command != command || (*at)->kind != kind)) at = &(*at)->next;
  // Once unlinked, the node belongs to the caller alone, so its references are dropped outside the
  // lock.
  snapshot_node* found = *at;
  if (found) {
    *at = found->next;
    node_count.fetch_sub(1);
  }
  pthread_mutex_unlock(&mu);
  return found;
}

int release_node(snapshot_node* n) {
  // -1 tells a missing node from one released with a count; seqcmd_store uses this to report a
  // replacement.
  if (!n) return -1;
  int count = n->count;
  for (int i = 0; i < count; i++) drop_ref(n->entries[i].control);
  free(n);
  return count;
}

struct thread_words {
  long tid;
  char comm[17];
  long heap_kb;
};
thread_words who() {
  thread_words w{long(syscall(SYS_gettid)), "", long(mallinfo2().uordblks / 1024)};
  prctl(PR_GET_NAME, w.comm);
  return w;
}

const char* put_words(int r) { return r > 0 ? "put clips back" : r == 0 ? "no track matches, stock" : "no snapshot, stock"; }

}  // namespace

void seqcmd_use_stock(const seqcmd_stock& s, int d) {
  stock = s;
  debug = d;
}

// The result owns a reference for each entry and has to end in seqcmd_store or seqcmd_release. A
// count of -1, for no sequence or too large a table, owns none.
clip_snapshot seqcmd_snapshot(uintptr_t sequence) {
  clip_snapshot s;
  s.count = sequence ? read_table(sequence, s.entries, kSnapshotEntries) : -1;
  for (int i = 0; i < s.count; i++) add_ref(s.entries[i].control);
  return s;
}

void seqcmd_release(clip_snapshot& s) {
  for (int i = 0; i < s.count; i++) drop_ref(s.entries[i].control);
  // A count of 0 makes a second release do nothing.
  s.count = 0;
}

// Takes over the snapshot whatever happens: s is empty on return. The old node for the same
// command and kind goes first, so there is at most one per pair.
int seqcmd_store(uintptr_t command, int kind, clip_snapshot& s, bool* stored) {
  int replaced = release_node(take_node(command, kind)) >= 0;
  *stored = false;
  if (s.count > 0 && node_count.load() < kSnapshotNodes) {
    auto* n = static_cast<snapshot_node*>(malloc(sizeof(snapshot_node) + sizeof(clip_entry) * size_t(s.count)));
    if (n) {
      n->command = command;
      n->kind = kind;
      n->count = s.count;
      memcpy(n->entries, s.entries, sizeof(clip_entry) * size_t(s.count));
      pthread_mutex_lock(&mu);
      n->next = head;
      head = n;
      node_count.fetch_add(1);
      pthread_mutex_unlock(&mu);
      *stored = true;
      s.count = 0;  // the node holds the references now
    }
  }
  // Does nothing after a successful store, as the count is 0 by then; otherwise it drops the
  // references of a snapshot that was not kept.
  seqcmd_release(s);
  return replaced;
}

// Returns -1 without a snapshot, else the number of clips put back. The node is used up either
// way, so a snapshot is applied at most once.
int seqcmd_put_back(uintptr_t command, uintptr_t sequence, int kind, int* kept, int* now) {
  snapshot_node* n = take_node(command, kind);
  *kept = n ? n->count : 0;
  clip_entry table[kSnapshotEntries];
  *now = sequence ? read_table(sequence, table, kSnapshotEntries) : -1;
  if (!n) return -1;
  int put = 0;
  for (int i = 0; i < n->count; i++) {
    const clip_entry& e = n->entries[i];
    bool present = false;
    // A clip goes back only to a track that is in the table now; one whose track is gone is
    // skipped and its reference released with the node.
    for (int j = 0; j < *now && !present; j++) present = table[j].track == e.track;
    if (!present || !e.clip || !stock.set_clip) continue;
    const uintptr_t pair[2] = {e.clip, e.control};
    stock.set_clip(sequence, pair, e.track, 0);
    put++;
  }
  // The references are held until after the loop, which keeps every clip alive while set_clip
  // runs.
  release_node(n);
  return put;
}

int seqcmd_forget(uintptr_t command, int kind) { return release_node(take_node(command, kind)); }
int seqcmd_nodes() { return node_count.load(); }

uint64_t seqcmd_perform(const char* label, uintptr_t command, uintptr_t sequence, bool snapshots,
                        uint64_t (*stock_perform)(uintptr_t)) {
  clip_snapshot before;
  before.count = -1;
  // The snapshot has to come before the stock call, which may change the table. With snapshots off
  // the count stays -1, and the store below only clears an old kBefore node.
  if (snapshots) before = seqcmd_snapshot(sequence);
  uint64_t result = stock_perform(command);
  int kept, now;
  int put = seqcmd_put_back(command, sequence, kKept, &kept, &now);
  // Read here for the log because seqcmd_store empties the snapshot.
  int before_count = before.count;
  bool stored = false;
  int replaced = seqcmd_store(command, kBefore, before, &stored);
  if (debug) {
    thread_words w = who();
    bkn_log("trksel: %s perform cmd %p seq %p tid %ld comm \"%s\": redo %s (%d put, %d kept, %d now); before: %s %d "
            "clips%s list %d heap %ld KB\n",
            label, reinterpret_cast<void*>(command), reinterpret_cast<void*>(sequence), w.tid, w.comm, put_words(put),
            put < 0 ? 0 : put, kept, now, stored ? "kept" : "stock,", before_count,
            replaced ? " (old snapshot released)" : "", seqcmd_nodes(), w.heap_kb);
  }
  return result;
}

uint64_t seqcmd_undo(const char* label, uintptr_t command, uintptr_t sequence, uint64_t (*stock_undo)(uintptr_t)) {
  clip_snapshot present = seqcmd_snapshot(sequence);
  uint64_t result = stock_undo(command);
  int kept, now;
  // What perform saw before it ran goes back here; the clips present before this undo are then
  // stored for a redo.
  int put = seqcmd_put_back(command, sequence, kBefore, &kept, &now);
  int present_count = present.count;
  bool stored = false;
  int replaced = seqcmd_store(command, kKept, present, &stored);
  if (debug) {
    thread_words w = who();
    bkn_log("trksel: %s undo cmd %p seq %p tid %ld comm \"%s\": %s %d clips%s; before: %s (%d put, %d kept, %d now) "
            "heap %ld KB\n",
            label, reinterpret_cast<void*>(command), reinterpret_cast<void*>(sequence), w.tid, w.comm,
            stored ? "kept" : "stock,", present_count, replaced ? " (old snapshot released)" : "", put_words(put),
            put < 0 ? 0 : put, kept, now, w.heap_kb);
  }
  return result;
}

void seqcmd_destroyed(int deleting, uintptr_t command) {
  // Both kinds are released, as a later command could be allocated at the same address and would
  // otherwise find this one's snapshots.
  for (int kind : {kKept, kBefore}) {
    int released = seqcmd_forget(command, kind);
    if (debug && released >= 0) {
      thread_words w = who();
      bkn_log("trksel: seqcmd dtor v%d cmd %p tid %ld comm \"%s\": released %d %s clips\n", deleting,
              reinterpret_cast<void*>(command), w.tid, w.comm, released, kind == kKept ? "kept" : "before");
    }
  }
}

void seqcmd_reset_for_tests() {
  while (head) release_node(take_node(head->command, head->kind));
  // Cleared only after the nodes are gone, because releasing their references needs the stock's
  // release function.
  stock = {};
  debug = 0;
}
