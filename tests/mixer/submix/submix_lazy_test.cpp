// Lazy submix buses and bus sleep over fake stock objects: why a bus counts as in use, how a
// project load tops bus tracks up or trims them, and when bus sleep cuts a bus from the pass
// over injected frame counts and meter readings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "core/fields.h"
#include "mixer/submix/submix.h"
#include "tests/mixer/outset_fake.h"

namespace L = stock_layout;

namespace {

constexpr uintptr_t kGlobalRet = 0x1004;
constexpr int kFrames = 128;
constexpr size_t kProgramBytes = L::stand_in.master_program_size;
constexpr size_t kTrackBytes = 128, kClipBytes = 128;

void fake_obctor(void*, const void*, uint32_t) {}

// The project: its bus-track vector, tracks of kTrackBytes {program at track_program, colour,
// mute}, and one event list per track with events.
struct fake_project {
  alignas(8) char bytes[L::project_bus_tracks + 24] = {};
  std::vector<uintptr_t> tracks;  // bus tracks, in order
  void sync() {
    field_put<uintptr_t>(bytes, L::project_bus_tracks, tracks.empty() ? 0x10 : uintptr_t(tracks.data()));
    field_put<uintptr_t>(bytes, L::project_bus_tracks + 8,
                         tracks.empty() ? 0x10 : uintptr_t(tracks.data() + tracks.size()));
  }
};
fake_project* P = nullptr;
std::vector<void*> made;
uintptr_t events_of = 0;  // the one track with an event list holding events
alignas(8) char clip[kClipBytes] = {};
int group = 0, inserts = 0, drum_routes_to = 0;

uintptr_t add_track(uintptr_t, uintptr_t program, int) {
  void* t = calloc(1, kTrackBytes);
  made.push_back(t);
  field_put<uintptr_t>(t, L::track_program, program);
  field_put<uint32_t>(t, L::track_colour, 0xFF6D17);
  P->tracks.push_back(uintptr_t(t));
  P->sync();
  return uintptr_t(t);
}
void remove_track(uintptr_t, uintptr_t t) {
  for (size_t i = 0; i < P->tracks.size(); i++)
    if (P->tracks[i] == t) P->tracks.erase(P->tracks.begin() + long(i));
  P->sync();
}
int deleted = 0;
void delete_track(uintptr_t) { deleted++; }
uintptr_t sequence_at(uintptr_t, int i) { return i < 2 ? 0x1000 + uintptr_t(i) : 0; }
uintptr_t event_list(uintptr_t, uintptr_t track, int) { return track == events_of ? uintptr_t(clip) : 0; }
// One drum track, its program routed as drum_routes_to says (a bus 1..7, or the master).
alignas(8) char drum_program[L::program_strip + L::strip_route + L::route_size] = {};
alignas(8) char drum_track[kTrackBytes] = {};
int drum_tracks(uintptr_t out[16]) {
  field_put<uintptr_t>(drum_track, L::track_program, uintptr_t(drum_program));
  field_put<int32_t>(drum_program, L::program_strip + L::strip_route + L::route_type, drum_routes_to ? 1 : 2);
  field_put<int32_t>(drum_program, L::program_strip + L::strip_route + L::route_index, drum_routes_to);
  out[0] = uintptr_t(drum_track);
  return 1;
}
int group_of(int n) { return n == 4 ? group : 0; }  // Submix 4, bus 3
int any_insert(uintptr_t chain) { return inserts && chain == submix_obj(3) + L::stand_in.program_inserts; }
uint32_t colour_of(uintptr_t track) { return field_get<uint32_t>(reinterpret_cast<void*>(track), L::track_colour); }
uintptr_t project_now() { return P ? uintptr_t(P->bytes) : 0; }

uintptr_t passed[3];  // the bus vector the last bus pass gave the stock
void record_pass(int, void* list, void*, void*) { memcpy(passed, list, sizeof passed); }
long passed_buses() { return long((passed[1] - passed[0]) / 8); }
void* mixed = nullptr;
void record_mix(const void*, void* bus, int) { mixed = bus; }

struct global_set {
  alignas(8) char bytes[L::outset_buses + L::outset_bus_records * L::outbuf_size] = {};
};

class SubmixLazy : public ::testing::Test {
 public:
  void SetUp() override {
    stock = submix_stock{};
    stock.resize = fake_resize;
    stock.obctor = fake_obctor;
    bus_stock(stock);
    stock.program_bus = L::stand_in.program_bus;
    stock.mixer_reset = [](void*) {};
    stock.add_bus_track = add_track;
    stock.remove_bus_track = remove_track;
    stock.delete_track = delete_track;
    stock.sequence_at = sequence_at;
    stock.event_list = event_list;
    stock.drum_tracks = drum_tracks;
    stock.group_of = group_of;
    stock.any_insert = any_insert;
    stock.track_colour = colour_of;
    stock.project = project_now;
    stock.global_ret = kGlobalRet;
    stock.mix_buses = record_pass;
    stock.mix_into_bus = record_mix;
    stock.mixer_clear = [](void*) {};
    submix_use(&stock, 0);
    submix_reset();
    submix_lazy_reset();
    submix_arm(1);
    submix_obctor_hook(kGlobalRet, global.bytes, nullptr, 2);
    // the main mixer: the global set and a bus list holding Submix 1
    submix1 = calloc(1, kProgramBytes);
    fake_string_make(name1, "Submix 1");
    fake_master_ctor(submix1, nullptr, 0, 0, name1);
    auto** one = static_cast<void**>(fake_new(8));
    one[0] = submix1;
    field_put<void*>(mixer, L::mixer_outset, global.bytes);
    field_put(mixer, L::mixer_buses, one);
    field_put(mixer, L::mixer_buses + 8, one + 1);
    field_put(mixer, L::mixer_buses + 16, one + 1);
    submix_create_hook(mixer, nullptr);
    submix_start_lazy({1, 1, 1, 1});
    submix_mreset_hook(mixer);  // the defaults of volume and pan
    project.sync();
    P = &project;
    events_of = 0;
    group = inserts = drum_routes_to = deleted = 0;
    field_put<uint64_t>(clip, L::clip_evcount, 1);
  }
  void TearDown() override {
    P = nullptr;
    for (void* t : made) free(t);
    made.clear();
    auto** list = field_get<void**>(mixer, L::mixer_buses);
    for (int b = 0; list && b < kSubmixBuses; b++) free(list[b]);
    free(list);
    field_put<void*>(mixer, L::mixer_buses, nullptr);
    bus_fakes_clear();
    project.tracks.clear();
    submix_reset();
    submix_lazy_reset();
  }
  char* bus(int b) { return reinterpret_cast<char*>(submix_obj(b)); }
  // Bus passes of kBlock frames on the main mixer: the first past the hold is no checkpoint.
  static constexpr int kBlock = 4800, kPastHold = int(kSubmixHold / kBlock) + 1;
  void pass(int blocks) {
    submix_clear_hook(mixer);
    field_put<uint8_t>(global.bytes + L::outset_buses, L::outbuf_empty, 1);
    for (int i = 0; i < blocks; i++) submix_bus_hook(kBlock, mixer + L::mixer_buses, global.bytes, mixer);
  }
  submix_stock stock;
  global_set global;
  alignas(8) char mixer[64] = {};
  alignas(8) char name1[32] = {};
  void* submix1 = nullptr;
  fake_project project;
};

}  // namespace

