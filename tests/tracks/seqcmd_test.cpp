// Clip snapshots around the sequence commands, over a clip table laid out in memory with fake
// control blocks.
#include "tracks/trksel/trksel_seqcmd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/builds/layout.h"

namespace L = stock_layout;

namespace {

// Shaped like a shared pointer's control block. uses starts at 1, the reference that the clip
// table itself holds, so a snapshot with a reference of its own brings it to 2.
struct control {
  void* vtable = nullptr;
  int32_t uses = 1, weak = 1;
};
struct node {
  alignas(8) uint8_t bytes[56] = {};
};
uintptr_t& word(void* base, size_t off) { return *reinterpret_cast<uintptr_t*>(static_cast<uint8_t*>(base) + off); }

// A sequence whose clip table is a chain of nodes (each the right child of the one before).
struct fake_sequence {
  alignas(8) uint8_t bytes[L::seq_clip_tree + 48] = {};
  std::vector<node> nodes;
  explicit fake_sequence(size_t n) : nodes(n) {}
  void* header() { return bytes + L::seq_clip_tree; }
  // Stores raw addresses of the nodes and controls, so neither vector may grow or move afterwards.
  // Node i gets clip clip_base + i: with 0x5000, node 2 holds 0x5002. An in-order walk meets the
  // nodes in index order, as no node has a left child.
  void link(const std::vector<uintptr_t>& tracks, std::vector<control>& controls, uintptr_t clip_base) {
    for (size_t i = 0; i < nodes.size(); i++) {
      void* n = nodes[i].bytes;
      word(n, L::rb_parent) = i ? uintptr_t(nodes[i - 1].bytes) : uintptr_t(header());
      word(n, L::rb_right) = i + 1 < nodes.size() ? uintptr_t(nodes[i + 1].bytes) : 0;
      word(n, L::clip_node_track) = tracks[i];
      word(n, L::clip_node_clip) = clip_base + i;
      word(n, L::clip_node_control) = uintptr_t(&controls[i]);
    }
    word(header(), L::rb_parent) = nodes.empty() ? 0 : uintptr_t(nodes[0].bytes);
    // The header's left link names the leftmost node, where an in-order walk starts; in a chain of
    // right children that is the root itself.
    word(header(), L::rb_left) = nodes.empty() ? 0 : uintptr_t(nodes[0].bytes);
  }
  uintptr_t clip(size_t i) { return word(nodes[i].bytes, L::clip_node_clip); }
  uintptr_t address() { return uintptr_t(bytes); }
};
// The sequence that set_clip and replace_all write to, since both ignore their first argument. A
// test points it at its own sequence before a command stores clips.
fake_sequence* current;

// Only counts down and frees nothing, so a test can still read a control whose count has reached
// 0.
void release(uintptr_t c) { reinterpret_cast<control*>(c)->uses--; }

// The stock setter: a shared-pointer assignment into the track's node.
void set_clip(uintptr_t, const uintptr_t* pair, uintptr_t track, int) {
  for (node& n : current->nodes) {
    if (word(n.bytes, L::clip_node_track) != track) continue;
    // The new reference is counted before the old one is dropped, so storing the control a node
    // already holds never takes its count through 0.
    reinterpret_cast<control*>(pair[1])->uses++;
    release(word(n.bytes, L::clip_node_control));
    word(n.bytes, L::clip_node_clip) = pair[0];
    word(n.bytes, L::clip_node_control) = pair[1];
  }
}

struct Snapshots : testing::Test {
  void SetUp() override {
    seqcmd_reset_for_tests();
    seqcmd_use_stock({release, set_clip}, 0);
  }
};

// The stock command replaces every clip of the sequence with one of its own.
std::vector<control> replacements(8);
// Moves on by 0x100 with each run, so clips of different runs can be told apart: the Clear stores
// 0x9000 to 0x9002, the undo 0x9100 to 0x9102.
uintptr_t replacement_base = 0x9000;
uint64_t replace_all(uintptr_t) {
  for (size_t i = 0; i < current->nodes.size(); i++) {
    uintptr_t pair[2] = {replacement_base + i, uintptr_t(&replacements[i])};
    set_clip(0, pair, word(current->nodes[i].bytes, L::clip_node_track), 0);
  }
  replacement_base += 0x100;
  return 0;
}

}  // namespace

