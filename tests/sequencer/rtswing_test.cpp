// One swing across the drum tracks: a swing command's perform and undo reach every other drum
// track of its sequence, a list no drum track holds touches nothing, and a new track takes its
// source's swing in every sequence.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <utility>

#include "core/builds/layout.h"
#include "sequencer/rtswing.h"
#include "tests/fake_object.h"

namespace L = stock_layout;

namespace {

constexpr int kSequences = 3, kTracks = 3;
constexpr uintptr_t kBus = 0x9900;  // a track that is not a drum track

struct world {
  fake_object<256> project;
  fake_object<L::clip_swing + L::swing_size> lists[kSequences][kTracks + 1];  // the last: the bus track's
  fake_object<64> command;
  int sets = 0;
  int drum_tracks = kTracks;
  bool missing[kSequences][kTracks + 1] = {};
} *w;

uintptr_t track(int t) { return t < kTracks ? uintptr_t(0x1000 + t) : kBus; }

void put_swing(uintptr_t list, double strength, int64_t pulses) {
  float f = float(strength);
  memcpy(reinterpret_cast<void*>(list + L::clip_swing + L::swing_pulses), &pulses, 8);
  memcpy(reinterpret_cast<void*>(list + L::clip_swing + L::swing_strength), &f, 4);
}
std::pair<float, int64_t> swing_of(int q, int t) {
  float f;
  int64_t p;
  memcpy(&p, w->lists[q][t].bytes + L::clip_swing + L::swing_pulses, 8);
  memcpy(&f, w->lists[q][t].bytes + L::clip_swing + L::swing_strength, 4);
  return {f, p};
}

const rtswing_stock kFakes = {
    [] { return w->project.at(); },
    [](uintptr_t out[16]) {
      for (int t = 0; t < w->drum_tracks; t++) out[t] = track(t);
      return w->drum_tracks;
    },
    [](uintptr_t, int index) { return index < kSequences ? uintptr_t(0x100 + index) : uintptr_t(0); },
    [](uintptr_t sequence, uintptr_t tr, int) -> uintptr_t {
      int q = int(sequence - 0x100), t = tr == kBus ? kTracks : int(tr - 0x1000);
      return w->missing[q][t] ? 0 : w->lists[q][t].at();
    },
    [](uintptr_t list, double strength, int64_t pulses) {
      w->sets++;
      put_swing(list, strength, pulses);
    },
};

struct RtSwing : testing::Test {
  world fresh;
  void SetUp() override {
    w = &fresh;
    w->project.put<int32_t>(L::project_sequence_count, kSequences);
    rtswing_use(&kFakes);
  }
  void TearDown() override { rtswing_use(nullptr); }
  void command(uintptr_t list, double strength, int64_t pulses, double old_strength, int64_t old_pulses) {
    w->command.put(L::swingcmd_list, list);
    w->command.put(L::swingcmd_new, strength);
    w->command.put(L::swingcmd_new + 8, pulses);
    w->command.put(L::swingcmd_old, old_strength);
    w->command.put(L::swingcmd_old + 8, old_pulses);
  }
};

}  // namespace

// Track 2's list of sequence 2 changes: the other drum tracks of sequence 2 follow (the new
// swing on perform, the old one on undo); other sequences and the bus track keep theirs.
TEST_F(RtSwing, PerformAndUndoReachEveryOtherDrumTrackOfThatSequence) {
  command(w->lists[1][1].at(), 0.75, 4, 0.5, 2);
  rtswing_command(w->command.at(), 0);
  EXPECT_EQ(w->sets, kTracks - 1) << "the changed list is the stock's to write";
  EXPECT_EQ(swing_of(1, 0), std::make_pair(0.75f, int64_t(4)));
  EXPECT_EQ(swing_of(1, 2), std::make_pair(0.75f, int64_t(4)));
  EXPECT_EQ(swing_of(0, 0), std::make_pair(0.0f, int64_t(0)));
  EXPECT_EQ(swing_of(1, kTracks), std::make_pair(0.0f, int64_t(0)));

  rtswing_command(w->command.at(), 1);
  EXPECT_EQ(swing_of(1, 0), std::make_pair(0.5f, int64_t(2)));
  EXPECT_EQ(swing_of(1, 2), std::make_pair(0.5f, int64_t(2)));

  w->missing[1][2] = true;  // a track without a list in that sequence is left out
  w->sets = 0;
  rtswing_command(w->command.at(), 0);
  EXPECT_EQ(w->sets, 1);
}

TEST_F(RtSwing, AListNoDrumTrackHoldsTouchesNothing) {
  command(w->lists[0][kTracks].at(), 0.75, 4, 0.5, 2);
  rtswing_command(w->command.at(), 0);
  rtswing_command(w->command.at(), 1);
  command(0, 0.75, 4, 0.5, 2);
  rtswing_command(w->command.at(), 0);
  EXPECT_EQ(w->sets, 0);
  rtswing_use(nullptr);
  command(w->lists[0][0].at(), 0.75, 4, 0.5, 2);
  rtswing_command(w->command.at(), 0);
  EXPECT_EQ(w->sets, 0) << "off";
}

// The bus track's swing goes to track 1 in every sequence where both have a list.
TEST_F(RtSwing, ANewTrackTakesItsSourcesSwingInEverySequence) {
  for (int q = 0; q < kSequences; q++) put_swing(w->lists[q][kTracks].at(), 0.25 * (q + 1), q + 1);
  w->missing[2][0] = true;
  EXPECT_EQ(rtswing_copy(w->project.at(), kBus, track(0)), 2);
  EXPECT_EQ(swing_of(0, 0), std::make_pair(0.25f, int64_t(1)));
  EXPECT_EQ(swing_of(1, 0), std::make_pair(0.5f, int64_t(2)));

  w->project.put<int32_t>(L::project_sequence_count, 0);
  EXPECT_EQ(rtswing_copy(w->project.at(), kBus, track(0)), 0);
  rtswing_use(nullptr);
  w->project.put<int32_t>(L::project_sequence_count, kSequences);
  EXPECT_EQ(rtswing_copy(w->project.at(), kBus, track(0)), 0) << "off";
}
