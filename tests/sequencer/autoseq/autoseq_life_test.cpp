// Rest values through loads and saves over stock objects laid out in memory: the rule that picks
// a loaded lane's rest value, the save's end-point writes and their putting back, the side-file
// records, and the track label of the log lines.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/sidecar.h"
#include "sequencer/autoseq/autoseq.h"
#include "tests/core/log_capture.h"
#include "tests/event_tree.h"

namespace {

namespace L = stock_layout;
constexpr int kVolume = 7, kFilter0 = 0x600c;
constexpr int64_t kLength = 3840;
constexpr uintptr_t kBusClass = 0x5ab0;

template <class T>
void put(unsigned char* at, size_t offset, T v) {
  memcpy(at + offset, &v, sizeof v);
}
uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

struct track_block {
  alignas(8) unsigned char track[64] = {}, program[2048] = {};
  std::string name;
  explicit track_block(const std::string& n, uintptr_t program_class = 0) : name(n) {
    put(track, L::track_program, addr(program));
    put(track, L::track_name + L::string_data, addr(name.data()));
    put(track, L::track_name + L::string_size, uint64_t(name.size()));
    put(program, 0, program_class);
  }
  uintptr_t id() const { return addr(track); }
};

struct sequence_block {
  alignas(8) unsigned char bytes[128] = {};
  test_list list;
  sequence_block() { put(bytes, L::sequence_length, kLength); }
  uintptr_t id() const { return addr(bytes); }
  test_event_tree& events() { return list.tree(); }
  void add(const test_event& e) {
    list.add(e);
    list.put_count(int64_t(list.tree().size()));
  }
};

struct applied {
  uintptr_t program;
  int target, param;
  float value;
};

// The project: one drum track (T1 unless named) and as many sequences as a test asks for, the
// first current.
struct world {
  alignas(8) unsigned char project[512] = {};
  track_block t1;
  uintptr_t track_list[1] = {t1.id()};
  std::vector<std::unique_ptr<sequence_block>> sequences;
  std::vector<sidecar_autorest_entry> side;
  int side_calls = 0;
  std::string sidecar_name;
  float sidecar_value = 0;
  uintptr_t other_project = 0;  // what the stock says is open, when set
  std::vector<applied> applies;
  explicit world(int n, const std::string& name = "T1") : t1(name) {
    for (int i = 0; i < n; i++) sequences.push_back(std::make_unique<sequence_block>());
    put(project, L::project_tracks, addr(track_list));
    put(project, L::project_tracks + 8, addr(track_list + 1));
    put(project, L::project_current_sequence, sequences[0]->id());
  }
};
world* W;

autoseq_stock fake() {
  autoseq_stock s{};
  s.apply_param = [](uintptr_t program, int target, int param, float value) {
    W->applies.push_back({program, target, param, value});
  };
  s.project = [] { return W->other_project ? W->other_project : addr(W->project); };
  s.drum_tracks = [](uintptr_t out[16]) {
    out[0] = W->t1.id();
    return 1;
  };
  s.submix_vtable = kBusClass;
  s.sequence_at = [](uintptr_t, int i) { return i < int(W->sequences.size()) ? W->sequences[size_t(i)]->id() : 0; };
  s.event_list = [](uintptr_t seq, uintptr_t track, int) -> uintptr_t {
    for (auto& q : W->sequences)
      if (q->id() == seq && track == W->t1.id()) return q->list.addr();
    return 0;
  };
  s.program_param = [](uintptr_t, int, int) { return 0.7f; };
  s.insert_get = [](uintptr_t, int, int) { return 0.6f; };
  s.sidecar_rest = [](const char* name, int param, float* out) {
    if (W->sidecar_name != name || param != kVolume) return 0;
    *out = W->sidecar_value;
    return 1;
  };
  s.sidecar_put = [](const sidecar_autorest_entry* e, int n) {
    W->side.assign(e, e + n);
    W->side_calls++;
  };
  return s;
}
autoseq_stock stock = fake();

float rest_of(uintptr_t track, int param) {
  float v = -1;
  return autoseq_rest(track, param, &v) ? v : -1;
}

float value_of(const test_event& e) { return e.get<float>(L::ev_value); }

test_event point(int64_t tick, int param, float value, int flag = 0) {
  return test_param(tick, L::ev_kind_point, param, 257, value, flag);
}

class AutoseqLife : public ::testing::Test {
 protected:
  void SetUp() override {
    autoseq_reset();
    autoseq_use(&stock, 0);
    autoseq_enable();
  }
  void TearDown() override { W = nullptr; }
};

TEST_F(AutoseqLife, TheRestRuleTakesTheFirstThatApplies) {
  world w(1);
  W = &w;
  w.sidecar_name = "T1";
  w.sidecar_value = 0.25f;
  autoseq_lane base{kVolume, 1, 0, 0, 0, 0, -1, 0, 0.7f};
  struct {
    const char* what;
    autoseq_lane lane;
    bool history;
    const char* rule;
    float rest;
  } cases[] = {
      {"end point", {kVolume, 1, 1, 1, 0.9f, 0.1f, 3840, 0.9f, 0.7f}, false, "end", 0.9f},
      {"side file", {kVolume, 1, 0, 1, 0, 0.1f, 480, 0.3f, 0.7f}, false, "sidecar", 0.25f},
      {"from history no side file", {kVolume, 1, 0, 1, 0, 0.1f, 480, 0.3f, 0.7f}, true, "anchor", 0.1f},
      {"last at 40", {kVolume, 1, 0, 0, 0, 0, 40, 0.3f, 0.7f}, true, "last", 0.3f},
      {"last at 80", {kVolume, 1, 0, 0, 0, 0, 80, 0.3f, 0.7f}, true, "last", 0.3f},
      {"last at 41", {kVolume, 1, 0, 0, 0, 0, 41, 0.3f, 0.7f}, true, "live", 0.7f},
      {"last at 0", {kVolume, 1, 0, 0, 0, 0, 0, 0.3f, 0.7f}, true, "live", 0.7f},
      {"no point here", base, true, "live", 0.7f},
      {"no curve here", {kVolume, 0, 1, 1, 0.9f, 0.1f, 3840, 0.9f, 0.7f}, false, "live", 0.7f},
  };
  for (const auto& c : cases) {
    float rest = -1;
    EXPECT_STREQ(autoseq_rest_rule(c.lane, "T1", c.history, &rest), c.rule) << c.what;
    EXPECT_EQ(rest, c.rest) << c.what;
  }
  float rest;
  w.sidecar_name = "T2";
  EXPECT_STREQ(autoseq_rest_rule(cases[1].lane, "T1", false, &rest), "anchor") << "another track's side-file value";
}

// A load reads the current sequence's end point and an old project's lanes and parked values go.
TEST_F(AutoseqLife, ALoadReadsTheEndPointAndForgetsTheOldProject) {
  world w(2);
  W = &w;
  w.sequences[0]->add(point(0, kVolume, 0.2f));
  w.sequences[0]->add(point(kLength, kVolume, 0.9f));
  w.sequences[1]->add(point(0, kFilter0, 0.4f));
  track_block gone("Old");
  autoseq_put(gone.id(), kVolume, 1, 0, 0, 0.3f);
  autoseq_track_dying(gone.id());
  autoseq_put(gone.id(), kVolume, 1, 0, 0, 0.3f);
  int next;
  ASSERT_EQ(autoseq_parked_ring(&next)[0].param, kVolume);
  autoseq_loaded();
  EXPECT_EQ(autoseq_parked_ring(&next)[0].project, 0u);
  EXPECT_EQ(rest_of(gone.id(), kVolume), -1);
  EXPECT_EQ(rest_of(w.t1.id(), kVolume), 0.9f);
  EXPECT_EQ(autoseq_volume_curve_here(w.t1.id()), 1);
  EXPECT_EQ(rest_of(w.t1.id(), kFilter0), 0.6f) << "a lane of another sequence only: the live value";
  std::string log = log_text();
  EXPECT_NE(log.find("autoseq: load: 1 entries of old tracks dropped\n"), std::string::npos) << log;
  EXPECT_NE(log.find("autoseq: load T01 param 0x7 curve here 1 rest 0.9000 (end) len 3840"), std::string::npos) << log;
}

// The save writes each end point that differs from its lane's rest value, at most 64 of them,
// and its end puts back only those that still hold the written value.
TEST_F(AutoseqLife, TheSaveWritesEndPointsAndPutsThemBack) {
  world w(70);
  W = &w;
  for (auto& q : w.sequences) {
    q->add(point(0, kVolume, 0.2f));
    q->add(point(kLength, kVolume, 0.9f));
  }
  w.sequences[1]->events().clear();
  w.sequences[1]->add(point(kLength + 10, kVolume, 0.5f));  // already right
  w.sequences[1]->add(point(kLength, kVolume, 0.1f));       // a tail, before the end point
  w.sequences[0]->add(point(0, kFilter0, 0.3f));
  autoseq_put(w.t1.id(), kVolume, 1, 0, 0, 0.5f);
  autoseq_put(w.t1.id(), kFilter0, 1, 0, 0, 0.45f);
  autoseq_save_begin();
  int n;
  const autoseq_sync_change* changes = autoseq_sync_changes(&n);
  ASSERT_EQ(n, kAutoseqChanges);
  int written = 0;
  for (auto& q : w.sequences) written += value_of(*q->events().rbegin()) == 0.5f && q != w.sequences[1];
  EXPECT_EQ(written, kAutoseqChanges);
  EXPECT_EQ(value_of(*w.sequences[1]->events().begin()), 0.1f) << "a tail stays";
  ASSERT_EQ(w.side.size(), 1u) << "the filter lane has a curve here and no end point";
  EXPECT_STREQ(w.side[0].target, "T1");
  EXPECT_EQ(w.side[0].param, kFilter0);
  EXPECT_EQ(w.side[0].value, 0.45f);
  // the stock changes one written end point during the save
  uintptr_t moved = changes[3].event;
  float now = 0.8f;
  memcpy(reinterpret_cast<void*>(moved + L::ev_value), &now, sizeof now);
  autoseq_save_end();
  int back = 0;
  for (auto& q : w.sequences) {
    const test_event& end = *q->events().rbegin();
    back += value_of(end) == 0.9f;
    if (addr(&end) == moved) {
      EXPECT_EQ(value_of(end), 0.8f) << "changed during the save: left alone";
    }
  }
  EXPECT_EQ(back, kAutoseqChanges - 1 + 5) << "63 put back and the 5 the full list left";
  autoseq_sync_changes(&n);
  EXPECT_EQ(n, 0);
  std::string log = log_text();
  EXPECT_NE(log.find("autoseq: sync: 64 end points written, 1 already right, 5 skipped (list full)\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("autoseq: save: 63 end points put back after the save\n"), std::string::npos) << log;
}

TEST_F(AutoseqLife, ASaveOffTheMainThreadWritesNothing) {
  world w(1);
  W = &w;
  w.sequences[0]->add(point(kLength, kVolume, 0.9f));
  autoseq_put(w.t1.id(), kVolume, 1, 0, 0, 0.5f);
  std::thread([] { autoseq_save_begin(); }).join();
  int n;
  autoseq_sync_changes(&n);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(value_of(*w.sequences[0]->events().begin()), 0.9f);
  EXPECT_EQ(w.side_calls, 0);
  EXPECT_NE(log_text().find("autoseq: save not on the message thread -- no sync\n"), std::string::npos);
}

TEST_F(AutoseqLife, TheTrackLabel) {
  world w(1);
  W = &w;
  track_block bus("Submix 2", kBusClass);
  track_block long_bus(std::string(60, 'x'), kBusClass);
  char label[kAutoseqLabel];
  autoseq_track_label(w.t1.id(), 2, label);
  EXPECT_STREQ(label, "T03");
  autoseq_track_label(bus.id(), 20, label);
  EXPECT_STREQ(label, "\"Submix 2\"");
  autoseq_track_label(long_bus.id(), 0, label);
  EXPECT_EQ(std::string(label), "\"" + std::string(kAutoseqLabel - 3, 'x') + "\"");
}

// However many points lie past the end, each lane's last one there is its end point.
TEST_F(AutoseqLife, EveryLaneFindsItsEndPointPastManyTails) {
  world w(1);
  W = &w;
  w.sequences[0]->add(point(kLength, kVolume, 0.9f));
  for (int i = 1; i <= 300; i++) w.sequences[0]->add(point(kLength + i, kFilter0, 0.3f));
  autoseq_put(w.t1.id(), kVolume, 1, 0, 0, 0.5f);
  autoseq_put(w.t1.id(), kFilter0, 1, 0, 0, 0.45f);
  autoseq_save_begin();
  EXPECT_EQ(value_of(*w.sequences[0]->events().begin()), 0.5f) << "the volume's only point past the end";
  EXPECT_EQ(value_of(*w.sequences[0]->events().rbegin()), 0.45f);
  EXPECT_EQ(value_of(*std::next(w.sequences[0]->events().rbegin())), 0.3f) << "a tail stays";
  EXPECT_TRUE(w.side.empty());
  autoseq_save_end();
  EXPECT_EQ(value_of(*w.sequences[0]->events().begin()), 0.9f);
}

// A deleted track's lane as the stock's destructor leaves it: parked under the track's name and
// the project open then.
void park(const std::string& name, int param, float rest, uintptr_t project = 0) {
  track_block gone(name);
  autoseq_put(gone.id(), param, 1, 0, 0, rest);
  W->other_project = project;
  autoseq_track_dying(gone.id());
  W->other_project = 0;
}

int parked_in_use() {
  int n = 0, next;
  const autoseq_parked* ring = autoseq_parked_ring(&next);
  for (int i = 0; i < kAutoseqParked; i++) n += ring[i].project != 0;
  return n;
}

// An undo brings a track back: its lanes take the newest value parked under this project and its
// name, cut as it was parked; the record that bound is emptied.
TEST_F(AutoseqLife, AnUndoRebindsTheNewestParkedValueOfTheProjectAndName) {
  const std::string long_name(40, 'n'), cut_inside_a_letter = std::string(30, 'a') + "\xc3\xa9" + "bc";
  struct {
    const char* what;
    std::string name, parked_as;
    bool other_project;
    float rest;
    int left;
  } cases[] = {
      {"same project and name", "T1", "T1", false, 0.4f, 1},
      {"another project", "T1", "T1", true, -1, 2},
      {"another name", "T1", "T2", false, -1, 2},
      {"a name past the cut", long_name, long_name, false, 0.4f, 1},
      {"a cut inside a letter", cut_inside_a_letter, cut_inside_a_letter, false, 0.4f, 1},
  };
  for (const auto& c : cases) {
    SetUp();
    world w(1, c.name);
    W = &w;
    w.sequences[0]->add(point(0, kVolume, 0.1f));
    alignas(8) unsigned char elsewhere[8];
    uintptr_t project = c.other_project ? addr(elsewhere) : 0;
    park(c.parked_as, kVolume, 0.2f, project);
    park(c.parked_as, kVolume, 0.4f, project);
    autoseq_history_done();
    EXPECT_EQ(rest_of(w.t1.id(), kVolume), c.rest) << c.what;
    EXPECT_EQ(parked_in_use(), c.left) << c.what;
    int next;
    EXPECT_EQ(autoseq_parked_ring(&next)[1].project == 0, c.left == 1) << c.what << ": the newest record went";
    W = nullptr;
  }
}

// A track that still has an entry is not rebound, and a registry too full to take the lane keeps
// the parked value for a later undo.
TEST_F(AutoseqLife, AnUndoKeepsParkedValuesItCannotBind) {
  world w(1);
  W = &w;
  w.sequences[0]->add(point(0, kVolume, 0.1f));
  w.sequences[0]->add(point(0, kFilter0, 0.1f));
  park("T1", kFilter0, 0.25f);
  autoseq_put(w.t1.id(), kVolume, 1, 0, 0, 0.9f);
  autoseq_history_done();
  EXPECT_EQ(rest_of(w.t1.id(), kFilter0), -1) << "a registered track";
  EXPECT_EQ(parked_in_use(), 1);

  autoseq_track_dying(w.t1.id());  // parks the volume too
  ASSERT_EQ(parked_in_use(), 2);
  constexpr uintptr_t kOthers = 0x7000000;  // tracks with no readable name: never parked
  for (int i = 0; i < kAutoseqEntries; i++) ASSERT_TRUE(autoseq_put(kOthers + 8 * uintptr_t(i), kVolume, 1, 0, 0, 0));
  EXPECT_FALSE(autoseq_put(w.t1.id(), kVolume, 1, 0, 0, 0.5f));
  autoseq_history_done();
  EXPECT_EQ(rest_of(w.t1.id(), kVolume), -1);
  EXPECT_EQ(parked_in_use(), 2) << "nothing stored: both stay parked";
  autoseq_counters n;
  autoseq_debug_counters(&n);
  EXPECT_EQ(n.bound, 0u);
  EXPECT_EQ(log_text().find("(parked)"), std::string::npos) << log_text();

  autoseq_track_dying(kOthers);
  autoseq_track_dying(kOthers + 8);
  autoseq_history_done();
  EXPECT_EQ(rest_of(w.t1.id(), kVolume), 0.9f);
  EXPECT_EQ(rest_of(w.t1.id(), kFilter0), 0.25f);
  EXPECT_EQ(parked_in_use(), 0);
}

// The stock's restore of one track with an empty clip: what the rest values do around it.
struct restore_site {
  alignas(8) unsigned char context[64] = {}, slots[16] = {}, clip[256] = {};
  explicit restore_site(const track_block& t) {
    put(context, L::restore_track, t.id());
    put(context, L::restore_values, addr(slots));
    put(context, L::restore_values + 8, addr(slots) + L::restore_slot_size);
    put(slots, L::restore_slot_clip, addr(clip));
    put(clip, L::clip_refs + L::refs_node_next, addr(clip) + L::clip_refs);
  }
  void run() {
    autoseq_restoring before;
    if (autoseq_before_restore(addr(context), &before)) autoseq_restored(addr(context), before);
  }
};

// An undo that brings back a curve turns the lane's flag on, so a sequence without it gets the
// rest value; a redo that takes it away turns it off, so the restore keeps the volume left.
TEST_F(AutoseqLife, TheCurveFlagFollowsUndoAndRedoAndTheRestoreUsesIt) {
  world w(1);
  W = &w;
  autoseq_put(w.t1.id(), kVolume, 0, 0, 0, 0.5f);
  restore_site site(w.t1);
  w.sequences[0]->add(point(0, kVolume, 0.1f));
  autoseq_history_done();
  EXPECT_EQ(autoseq_volume_curve_here(w.t1.id()), 1);
  EXPECT_NE(log_text().find("param 0x7 curve here 1\n"), std::string::npos) << log_text();
  site.run();
  ASSERT_EQ(w.applies.size(), 1u);
  EXPECT_EQ(w.applies[0].program, addr(w.t1.program));
  EXPECT_EQ(w.applies[0].param, kVolume);
  EXPECT_EQ(w.applies[0].value, 0.5f);

  w.sequences[0]->events().clear();
  w.sequences[0]->list.put_count(0);
  autoseq_history_done();
  EXPECT_EQ(autoseq_volume_curve_here(w.t1.id()), 0);
  put(w.t1.program, L::program_owner + L::owner_volume, 0.8f);
  site.run();
  EXPECT_EQ(w.applies.size(), 1u) << "no curve: nothing applied";
  EXPECT_EQ(rest_of(w.t1.id(), kVolume), 0.8f) << "the volume left is the rest value";
}

}  // namespace