TEST_F(Snapshots, ClearUndoRedoGiveBackTheVeryClips) {
  std::vector<control> controls(3);
  fake_sequence seq(3);
  current = &seq;
  seq.link({0x100, 0x200, 0x300}, controls, 0x5000);
  const uintptr_t cmd = 0x77;
  seqcmd_perform("clearseq", cmd, seq.address(), true, replace_all);  // Clear
  EXPECT_EQ(controls[0].uses, 1);  // held by the "before" snapshot alone
  uintptr_t cleared = seq.clip(1);
  // The undo has to keep the cleared clips before it puts the originals back, or the redo below
  // could not bring back 0x9001.
  seqcmd_undo("clearseq", cmd, seq.address(), replace_all);  // the stock undo brings copies
  EXPECT_EQ(seq.clip(0), 0x5000u);
  EXPECT_EQ(seq.clip(2), 0x5002u);
  seqcmd_perform("clearseq", cmd, seq.address(), true, replace_all);  // Redo
  EXPECT_EQ(seq.clip(1), cleared);
  EXPECT_EQ(seqcmd_nodes(), 1);  // the "before" of the redo
  seqcmd_destroyed(1, cmd);
  EXPECT_EQ(seqcmd_nodes(), 0);
  EXPECT_EQ(controls[0].uses, 0);  // the table no longer holds the originals, nor do we
  for (size_t i = 0; i < 3; i++) EXPECT_GE(replacements[i].uses, 0);
}

TEST_F(Snapshots, ATooLongTableTakesNoSnapshotAndNoReference) {
  std::vector<uintptr_t> tracks;
  std::vector<control> controls(kSnapshotEntries + 1);
  for (int i = 0; i <= kSnapshotEntries; i++) tracks.push_back(0x100 + uintptr_t(i));
  fake_sequence seq(tracks.size());
  seq.link(tracks, controls, 0x5000);
  clip_snapshot s = seqcmd_snapshot(seq.address());
  EXPECT_EQ(s.count, -1);
  for (const control& c : controls) EXPECT_EQ(c.uses, 1);
  EXPECT_EQ(seqcmd_snapshot(0).count, -1);
}

TEST_F(Snapshots, AClipWhoseTrackIsGoneIsReleasedNotPutBack) {
  std::vector<control> controls(2);
  fake_sequence seq(2);
  current = &seq;
  seq.link({0x100, 0x200}, controls, 0x5000);
  clip_snapshot s = seqcmd_snapshot(seq.address());
  bool stored;
  seqcmd_store(0x1, kBefore, s, &stored);
  ASSERT_TRUE(stored);
  fake_sequence other(1);
  std::vector<control> other_controls(1);
  current = &other;
  other.link({0x900}, other_controls, 0x6000);
  int kept, now;
  EXPECT_EQ(seqcmd_put_back(0x1, other.address(), kBefore, &kept, &now), 0);
  // Both snapshot entries count as kept although neither track, 0x100 or 0x200, is in the other
  // sequence. The second call returns -1 as the first one used up the node.
  EXPECT_EQ(kept, 2);
  EXPECT_EQ(controls[0].uses, 1);
  EXPECT_EQ(seqcmd_put_back(0x1, other.address(), kBefore, &kept, &now), -1);
}

TEST_F(Snapshots, TheStoreHoldsAtMost512Nodes) {
  std::vector<control> controls(1);
  fake_sequence seq(1);
  seq.link({0x100}, controls, 0x5000);
  bool stored = false;
  // Runs once more than the store has nodes. The last snapshot is refused and its reference
  // released, which is why uses ends at 1 + kSnapshotNodes and not one higher.
  for (int i = 0; i <= kSnapshotNodes; i++) {
    clip_snapshot s = seqcmd_snapshot(seq.address());
    seqcmd_store(uintptr_t(i + 1), kKept, s, &stored);
  }
  EXPECT_FALSE(stored);
  EXPECT_EQ(seqcmd_nodes(), kSnapshotNodes);
  EXPECT_EQ(controls[0].uses, 1 + kSnapshotNodes);
  clip_snapshot again = seqcmd_snapshot(seq.address());
  EXPECT_EQ(seqcmd_store(1, kKept, again, &stored), 1);  // replaces the command's own node
  EXPECT_TRUE(stored);
  seqcmd_reset_for_tests();
  EXPECT_EQ(controls[0].uses, 1);
}
