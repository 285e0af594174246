// Pad mutes that belong to each sequence, the parts that need no stock: the lock-free ring of
// pad-mute changes (any thread pushes, the UI thread takes), the table of recent writes the
// restore consults (the fast-PLAY guard), and the walk of a clip's stored pad mutes.
#include "core/builds/layout.h"
#include "core/peek.h"
#include "tracks/trkmute/trkmute.h"

namespace {

namespace L = stock_layout;
// Bounds the retries under contention, so a pushing thread never spins for long and gives the
// change up instead.
constexpr int kPushAttempts = 8;
constexpr int kPadMuteParam = 526, kPads = 128, kMaxNodes = 1024;
// One nanosecond short of 150 ms, because the age is compared with <=: 149999999 ns still guards,
// 150000000 ns no longer does.
constexpr uint64_t kGuardNs = 149999999;

}  // namespace

void trkmute_ring_init(trkmute_ring* r) {
  // A slot whose number equals a position is free for that position, so slot i starts at i. This
  // must be done before the first push.
  for (uint32_t i = 0; i < kRingSlots; i++) r->slot[i].seq.store(i, std::memory_order_relaxed);
  r->head.store(0);
  r->tail.store(0);
  r->lost.store(0);
}

int trkmute_ring_push(trkmute_ring* r, uintptr_t instr, int sequence, int state) {
  for (int attempt = 0; attempt < kPushAttempts; attempt++) {
    uint32_t p = r->head.load(std::memory_order_relaxed);
    trkmute_ring_slot& s = r->slot[p % kRingSlots];
    // The signed difference stays right when the 32-bit counters wrap. Zero means free, and
    // positive means another thread has already taken this position.
    int32_t diff = int32_t(s.seq.load(std::memory_order_acquire) - p);
    if (diff < 0) break;  // full: the consumer has not freed this slot yet
    if (diff > 0 || !r->head.compare_exchange_weak(p, p + 1, std::memory_order_relaxed)) continue;
    // Winning the exchange makes the slot this thread's alone. The release store of p + 1 then
    // publishes the finished change to the consumer.
    s.change = {instr, sequence, state};
    s.seq.store(p + 1, std::memory_order_release);
    return 1;
  }
  // Counts both a full ring and a push that used up its attempts.
  r->lost.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

// Looks without removing; a null out makes it a plain test for waiting work.
int trkmute_ring_front(trkmute_ring* r, trkmute_pad_change* out) {
  uint32_t t = r->tail.load(std::memory_order_relaxed);
  const trkmute_ring_slot& s = r->slot[t % kRingSlots];
  if (s.seq.load(std::memory_order_acquire) != t + 1) return 0;
  if (out) *out = s.change;
  return 1;
}

void trkmute_ring_pop(trkmute_ring* r) {
  uint32_t t = r->tail.load(std::memory_order_relaxed);
  // Frees the slot for its next turn: position 0 goes from 0 to 1 on the push and to kRingSlots
  // here. Call it only after trkmute_ring_front has returned 1.
  r->slot[t % kRingSlots].seq.store(t + kRingSlots, std::memory_order_release);
  r->tail.store(t + 1, std::memory_order_relaxed);
}

void trkmute_recent_note(trkmute_recent* t, uintptr_t instr, int sequence, int state, uint64_t now_ns) {
  trkmute_recent_entry& e = t->entry[t->index.fetch_add(1, std::memory_order_relaxed) % kRecentWrites];
  e.counter.fetch_add(1, std::memory_order_acq_rel);  // odd: being written
  e.instr.store(instr, std::memory_order_relaxed);
  e.sequence.store(sequence, std::memory_order_relaxed);
  e.state.store(state, std::memory_order_relaxed);
  e.ns.store(now_ns, std::memory_order_relaxed);
  e.counter.fetch_add(1, std::memory_order_release);
}

int trkmute_recent_keeps(const trkmute_recent* t, uintptr_t instr, int sequence, int live, uint64_t now_ns) {
  for (const trkmute_recent_entry& e : t->entry) {
    uint32_t before = e.counter.load(std::memory_order_acquire);
    if (before & 1) continue;
    bool match = e.instr.load(std::memory_order_relaxed) == instr &&
                 e.sequence.load(std::memory_order_relaxed) == sequence &&
                 e.state.load(std::memory_order_relaxed) == live;
    uint64_t at = e.ns.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    // A changed counter means a writer came in during the reads, so the mixed values are dropped.
    if (e.counter.load(std::memory_order_relaxed) != before) continue;
    // The test at <= now_ns keeps the unsigned subtraction from wrapping.
    if (match && at <= now_ns && now_ns - at <= kGuardNs) return 1;
  }
  return 0;
}

int trkmute_walk_pads(uintptr_t node, uint64_t keys[2], uint64_t muted[2]) {
  keys[0] = keys[1] = muted[0] = muted[1] = 0;
  int found = 0;
  // The node limit ends the walk even if the list loops back on itself.
  for (int n = 0; node && n < kMaxNodes; n++, node = peek_ptr(node + L::value_next)) {
    int32_t fields[3];
    if (peek_bytes(fields, node + L::value_id, sizeof fields) != 0) break;
    if (fields[0] != kPadMuteParam || fields[1] < 0 || fields[1] >= kPads) continue;
    float v;
    __builtin_memcpy(&v, &fields[2], sizeof v);
    // Pad 70 becomes bit 6 of the second word.
    uint64_t bit = uint64_t(1) << (fields[1] % 64);
    keys[fields[1] / 64] |= bit;
    if (v > 0.5f) muted[fields[1] / 64] |= bit;
    // Counts nodes and not pads, so a pad stored twice counts twice, and one muted value is enough
    // to mark it muted.
    found++;
  }
  return found;
}
