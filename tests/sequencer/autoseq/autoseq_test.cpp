// The rest-value registry over stock objects laid out in memory: lanes, the restore's captures and
// applies, a dying track's parking, hand changes of an insert's parameter 12, the registry tracks,
// and a reader thread that restores while the UI thread rewrites entries.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "sequencer/autoseq/autoseq.h"
#include "tests/sequencer/autoseq/autoseq_world.h"

namespace {

namespace L = stock_layout;
constexpr int kFilter0 = 0x600c, kFilter1 = 0x700c;

struct applied {
  uintptr_t program;
  int target, param;
  float value;
};
std::vector<applied> applies;
uintptr_t drums[16], project_now;
int drum_count;

autoseq_stock fake() {
  autoseq_stock s{};
  s.apply_param = [](uintptr_t program, int target, int param, float value) {
    applies.push_back({program, target, param, value});
  };
  s.project = [] { return project_now; };
  s.drum_tracks = [](uintptr_t out[16]) {
    memcpy(out, drums, sizeof drums);
    return drum_count;
  };
  s.submix_vtable = 0x5ab0;
  return s;
}
autoseq_stock stock = fake();

float rest_of(uintptr_t track, int param) {
  float v = -1;
  return autoseq_rest(track, param, &v) ? v : -1;
}

class Autoseq : public ::testing::Test {
 protected:
  void SetUp() override {
    autoseq_reset();
    autoseq_use(&stock, 0);
    autoseq_enable();
    applies.clear();
    project_now = 0x7000;
    drum_count = 0;
  }
};

TEST_F(Autoseq, TheFirstRampSetsTheRestAndLaterOnesKeepIt) {
  autoseq_note(0x1000, 7, 0, 0.5f);
  autoseq_note(0x1000, 7, 0, 0.9f);
  autoseq_note(0x1000, kFilter0, 0x2000, 0.25f);
  EXPECT_EQ(rest_of(0x1000, 7), 0.5f);
  EXPECT_EQ(rest_of(0x1000, kFilter0), 0.25f);
  EXPECT_EQ(rest_of(0x1000, kFilter1), -1) << "not registered";
  EXPECT_EQ(rest_of(0x1001, 7), -1) << "another track";
  EXPECT_EQ(autoseq_volume_curve_here(0x1000), 1);
  autoseq_put(0x1000, 7, 0, 0, 1, 0.1f);
  EXPECT_EQ(rest_of(0x1000, 7), 0.5f) << "keep leaves the rest";
  EXPECT_EQ(autoseq_volume_curve_here(0x1000), 0);
}

TEST_F(Autoseq, OffOrWithoutTrackNothingIsKept) {
  autoseq_note(0, 7, 0, 0.5f);
  EXPECT_EQ(autoseq_volume_curve_here(0), -1);
  autoseq_reset();
  autoseq_note(0x1000, 7, 0, 0.5f);
  EXPECT_EQ(rest_of(0x1000, 7), -1);
  EXPECT_EQ(autoseq_volume_curve_here(0x1000), -1);
  autoseq_enable();
  EXPECT_EQ(autoseq_volume_curve_here(0x1000), -1) << "no lane";
  autoseq_note(0x1000, kFilter0, 0x2000, 0.5f);
  EXPECT_EQ(autoseq_volume_curve_here(0x1000), -1) << "an insert lane is no volume lane";
}

// 128 lanes fill the registry; the 129th stays stock until a dying track frees an entry.
TEST_F(Autoseq, AFullRegistryRefusesUntilAnEntryIsFreed) {
  for (int i = 0; i < kAutoseqEntries; i++) autoseq_note(0x1000 + 0x100 * uintptr_t(i), 7, 0, float(i));
  autoseq_note(0x9000000, 7, 0, 1);
  EXPECT_EQ(rest_of(0x9000000, 7), -1);
  autoseq_track_dying(0x1000 + 0x100 * 5);
  EXPECT_EQ(rest_of(0x1000 + 0x100 * 5, 7), -1);
  autoseq_note(0x9000000, 7, 0, 1);
  EXPECT_EQ(rest_of(0x9000000, 7), 1.0f);
  EXPECT_EQ(rest_of(0x1000 + 0x100 * 127, 7), 127.0f);
}

// A volume undo step moves the rest values that were its old value, bit for bit.
TEST_F(Autoseq, AVolumeStepMovesOnlyARestOfItsOldValue) {
  struct {
    float rest, from, to, want;
  } cases[] = {{0.5f, 0.5f, 0.7f, 0.7f}, {0.5f, 0.25f, 0.7f, 0.5f}, {0.0f, -0.0f, 0.7f, 0.0f}, {0.5f, 0.5f, 0.5f, 0.5f}};
  for (const auto& c : cases) {
    autoseq_reset();
    autoseq_enable();
    autoseq_note(0x1000, 7, 0, c.rest);
    autoseq_note(0x1000, kFilter0, 0x2000, c.rest);
    autoseq_volume_step(0x1000, c.from, c.to);
    EXPECT_EQ(rest_of(0x1000, 7), c.want) << c.rest << " " << c.from << " -> " << c.to;
    EXPECT_EQ(rest_of(0x1000, kFilter0), c.rest) << "insert lanes stay";
  }
}

// What the restore does with one lane, by its curve flag, effect and the restored sequence's list.
// The stock restore itself starts the new sequence's volume curve at 0.3: a plain volume lane
// keeps the 0.8 that was in place before it.
TEST_F(Autoseq, TheRestoreCapturesAppliesAndFollowsTheCurve) {
  struct ev {
    int kind, target, param;
  };
  struct {
    const char* name;
    int param;
    uintptr_t effect;
    int curve;
    std::vector<ev> list;
    bool applied;
    float rest;
    int curve_after;
  } cases[] = {
      {"volume curve here stays", 7, 0, 1, {{3, 100, 0}, {2, 257, 7}}, false, 0.5f, 1},
      {"volume curve gone: rest back", 7, 0, 1, {{2, 257, kFilter0}}, true, 0.5f, 0},
      {"no curve before: the value is the rest", 7, 0, 0, {}, false, 0.8f, 0},
      {"no curve before, one now", 7, 0, 0, {{2, 257, 7}}, false, 0.8f, 1},
      {"insert curve gone: rest back", kFilter0, 0x2000, 1, {{2, 256, kFilter0}, {1, 257, kFilter0}}, true, 0.5f, 0},
      {"insert without curve stays", kFilter0, 0x2000, 0, {}, false, 0.5f, 0},
      {"insert curve arrives", kFilter0, 0x2000, 0, {{2, 257, kFilter0}}, false, 0.5f, 1},
  };
  for (const auto& c : cases) {
    autoseq_reset();
    autoseq_enable();
    applies.clear();
    autoseq_world w;
    w.volume(0.8f);
    for (const ev& e : c.list) w.add(e.kind, e.target, e.param);
    autoseq_put(w.track_id(), c.param, c.curve, c.effect, 0, 0.5f);
    w.restore([&] { w.volume(0.3f); });
    ASSERT_EQ(applies.size(), c.applied ? 1u : 0u) << c.name;
    if (c.applied) {
      EXPECT_EQ(applies[0].program, w.addr(w.program)) << c.name;
      EXPECT_EQ(applies[0].target, 257) << c.name;
      EXPECT_EQ(applies[0].param, c.param) << c.name;
      EXPECT_EQ(applies[0].value, 0.5f) << c.name;
    }
    EXPECT_EQ(rest_of(w.track_id(), c.param), c.rest) << c.name;
    if (c.param == 7) {
      EXPECT_EQ(autoseq_volume_curve_here(w.track_id()), c.curve_after) << c.name;
    }
  }
}

// The walk stops at a bad event and after 256 references; a context without slots has no curves.
TEST_F(Autoseq, TheWalkIsBounded) {
  auto lane_found = [](autoseq_world& w) {
    applies.clear();
    autoseq_reset();
    autoseq_enable();
    autoseq_put(w.track_id(), 7, 1, 0, 0, 0.5f);
    w.restore();
    return applies.empty();
  };
  autoseq_world far;
  for (int i = 0; i < 256; i++) far.add(3, 100, 0);
  far.add(2, 257, 7);
  EXPECT_FALSE(lane_found(far));
  autoseq_world near;
  for (int i = 0; i < 255; i++) near.add(3, 100, 0);
  near.add(2, 257, 7);
  EXPECT_TRUE(lane_found(near));
  autoseq_world bad;
  bad.add(3, 100, 0);
  bad.add(2, 257, 7);
  autoseq_world::put(bad.nodes[0], L::refs_node_event, uintptr_t(0x10));
  EXPECT_FALSE(lane_found(bad));
  autoseq_world::put(bad.nodes[0], L::refs_node_event, autoseq_world::addr(bad.events[0]) + 4);
  EXPECT_FALSE(lane_found(bad));
  autoseq_world bare;
  bare.add(2, 257, 7);
  autoseq_world::put(bare.context, L::restore_values + 8, autoseq_world::addr(bare.slots));
  EXPECT_FALSE(lane_found(bare));
}

// The lane's entry is freed and given to another track's lane while the restore puts its rest
// back: the restore's flag store would land in the other lane.
TEST_F(Autoseq, ARestoreLeavesAnEntryReusedSinceItsSnapshot) {
  static autoseq_world w;
  static const autoseq_stock reusing = [] {
    autoseq_stock s = fake();
    s.apply_param = [](uintptr_t, int, int, float) {
      autoseq_track_dying(w.track_id());
      autoseq_put(0x1000, 7, 1, 0, 0, 0.25f);
    };
    return s;
  }();
  autoseq_use(&reusing, 0);
  autoseq_put(w.track_id(), 7, 1, 0, 0, 0.5f);
  w.restore();
  EXPECT_EQ(autoseq_volume_curve_here(0x1000), 1);
  EXPECT_EQ(rest_of(0x1000, 7), 0.25f);
  EXPECT_EQ(autoseq_volume_curve_here(w.track_id()), -1);
}

TEST_F(Autoseq, AnotherTracksLanesAreLeftAlone) {
  autoseq_world w;
  autoseq_put(w.track_id() + 8, 7, 1, 0, 0, 0.5f);
  w.restore();
  EXPECT_TRUE(applies.empty());
  autoseq_counters n;
  autoseq_debug_counters(&n);
  EXPECT_EQ(n.restores, 1u);
  EXPECT_EQ(autoseq_volume_curve_here(w.track_id() + 8), 1);
}

// A dying track's lanes park under its name (a plain volume lane with the program's volume) and
// go; another thread frees them without parking; the ring keeps the last 16.
TEST_F(Autoseq, ADyingTrackParksItsLanesByName) {
  autoseq_world w;
  w.volume(0.3f);
  autoseq_put(w.track_id(), 7, 0, 0, 0, 0.5f);
  autoseq_put(w.track_id(), kFilter0, 1, 0x2000, 0, 0.25f);
  autoseq_track_dying(w.track_id());
  EXPECT_EQ(rest_of(w.track_id(), 7), -1);
  EXPECT_EQ(rest_of(w.track_id(), kFilter0), -1);
  int next;
  const autoseq_parked* ring = autoseq_parked_ring(&next);
  ASSERT_EQ(next, 2);
  EXPECT_EQ(ring[0].project, 0x7000u);
  EXPECT_EQ(ring[0].param, 7);
  EXPECT_EQ(ring[0].rest, 0.3f);
  EXPECT_STREQ(ring[0].name, "Track 1");
  EXPECT_EQ(ring[1].param, kFilter0);
  EXPECT_EQ(ring[1].rest, 0.25f);

  autoseq_put(w.track_id(), 7, 0, 0, 0, 0.5f);
  std::thread([&] { autoseq_track_dying(w.track_id()); }).join();
  EXPECT_EQ(rest_of(w.track_id(), 7), -1);
  autoseq_parked_ring(&next);
  EXPECT_EQ(next, 2) << "parked only on the owner thread";

  autoseq_world unnamed;
  unnamed.name[0] = 0;
  autoseq_put(unnamed.track_id(), 7, 1, 0, 0, 0.5f);
  autoseq_track_dying(unnamed.track_id());
  autoseq_parked_ring(&next);
  EXPECT_EQ(next, 2) << "no name, nothing to bind back to";

  for (int i = 0; i < kAutoseqParked; i++) {
    autoseq_put(w.track_id(), 7, 1, 0, 0, float(i));
    autoseq_track_dying(w.track_id());
  }
  ring = autoseq_parked_ring(&next);
  EXPECT_EQ(next, 2);
  EXPECT_EQ(ring[1].rest, 15.0f);
  autoseq_counters n;
  autoseq_debug_counters(&n);
  EXPECT_EQ(n.dtor_other_thread, 1u);
  EXPECT_EQ(n.parked, 18u);
  EXPECT_EQ(n.cleared, 20u);
}

// A track destroyed on another thread frees its lanes while the owner thread writes others: the
// lanes the owner registers stay found, and no entry mixes the two writes.
TEST_F(Autoseq, AFreeOnAnotherThreadMeetsTheOwnersWrites) {
  constexpr uintptr_t kDying = 0x900000;
  autoseq_put(0x100, 7, 1, 0, 0, 0);  // this thread owns the registry
  std::atomic<bool> done{false};
  std::thread other([&] {
    while (!done.load()) autoseq_track_dying(kDying);
  });
  int lost = 0, mixed = 0;
  for (int round = 0; round < 20000; round++) {
    uintptr_t kept = 0x100000 + 0x100 * uintptr_t(round % 64);
    int param = kFilter0 + 0x1000 * (round % 4);
    autoseq_put(kDying, param, 1, 0x2000, 0, float(param));
    autoseq_put(kept, 7, 1, 0, 0, float(round));
    float v;
    if (autoseq_rest(kDying, param, &v) && v != float(param)) mixed++;
    if (rest_of(kept, 7) != float(round)) lost++;
    autoseq_track_dying(kept);
  }
  done = true;
  other.join();
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(mixed, 0);
  EXPECT_EQ(rest_of(0x100, 7), 0.0f);
}

// A parked name keeps at most 31 bytes, never half a character.
TEST_F(Autoseq, AParkedNameIsCutAtACharacter) {
  autoseq_world w;
  std::string long_name = std::string(30, 'x') + "\xc3\xa4" + "yz";
  memcpy(w.name, long_name.c_str(), long_name.size());
  autoseq_world::put(w.track, L::track_name + L::string_size, uint64_t(long_name.size()));
  autoseq_put(w.track_id(), kFilter0, 1, 0x2000, 0, 0.5f);
  autoseq_track_dying(w.track_id());
  EXPECT_EQ(std::string(autoseq_parked_ring(nullptr)[0].name), std::string(30, 'x'));
}

// A hand change of an effect's parameter 12 is the rest of its lanes without a curve here.
TEST_F(Autoseq, AHandChangeOfParameter12BecomesTheRest) {
  struct {
    uintptr_t effect;
    int index, curve;
    float want;
  } cases[] = {{0x2000, 12, 0, 0.75f}, {0x2000, 12, 1, 0.5f}, {0x2000, 11, 0, 0.5f}, {0x2008, 12, 0, 0.5f}, {0, 12, 0, 0.5f}};
  for (const auto& c : cases) {
    autoseq_reset();
    autoseq_enable();
    autoseq_put(0x1000, kFilter0, c.curve, 0x2000, 0, 0.5f);
    autoseq_effect_param(c.effect, c.index, 0.75f);
    EXPECT_EQ(rest_of(0x1000, kFilter0), c.want) << c.effect << " " << c.index << " " << c.curve;
  }
}

// Drum tracks first, then the bus tracks whose program is a submix program, 24 at most.
TEST_F(Autoseq, TheRegistryTracksAreDrumsThenSubmixBuses) {
  alignas(8) unsigned char project[512] = {}, buses[30][64] = {}, programs[2][16] = {};
  uintptr_t list[30];
  autoseq_world::put(programs[0], 0, uintptr_t(0x5ab0));
  autoseq_world::put(programs[1], 0, uintptr_t(0x5ab8));
  for (int i = 0; i < 30; i++) {
    autoseq_world::put(buses[i], L::track_program, autoseq_world::addr(programs[i == 1 ? 1 : 0]));
    list[i] = autoseq_world::addr(buses[i]);
  }
  autoseq_world::put(project, L::project_bus_tracks, autoseq_world::addr(list));
  autoseq_world::put(project, L::project_bus_tracks + 8, autoseq_world::addr(list + 3));
  project_now = autoseq_world::addr(project);
  drum_count = 2;
  drums[0] = 0x100, drums[1] = 0x200;
  uintptr_t out[kAutoseqTracks];
  ASSERT_EQ(autoseq_tracks(out), 4);
  EXPECT_EQ(out[1], 0x200u);
  EXPECT_EQ(out[2], list[0]);
  EXPECT_EQ(out[3], list[2]) << "the second bus plays no submix program";
  autoseq_world::put(project, L::project_bus_tracks + 8, autoseq_world::addr(list + 30));
  drum_count = 16;
  EXPECT_EQ(autoseq_tracks(out), kAutoseqTracks);
  EXPECT_EQ(out[16], list[0]);
}

// The UI thread rewrites lanes whole while the sequencer thread restores: every value the
// restore puts back belongs to the lane it was written with.
TEST_F(Autoseq, ARestoreNeverTakesATornEntry) {
  static autoseq_world w;
  static std::atomic<int> torn, seen;
  torn = 0, seen = 0;
  static const autoseq_stock checking = [] {
    autoseq_stock s = fake();
    s.apply_param = [](uintptr_t, int, int param, float value) {
      seen++;
      if (value != float(param)) torn++;
    };
    return s;
  }();
  autoseq_use(&checking, 0);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) w.restore();
  });
  for (int round = 0; round < 3000; round++) {
    for (int lane = 0; lane < 6; lane++) {
      int param = kFilter0 + 0x1000 * (lane % 4) + (round % 7);
      autoseq_put(w.track_id(), param, 1, 0x2000, 0, float(param));
    }
    autoseq_track_dying(w.track_id());
  }
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0) << seen.load() << " applies";
  EXPECT_GT(seen.load(), 0);
}

}  // namespace
