// Pad mutes kept per sequence: the lock-free ring of changes, the recent-writes table behind the
// fast-PLAY guard, and the walk of a clip's stored pad mutes.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "tracks/trkmute/trkmute.h"

namespace {

constexpr uint64_t kMs = 1000000;

std::unique_ptr<trkmute_ring> fresh_ring() {
  auto r = std::make_unique<trkmute_ring>();
  trkmute_ring_init(r.get());
  return r;
}

}  // namespace

// Without a consumer 256 changes fit and the rest are lost and counted; taken in order, and the
// freed slots take new changes after the positions wrapped.
TEST(PadMuteRing, AFullRingLosesTheRestAndFreedSlotsAreReused) {
  auto r = fresh_ring();
  int queued = 0;
  for (int i = 0; i < 300; i++) queued += trkmute_ring_push(r.get(), 0x1000 + 8 * uintptr_t(i), i % 4, i & 1);
  EXPECT_EQ(queued, 256);
  EXPECT_EQ(r->lost.load(), 44u);
  trkmute_pad_change c;
  for (int i = 0; i < 200; i++) {
    ASSERT_TRUE(trkmute_ring_front(r.get(), &c));
    EXPECT_EQ(c.instr, 0x1000 + 8 * uintptr_t(i));
    EXPECT_EQ(c.sequence, i % 4);
    trkmute_ring_pop(r.get());
  }
  for (int i = 0; i < 200; i++) EXPECT_EQ(trkmute_ring_push(r.get(), 0x9000, 7, 1), 1) << i;
  EXPECT_EQ(trkmute_ring_push(r.get(), 0x9000, 7, 1), 0);
  for (int i = 0; i < 256; i++) {
    ASSERT_TRUE(trkmute_ring_front(r.get(), nullptr));
    trkmute_ring_pop(r.get());
  }
  EXPECT_FALSE(trkmute_ring_front(r.get(), &c)) << "empty again";
}

// Two threads push while a third takes: every change arrives once or is counted lost, and each
// thread's changes arrive in the order it made them (how many of each is the scheduler's).
TEST(PadMuteRing, TwoProducersAndAConsumerLoseNothingUncounted) {
  auto r = fresh_ring();
  constexpr int kEach = 20000;
  std::atomic<int> done{0};
  auto produce = [&](uintptr_t who) {
    for (int i = 0; i < kEach; i++) trkmute_ring_push(r.get(), who, i, 1);
    done++;
  };
  std::thread a(produce, 0xA000), b(produce, 0xB000);
  int got[2] = {0, 0}, last[2] = {-1, -1};
  bool ordered = true;
  trkmute_pad_change c;
  for (;;) {
    if (trkmute_ring_front(r.get(), &c)) {
      int who = c.instr == 0xA000 ? 0 : 1;
      ordered &= c.sequence > last[who];
      last[who] = c.sequence;
      got[who]++;
      trkmute_ring_pop(r.get());
    } else if (done.load() == 2 && !trkmute_ring_front(r.get(), nullptr)) {
      break;
    }
  }
  a.join();
  b.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(uint32_t(got[0] + got[1]) + r->lost.load(), uint32_t(2 * kEach));
  // a change is lost only while the ring is full, and all that it then held arrived
  EXPECT_GE(got[0] + got[1], int(kRingSlots));
}

// The guard keeps a live state written in this sequence less than 150 ms ago, and only by an
// entry that is not being written.
TEST(PadMuteGuard, KeepsOnlyARecentSettledWriteOfTheSameState) {
  auto t = std::make_unique<trkmute_recent>();
  const uint64_t now = 10000 * kMs;
  trkmute_recent_note(t.get(), 0x5000, 2, 1, now - 100 * kMs);
  trkmute_recent_note(t.get(), 0x6000, 2, 1, now - 200 * kMs);
  struct {
    const char* what;
    uintptr_t instr;
    int sequence, live, keeps;
  } cases[] = {
      {"muted 100 ms ago: kept", 0x5000, 2, 1, 1},
      {"muted 200 ms ago: restored", 0x6000, 2, 1, 0},
      {"another sequence", 0x5000, 3, 1, 0},
      {"another state", 0x5000, 2, 0, 0},
      {"another pad", 0x7000, 2, 1, 0},
  };
  for (auto& c : cases) EXPECT_EQ(trkmute_recent_keeps(t.get(), c.instr, c.sequence, c.live, now), c.keeps) << c.what;
  EXPECT_EQ(trkmute_recent_keeps(t.get(), 0x5000, 2, 1, now + 50 * kMs - 1), 1) << "149,999,999 ns";
  EXPECT_EQ(trkmute_recent_keeps(t.get(), 0x5000, 2, 1, now + 50 * kMs), 0) << "150 ms";
  t->entry[0].counter.fetch_add(1);  // being written
  EXPECT_EQ(trkmute_recent_keeps(t.get(), 0x5000, 2, 1, now), 0) << "an odd counter never counts";
}

// A clip's pad mutes: which pads have an entry and which are muted; a broken list ends the walk.
TEST(PadMuteWalk, CollectsStoredPadMutes) {
  struct Node {
    Node* next;
    int32_t id, target;
    float value;
    int32_t reserved;
  };
  Node d{nullptr, 526, 127, 1.0f, 0}, c{&d, 526, 200, 1.0f, 0}, b{&c, 256, 256, 1.0f, 0}, a{&b, 526, 3, 0.0f, 0};
  uint64_t keys[2], muted[2];
  EXPECT_EQ(trkmute_walk_pads(uintptr_t(&a), keys, muted), 2) << "target 200 is no pad";
  EXPECT_EQ(keys[0], uint64_t(1) << 3);
  EXPECT_EQ(keys[1], uint64_t(1) << 63);
  EXPECT_EQ(muted[0], 0u);
  EXPECT_EQ(muted[1], uint64_t(1) << 63);
  d.next = &a;  // a cycle
  EXPECT_LE(trkmute_walk_pads(uintptr_t(&a), keys, muted), 1024);
  d.next = reinterpret_cast<Node*>(uintptr_t(0x10));
  EXPECT_EQ(trkmute_walk_pads(uintptr_t(&a), keys, muted), 2);
}
