// Recording chord tones: the tone queues, which pending node a recorder job may write, and what
// the record close queues for a chord pad.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "core/builds/layout.h"
#include "tracks/midiout/midiout_rec.h"

namespace L = stock_layout;

namespace {

// A pending node in the stock recorder's layout.
struct node {
  alignas(8) uint8_t bytes[L::recnode_size] = {};
  void set(node* next, uint64_t id1, uint64_t id2, int32_t note, int64_t time, int tone) {
    memcpy(bytes + L::recnode_next, &next, sizeof next);
    memcpy(bytes + L::recnode_id1, &id1, 8);
    memcpy(bytes + L::recnode_id2, &id2, 8);
    memcpy(bytes + L::recnode_note, &note, 4);
    memcpy(bytes + L::recnode_time, &time, 8);
    bytes[L::recnode_tuned] = tone != kToneUntuned && tone < kToneSliceBase;
    bytes[L::recnode_tune] = uint8_t(tone + 120);
    bytes[L::recnode_sliced] = tone >= kToneSliceBase && tone < kTonePass;
    bytes[L::recnode_slice] = uint8_t(tone - kToneSliceBase);
  }
  int32_t note() const {
    int32_t n;
    memcpy(&n, bytes + L::recnode_note, 4);
    return n;
  }
};

// A recorder holding nodes in order, each {id1, note, time, tone}; identity id2 is always 9.
struct recorder {
  alignas(8) uint8_t head[8] = {};
  std::vector<node> nodes;
  explicit recorder(const std::vector<std::array<int64_t, 4>>& list) : nodes(list.size()) {
    for (size_t i = 0; i < list.size(); i++)
      nodes[i].set(i + 1 < list.size() ? &nodes[i + 1] : nullptr, uint64_t(list[i][0]), 9, int32_t(list[i][1]),
                   list[i][2], int(list[i][3]));
    node* first = nodes.empty() ? nullptr : &nodes[0];
    memcpy(head + L::rec_nodes, &first, sizeof first);
  }
  uintptr_t at() const { return uintptr_t(head); }
};

struct MidiRec : testing::Test {
  void SetUp() override { midiout_rec_reset(); }
};

TEST_F(MidiRec, QueueIsARingOf32PerNote) {
  for (int i = 0; i < 32; i++) EXPECT_EQ(midiout_tone_push(60, i, i == 0 ? 32 : 0), 0);
  EXPECT_EQ(midiout_tone_push(60, 99, 0), -1);  // full: dropped
  EXPECT_EQ(midiout_tone_count(60), 32);
  EXPECT_EQ(midiout_tone_count(61), 0);
  int tone, group;
  for (int round = 0; round < 3; round++)  // around the ring's end
    for (int i = 0; i < 32; i++) {
      ASSERT_EQ(midiout_tone_pop(60, &tone, &group), 1);
      EXPECT_EQ(tone, round ? 100 + i : i);
      EXPECT_EQ(midiout_tone_push(60, 100 + i, 0), 0);
    }
  EXPECT_EQ(midiout_tone_pop(61, &tone, &group), 0);
  EXPECT_EQ(midiout_tone_push(128, 1, 0), -1);
  EXPECT_EQ(midiout_tone_push(-1, 1, 0), -1);
  EXPECT_EQ(midiout_tone_pop(128, &tone, &group), 0);
}

// A node belongs to a job by identity, note and a time at or before the job's, and carries a tone.
TEST_F(MidiRec, NodeMatch) {
  node n;
  const midiout_rec_job job{1, 9, 60, 500};
  const struct {
    uint64_t id1;
    int32_t note;
    int64_t time;
    int node_tone, job_tone;
    bool match;
  } cases[] = {{1, 60, 500, 3, 3, true},         {1, 60, 499, -5, -5, true},     {1, 60, 501, 3, 3, false},
               {2, 60, 500, 3, 3, false},        {1, 61, 500, 3, 3, false},      {1, 60, 500, 3, 4, false},
               {1, 60, 500, kToneUntuned, kToneUntuned, true},                  {1, 60, 500, 0, kToneUntuned, false},
               {1, 60, 500, kToneUntuned, 0, false},                            {1, 60, 500, 2003, 2003, true},
               {1, 60, 500, 2003, 2004, false},  {1, 60, 500, 2003, kToneUntuned, false}};
  for (const auto& c : cases) {
    n.set(nullptr, c.id1, 9, c.note, c.time, c.node_tone);
    EXPECT_EQ(midiout_node_matches(uintptr_t(n.bytes), job, c.job_tone) == 1, c.match)
        << c.id1 << " " << c.note << " " << c.time << " " << c.node_tone << " " << c.job_tone;
  }
  EXPECT_EQ(midiout_node_matches(0, job, 3), 0);
}

// Three chord tones queued as one group: each job writes only the node of its own tone, the
// nodes passed over hidden (note 255) while it runs and given back after.
TEST_F(MidiRec, ChordJobsWriteOneToneEach) {
  recorder r({{1, 60, 100, 4}, {1, 60, 100, 7}, {1, 60, 100, 0}, {2, 60, 100, 0}});
  const midiout_rec_job job{1, 9, 60, 200};
  midiout_tone_push(60, 0, 3);
  midiout_tone_push(60, 4, 0);
  midiout_tone_push(60, 7, 0);
  midiout_hidden hidden;
  ASSERT_EQ(midiout_rec_job_begin(r.at(), job, &hidden), kJobStock);
  ASSERT_EQ(hidden.count, 2);  // the +4 and +7 nodes
  EXPECT_EQ(r.nodes[0].note(), 255);
  EXPECT_EQ(r.nodes[1].note(), 255);
  EXPECT_EQ(r.nodes[2].note(), 60);
  EXPECT_EQ(r.nodes[3].note(), 60);  // another identity: not the stock job's
  midiout_rec_unhide(hidden);
  EXPECT_EQ(r.nodes[0].note(), 60);
  EXPECT_EQ(r.nodes[1].note(), 60);
  ASSERT_EQ(midiout_rec_job_begin(r.at(), job, &hidden), kJobStock);  // +4: the first node
  EXPECT_EQ(hidden.count, 0);
  ASSERT_EQ(midiout_rec_job_begin(r.at(), job, &hidden), kJobStock);  // +7
  EXPECT_EQ(hidden.count, 1);
  midiout_rec_unhide(hidden);
  EXPECT_EQ(midiout_rec_job_begin(r.at(), job, &hidden), kJobStock);  // empty queue: stock as is
}

// A chord the recorder did not catch whole is left to the stock: its jobs are dropped, none
// written, and the queue goes on with the next chord.
TEST_F(MidiRec, ChordWithAMissingToneIsDroppedWhole) {
  recorder r({{1, 60, 100, 4}, {1, 60, 100, 0}});
  const midiout_rec_job job{1, 9, 60, 200};
  for (int t : {0, 4, 7}) midiout_tone_push(60, t, t == 0 ? 3 : 0);
  midiout_tone_push(60, kTonePass, 0);
  midiout_hidden hidden;
  for (int i = 0; i < 3; i++) EXPECT_EQ(midiout_rec_job_begin(r.at(), job, &hidden), kJobDrop) << i;
  EXPECT_EQ(r.nodes[0].note(), 60);
  EXPECT_EQ(r.nodes[1].note(), 60);
  EXPECT_EQ(midiout_rec_job_begin(r.at(), job, &hidden), kJobStock);  // pass through
  EXPECT_EQ(midiout_tone_count(60), 0);
  // a lone tone without a node is dropped; a note above 127 is the stock's
  midiout_tone_push(60, 9, 0);
  EXPECT_EQ(midiout_rec_job_begin(r.at(), job, &hidden), kJobDrop);
  EXPECT_EQ(midiout_rec_job_begin(r.at(), {1, 9, 200, 200}, &hidden), kJobStock);
}

// The record close for a chord pad: what it queues and how many closes it makes.
int live_pad, live_on, own, slice;
std::vector<int> tunes;
std::vector<uint64_t> closes;

struct MidiRecClose : MidiRec {
  void SetUp() override {
    MidiRec::SetUp();
    live_pad = 2, live_on = 0, own = 0, slice = -1;
    tunes = {0, 4, 7};
    closes.clear();
    midiout_rec_use({[](int* pad, int* on) {
                       if (live_pad < 0) return 0;
                       *pad = live_pad, *on = live_on;
                       return 1;
                     },
                     [](int, int* out, int max) {
                       int n = 0;
                       for (int t : tunes)
                         if (n < max) out[n++] = t;
                       return n;
                     },
                     [](int) { return slice; }, [](uintptr_t) { return own; }});
    midiout_rec_set_on(1);
    midiout_rec_set_context(0x1000);
  }
  void TearDown() override { midiout_rec_set_context(0); }
  static int close(int count) {
    return midiout_rec_close(
        1, 2, 3, 60, 5, [](uint64_t, uint64_t, uint64_t, uint64_t note, uint64_t) { closes.push_back(note); }, count);
  }
  static std::vector<std::pair<int, int>> queued() {
    std::vector<std::pair<int, int>> out;
    int t, g;
    while (midiout_tone_pop(60, &t, &g)) out.push_back({t, g});
    return out;
  }
};

TEST_F(MidiRecClose, ChordReleaseQueuesItsTonesAsOneGroup) {
  EXPECT_EQ(close(1), 1);
  EXPECT_EQ(closes, (std::vector<uint64_t>{60, 60, 60}));
  EXPECT_EQ(queued(), (std::vector<std::pair<int, int>>{{0, 3}, {4, 0}, {7, 0}}));
  own = 1;  // a track with its own channel: no group
  EXPECT_EQ(close(1), 1);
  EXPECT_EQ(queued(), (std::vector<std::pair<int, int>>{{0, 0}, {4, 0}, {7, 0}}));
}

TEST_F(MidiRecClose, NoteOnSliceAndTheCallersOwnCloses) {
  live_on = 1;
  EXPECT_EQ(close(2), 0);  // the caller closes; its jobs pass through
  EXPECT_EQ(queued(), (std::vector<std::pair<int, int>>{{kTonePass, 0}, {kTonePass, 0}}));
  own = 1;
  EXPECT_EQ(close(2), 1);  // nothing closed
  EXPECT_TRUE(closes.empty());
  own = 0, live_on = 0, slice = 5;
  EXPECT_EQ(close(1), 1);
  EXPECT_EQ(closes.size(), 1u);
  EXPECT_EQ(queued(), (std::vector<std::pair<int, int>>{{2005, 0}}));
  slice = -1;
  tunes.clear();
  EXPECT_EQ(close(1), 0);
  live_pad = -1, tunes = {0};
  EXPECT_EQ(close(1), 0);  // not a chord pad's call
  live_pad = 2;
  midiout_rec_set_context(0);
  EXPECT_EQ(close(1), 0);  // no release being handled
  midiout_rec_set_context(0x1000);
  midiout_rec_set_on(0);
  EXPECT_EQ(close(1), 0);
  EXPECT_EQ(closes.size(), 1u);
  EXPECT_TRUE(queued().empty());
}

}  // namespace