// Each reason a bus 1..7 counts as in use, the first that applies, and the strict-only ones.
TEST_F(SubmixLazy, InUseLetters) {
  struct row {
    const char* what;
    void (*set)(SubmixLazy* t);
    char strict, loose;
  };
  const row rows[] = {
      {"nothing", [](SubmixLazy*) {}, 0, 0},
      {"route", [](SubmixLazy*) { submix_used_add(3); }, 'r', 'r'},
      {"own out", [](SubmixLazy* t) { field_put<int32_t>(t->bus(3), L::program_strip + L::strip_route + L::route_index, 2); }, 'o', 'o'},
      {"volume", [](SubmixLazy* t) { field_put<float>(t->bus(3), L::program_owner + L::owner_volume, 0.5f); }, 'v', 'v'},
      {"pan", [](SubmixLazy* t) { field_put<float>(t->bus(3), L::stand_in.program_bus + L::bus_pan, 0.25f); }, 'p', 'p'},
      {"mute", [](SubmixLazy* t) { field_put<uint8_t>(t->bus(3), L::program_mute, 1); }, 'm', 'm'},
      {"solo", [](SubmixLazy* t) { field_put<uint8_t>(t->bus(3), L::stand_in.program_bus + L::bus_solo, 1); }, 's', 's'},
      {"chain on", [](SubmixLazy* t) { field_put<uint8_t>(t->bus(3), L::stand_in.program_inserts + L::chain_on, 1); }, 'e', 'e'},
      {"group", [](SubmixLazy*) { group = 1; }, 'g', 'g'},
      {"insert", [](SubmixLazy*) { inserts = 1; }, 'i', 0},
      {"name", [](SubmixLazy* t) { fake_string_make(t->bus(3) + L::program_name, "Drums"); }, 'n', 0},
      {"colour", [](SubmixLazy*) { field_put<uint32_t>(reinterpret_cast<void*>(P->tracks[3]), L::track_colour, 0x00ff00); }, 'c', 0},
      {"track mute", [](SubmixLazy*) { field_put<uint8_t>(reinterpret_cast<void*>(P->tracks[3]), L::track_mute, 1); }, 't', 0},
      {"automation", [](SubmixLazy*) { events_of = P->tracks[3]; }, 'a', 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    TearDown();
    SetUp();
    for (int b = 0; b < 8; b++) add_track(0, submix_obj(b), 0);
    r.set(this);
    uint32_t used = submix_used();
    EXPECT_EQ(submix_in_use(3, uintptr_t(project.bytes), used, 1), r.strict);
    // the safety net's test: not strict, and no project
    EXPECT_EQ(submix_in_use(3, 0, used, 0), r.loose);
    EXPECT_EQ(submix_in_use(2, uintptr_t(project.bytes), used, 1), 0);  // its neighbour stays free
  }
}

// A load tops bus tracks up to the highest bus in use and trims the rest from the end; a track
// that is not its bus's stops the trim there. Lazy buses off: all eight, tracks topped up to 8.
TEST_F(SubmixLazy, TopUpAndTrim) {
  add_track(0, submix_obj(0), 0);
  drum_routes_to = 3;  // Submix 4
  submix_topup(uintptr_t(project.bytes));
  EXPECT_EQ(submix_bus_tracks(uintptr_t(project.bytes)), 4);
  EXPECT_EQ(submix_n_live(), 4);
  EXPECT_EQ(submix_live(3), 1);
  EXPECT_EQ(submix_live(4), 0);
  for (int b = 0; b < 4; b++) EXPECT_EQ(field_get<uintptr_t>(reinterpret_cast<void*>(P->tracks[size_t(b)]), L::track_program), submix_obj(b));

  // a route to Submix 7 on the load's thread shows buses 4..6 with their tracks, in order
  alignas(8) char cell[L::route_size] = {}, value[L::route_size] = {};
  field_put<int32_t>(value, L::route_type, 1);
  field_put<int32_t>(value, L::route_index, 6);
  stock.set_route = [](void* c, const void* v) { memcpy(c, v, L::route_size); };
  submix_setroute_hook(cell, value);
  EXPECT_EQ(submix_n_live(), 7);
  ASSERT_EQ(submix_bus_tracks(uintptr_t(project.bytes)), 7);
  EXPECT_EQ(field_get<uintptr_t>(reinterpret_cast<void*>(P->tracks[6]), L::track_program), submix_obj(6));
  EXPECT_EQ(field_get<int32_t>(cell, L::route_index), 6);  // the stock setter ran

  // the next load, with 7 tracks and nothing routed: back to one bus, but a foreign track at 3
  // stops the trim above it
  drum_routes_to = 0;
  submix_mreset_hook(mixer);
  EXPECT_EQ(submix_n_live(), 8);
  submix_used_swap(0);
  field_put<uintptr_t>(reinterpret_cast<void*>(P->tracks[3]), L::track_program, 0x1234);
  submix_topup(uintptr_t(project.bytes));
  EXPECT_EQ(submix_bus_tracks(uintptr_t(project.bytes)), 4);
  EXPECT_EQ(submix_n_live(), 4);
  EXPECT_EQ(deleted, 3);
}

TEST_F(SubmixLazy, LazyOffTopsUpToEight) {
  submix_start_lazy({1, 0, 1, 1});
  add_track(0, submix_obj(0), 0);
  submix_topup(uintptr_t(project.bytes));
  EXPECT_EQ(submix_bus_tracks(uintptr_t(project.bytes)), 8);
  EXPECT_EQ(submix_n_live(), 8);
  EXPECT_EQ(submix_live(7), 1);
  submix_activate(5);  // nothing to show
  EXPECT_EQ(submix_bus_tracks(uintptr_t(project.bytes)), 8);
}

namespace {
struct meters {
  bool quiet[kSubmixBuses];
  bool loud[kSubmixBuses];
};
int quiet_of(int bus, void* ctx) { return static_cast<meters*>(ctx)->quiet[bus]; }
int loud_of(int bus, void* ctx) { return static_cast<meters*>(ctx)->loud[bus]; }
}  // namespace

// Over injected blocks: every bus passes within the hold; past it a quiet bus sleeps except on
// the checkpoint block every 24000 frames; a route, a touch, a meter still showing signal or
// audio found after the pass keeps or makes a bus live.
TEST(SubmixSleep, HoldCheckpointsTouchesAndMeters) {
  submix_sleep_clock c;
  meters m{};
  for (bool& q : m.quiet) q = true;
  const uint8_t none[kSubmixBuses] = {};
  int blocks_within_hold = int(kSubmixHold / kFrames);
  for (int i = 0; i < blocks_within_hold - 1; i++) ASSERT_EQ(submix_sleep_decide(&c, kFrames, 0, none, quiet_of, &m, nullptr), 7);
  uint32_t awake = 0xff;
  EXPECT_EQ(submix_sleep_decide(&c, kFrames, 0, none, quiet_of, &m, &awake), 0);  // count 960000
  EXPECT_EQ(awake, 0u);
  int checkpoints = 0, blocks = int(kSubmixCheckpoint * 3 / kFrames) + 1;
  for (int i = 0; i < blocks; i++) checkpoints += submix_sleep_decide(&c, kFrames, 0, none, quiet_of, &m, nullptr) == 7;
  EXPECT_EQ(checkpoints, 3);

  uint8_t touched[kSubmixBuses] = {};
  touched[2] = 1;
  EXPECT_EQ(submix_sleep_decide(&c, kFrames, 0, touched, quiet_of, &m, &awake), 2);
  EXPECT_EQ(awake, 1u << 2);
  EXPECT_EQ(submix_sleep_decide(&c, kFrames, 0, none, quiet_of, &m, nullptr), 2);  // held from then on
  EXPECT_EQ(submix_sleep_decide(&c, kFrames, 1u << 4, none, quiet_of, &m, nullptr), 4);  // routed
  m.quiet[6] = false;  // its meters still show signal
  EXPECT_EQ(submix_sleep_decide(&c, kFrames, 0, none, quiet_of, &m, nullptr), 6);
  m.quiet[6] = true;
  m.loud[5] = true;  // audio reached it after all: live for the hold
  submix_sleep_after(&c, 6, loud_of, &m);
  EXPECT_EQ(c.last_active[5], c.count);
  EXPECT_EQ(submix_sleep_decide(&c, kFrames, 0, none, quiet_of, &m, nullptr), 5);
}

// A bus may sleep only when its level word is 0 and each enabled meter reads at most 0.00001.
TEST(SubmixSleep, ProgramQuietReadsLevelAndEnabledMeters) {
  std::vector<char> program(kProgramBytes + 64, 0);
  char* bus = program.data() + L::stand_in.program_bus;
  auto meter = [&](int m, size_t field) { return bus + L::bus_meters + size_t(m) * L::meter_size + field; };
  for (int m = 0; m < L::bus_meter_count; m++) field_put<uint8_t>(meter(m, 0), 0, 1);
  EXPECT_EQ(submix_program_quiet(program.data(), L::stand_in.program_bus), 1);
  EXPECT_EQ(submix_program_quiet(nullptr, L::stand_in.program_bus), 1);  // a missing program sleeps
  field_put<float>(meter(2, L::meter_right), 0, 0.00002f);
  EXPECT_EQ(submix_program_quiet(program.data(), L::stand_in.program_bus), 0);
  field_put<uint8_t>(meter(2, 0), 0, 0);  // that meter is off
  EXPECT_EQ(submix_program_quiet(program.data(), L::stand_in.program_bus), 1);
  field_put<float>(meter(0, L::meter_left), 0, 0.00001f);  // at the silence: still quiet
  EXPECT_EQ(submix_program_quiet(program.data(), L::stand_in.program_bus), 1);
  field_put<uint32_t>(bus, L::bus_level, 1);
  EXPECT_EQ(submix_program_quiet(program.data(), L::stand_in.program_bus), 0);
}

// The start: lazy buses need both lazy wraps, the route-setter wrap and the safety net; bus
// sleep needs the safety net; the module is armed in every case. Past the hold one bus is
// passed (sleep) or all eight; a load with nothing routed then leaves one live bus (lazy) or
// all eight, topped up.
TEST_F(SubmixLazy, StartVariants) {
  struct row {
    const char* what;
    submix_start start;
    long live, passed;
  };
  const row rows[] = {
      {"all in place", {1, 1, 1, 1}, 1, 1},
      {"BRAKMOD_OFF_SLEEP", {0, 1, 1, 1}, 1, 8},
      {"lazy wraps failed", {1, 0, 1, 1}, 8, 1},
      {"lazy wraps failed, sleep off", {0, 0, 0, 0}, 8, 8},
      {"route setter wrap failed", {1, 1, 0, 1}, 8, 1},
      {"safety net not started", {1, 1, 1, 0}, 8, 8},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    TearDown();
    SetUp();
    submix_arm(0);
    submix_start_lazy(r.start);
    EXPECT_EQ(submix_armed(), 1);
    pass(kPastHold);
    EXPECT_EQ(passed_buses(), r.passed);
    add_track(0, submix_obj(0), 0);
    submix_topup(uintptr_t(project.bytes));
    EXPECT_EQ(submix_n_live(), r.live);
    EXPECT_EQ(submix_bus_tracks(uintptr_t(project.bytes)), r.live);
  }
}

// Lazy buses off, sleep on: all eight stay in the list, and the stock's pass is cut past the
// highest live bus. A silent source is not mixed into a cut bus; a source with audio is, and
// wakes the bus for the next pass, as a route does.
TEST_F(SubmixLazy, SleepCutsThePassAndSilentSourcesSkipCutBuses) {
  submix_start_lazy({1, 0, 1, 1});
  pass(kPastHold);
  EXPECT_EQ(passed_buses(), 1);
  EXPECT_EQ(submix_n_live(), 8);
  char* inline3 = global.bytes + L::outset_buses + 3 * L::outbuf_size;
  alignas(8) char record[L::outbuf_size] = {}, source[L::outset_header] = {};
  field_put<char*>(source, L::outset_array, record);
  field_put<uint32_t>(source, L::outset_count, 1);
  field_put<uint8_t>(record, L::outbuf_empty, 1);
  mixed = nullptr;
  submix_v57_hook(source, inline3, kBlock);
  EXPECT_EQ(mixed, nullptr);
  field_put<uint8_t>(record, L::outbuf_empty, 0);
  submix_v57_hook(source, inline3, kBlock);
  ASSERT_NE(mixed, nullptr);
  EXPECT_NE(mixed, inline3);  // into the global block's bus 3
  pass(1);
  EXPECT_EQ(passed_buses(), 4);
  submix_used_add(5);
  pass(1);
  EXPECT_EQ(passed_buses(), 6);
}

// The stock kept a removed track: the trim stops there, that bus stays live with its track, and
// the track it still lists is not deleted.
TEST_F(SubmixLazy, TrimStopsWhereTheStockKeepsATrack) {
  for (int b = 0; b < 8; b++) add_track(0, submix_obj(b), 0);
  stock.remove_bus_track = [](uintptr_t, uintptr_t t) {
    if (t != P->tracks[5]) remove_track(0, t);
  };
  submix_topup(uintptr_t(project.bytes));
  EXPECT_EQ(submix_bus_tracks(uintptr_t(project.bytes)), 6);
  EXPECT_EQ(submix_n_live(), 6);
  EXPECT_EQ(deleted, 2);
}
