// The project-load fan-out, the drum tracks of the current project, and output routes, over
// stock objects laid out in memory as the stock build lays them out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "core/outroute.h"
#include "core/padroute.h"

namespace {

namespace L = stock_layout;

const uintptr_t drum_vtable[2] = {};
const uintptr_t keygroup_vtable[2] = {};

template <typename T>
void put(void* object, size_t offset, T v) {
  memcpy(static_cast<unsigned char*>(object) + offset, &v, sizeof v);
}

struct block {
  alignas(8) unsigned char bytes[128] = {};
  uintptr_t at() { return uintptr_t(bytes); }
};

// An application object with a project of tracks, each with a program and its strip.
struct fake_world {
  block app, project;
  std::deque<block> tracks, programs;
  std::vector<uintptr_t> list;

  fake_world() { put(app.bytes, L::app_project, project.at()); }
  uintptr_t add_track(bool drum, int route_type = 2, int route_index = 0, int64_t mode = 3) {
    block& p = programs.emplace_back();
    put(p.bytes, 0, uintptr_t(drum ? drum_vtable : keygroup_vtable));
    route_to(strip_of(p.at()), route_type, route_index, mode);
    block& t = tracks.emplace_back();
    put(t.bytes, L::track_program, p.at());
    list.push_back(t.at());
    put(project.bytes, L::project_tracks, uintptr_t(list.data()));
    put(project.bytes, L::project_tracks + 8, uintptr_t(list.data() + list.size()));
    return t.at();
  }
  static uintptr_t strip_of(uintptr_t program) { return program + L::program_strip; }
  static void route_to(uintptr_t strip, int type, int index, int64_t mode) {
    void* r = reinterpret_cast<void*>(strip + L::strip_route);
    put(r, L::route_type, int32_t(type));
    put(r, L::route_index, int32_t(index));
    put(r, L::route_mode, mode);
  }
};

uintptr_t loaded_app;
void fake_load(uintptr_t app, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) {
  loaded_app = app;
}

std::string order;
std::deque<block> submixes;
int submix_count() { return int(submixes.size()); }
uintptr_t submix(int j) { return fake_world::strip_of(submixes[size_t(j)].at()); }
int pairs;
int usb_outs() { return pairs; }

void use_neighbours(int usb_pairs, int submix_strips) {
  pairs = usb_pairs;
  submixes.clear();
  for (int j = 0; j < submix_strips; j++)
    fake_world::route_to(fake_world::strip_of(submixes.emplace_back().at()), 2, 0, 3);
  outroute_use({nullptr, submix, submix_count, usb_outs});
}

std::string name_of(uintptr_t strip, int track = 0) {
  char buf[32] = "x";
  outroute_name(strip, track, buf, sizeof buf);
  return buf;
}

}  // namespace

TEST(Padroute, LoadKeepsTheApplicationAndTellsTheModulesInOrder) {
  EXPECT_EQ(padroute_project(), 0u) << "before the first load";
  uintptr_t tracks[16];
  EXPECT_EQ(padroute_drum_tracks(tracks), 0);
  padroute_use({fake_load, uintptr_t(drum_vtable)});
  fake_world w;
  w.add_track(true);
  uint32_t before = padroute_loads();
  padroute_on_load(w.app.at(), 1, 2, 3, 4, 5, 6, 7);
  EXPECT_EQ(loaded_app, w.app.at());
  EXPECT_EQ(padroute_ac50(), w.app.at());
  EXPECT_EQ(padroute_project(), w.project.at());
  EXPECT_EQ(padroute_loads(), before + 1);

  const load_notice rows[] = {
      {"a", "submix", [](uintptr_t p) { order += p ? "a" : "?"; }},
      {"unbuilt", "trksel", nullptr},
      {"b", "trkmute", [](uintptr_t) { order += "b"; }},
      {"always", nullptr, [](uintptr_t) { order += "d"; }},
      {"c", "loadguard", [](uintptr_t) { order += "c"; }},
  };
  unsetenv("BRAKMOD_ONLY");
  padroute_broadcast(rows, 5);
  EXPECT_EQ(order, "abdc");
  EXPECT_EQ(padroute_loads(), before + 2);
  order.clear();
  setenv("BRAKMOD_ONLY", "padroute", 1);
  padroute_broadcast(rows, 5);
  EXPECT_EQ(order, "d") << "only the ungated notice";
  EXPECT_EQ(padroute_loads(), before + 3);
  setenv("BRAKMOD_ONLY", "padroute,trkmute", 1);
  order.clear();
  padroute_broadcast(rows, 5);
  EXPECT_EQ(order, "bd");
  unsetenv("BRAKMOD_ONLY");
}

TEST(Padroute, JoinedNoticesRunInTheTablesOrderNotTheOrderTheyJoined) {
  padroute_use({fake_load, uintptr_t(drum_vtable)});
  fake_world w;
  unsetenv("BRAKMOD_ONLY");
  padroute_join(kLoadMidiout, [](uintptr_t) { order += "m"; });
  padroute_join(kLoadTrksel, [](uintptr_t p) { order += p ? "t" : "?"; });
  order.clear();
  padroute_on_load(w.app.at(), 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(order, "tm");
}

TEST(Padroute, DrumTracksInProjectOrderAtMostSixteen) {
  padroute_use({fake_load, uintptr_t(drum_vtable)});
  fake_world w;
  std::vector<uintptr_t> drums;
  for (int i = 0; i < 23; i++) {
    uintptr_t t = w.add_track(i % 7 != 3);
    if (i % 7 != 3) drums.push_back(t);
  }
  ASSERT_EQ(drums.size(), 20u);
  padroute_on_load(w.app.at(), 0, 0, 0, 0, 0, 0, 0);
  uintptr_t tracks[16];
  ASSERT_EQ(padroute_drum_tracks(tracks), 16);
  for (int i = 0; i < 16; i++) EXPECT_EQ(tracks[i], drums[size_t(i)]) << i;

  fake_world none;
  none.add_track(false);
  padroute_on_load(none.app.at(), 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(padroute_drum_tracks(tracks), 0);
}

TEST(Outroute, OptionsOfEachKind) {
  struct {
    int kind, pairs, submixes;
    const char* list;  // type.index.channels, in order
  } cases[] = {
      {0, 0, 0, "0.0.3 2.0.3"},
      {1, 0, 2, "1.0.3 1.1.3 2.0.3"},
      {2, 0, 2, ""},
      {2, 2, 2, "2.0.3"},
      {1, 4, 1, "1.0.3 2.0.3 2.2.1 2.2.2 2.3.1 2.3.2 2.2.3 2.3.3"},
      {0, 4, 0, "0.0.3 2.0.3"},
      {2, 3, 3, "2.0.3 2.2.1 2.2.2 2.2.3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    use_neighbours(c.pairs, c.submixes);
    outroute_option options[34];
    int n = outroute_options(c.kind, options, 34);
    std::string list;
    for (int i = 0; i < n; i++)
      list += (i ? " " : "") + std::to_string(options[i].type) + "." + std::to_string(options[i].index) + "." +
              std::to_string(options[i].channels);
    EXPECT_EQ(list, c.list);
    if (n > 1) {
      EXPECT_EQ(outroute_options(c.kind, options, 1), 1) << "never more than max";
    }
  }
}

TEST(Outroute, LabelsOfRoutes) {
  padroute_use({fake_load, uintptr_t(drum_vtable)});
  fake_world w;
  block own;
  uintptr_t strip = fake_world::strip_of(own.at());
  struct {
    int pairs, type, index;
    int64_t mode;
    int track;
    const char* label;
  } cases[] = {
      {4, 2, 3, 1, 0, "USB 5+"},  // a submix sends to the same left channel
      {4, 2, 3, 2, 0, "USB 6+"},
      {4, 2, 2, 3, 0, "U3/4+"},   // a drum track's strip sends to pair 2 left
      {0, 2, 3, 3, 0, "Out 7/8"},
      {3, 2, 3, 3, 0, "Out 7/8"},  // pair 3 is no USB pair with three outputs
      {0, 0, 0, 3, 4, "Track 4"},
      {0, 0, 0, 3, 0, "Track"},
      {0, 1, 1, 3, 0, "Sub 2"},
      {0, 1, 8, 3, 0, ""},
      {0, 2, 0, 3, 0, "Master"},
      {0, 2, 8, 3, 0, ""},
      {0, 0, 1, 3, 0, ""},
  };
  use_neighbours(4, 1);
  fake_world::route_to(submix(0), 2, 3, 3);
  uintptr_t drum = w.add_track(true, 2, 2, 1);
  padroute_on_load(w.app.at(), 0, 0, 0, 0, 0, 0, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    pairs = c.pairs;
    fake_world::route_to(strip, c.type, c.index, c.mode);
    EXPECT_EQ(name_of(strip, c.track), c.label);
  }
  // the strip itself never counts as another
  pairs = 4;
  uintptr_t drum_strip = fake_world::strip_of(*reinterpret_cast<uintptr_t*>(drum + L::track_program));
  EXPECT_EQ(name_of(drum_strip), "USB 3");
  fake_world::route_to(submix(0), 2, 0, 3);
  fake_world::route_to(strip, 2, 3, 1);
  EXPECT_EQ(name_of(strip), "USB 5");
}

TEST(Outroute, WhereTheRouteStands) {
  block own;
  uintptr_t strip = fake_world::strip_of(own.at());
  use_neighbours(4, 2);  // kind 1: Sub 1, Sub 2, Master, 4 mono, 2 stereo
  struct {
    int kind, type, index;
    int64_t mode;
    int at;
    float zone;
  } cases[] = {
      {1, 1, 0, 3, 0, 0.0f},       {1, 2, 0, 3, 2, 0.25f},     {1, 2, 3, 2, 6, 0.75f},
      {1, 2, 3, 3, 8, 1.0f},       {1, 2, 1, 3, -1, -1.0f},    {0, 0, 0, 3, 0, 0.0f},
      {1, 2, 2, 3, 7, 0.875f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    fake_world::route_to(strip, c.type, c.index, c.mode);
    outroute_option options[34];
    int n = outroute_options(c.kind, options, 34);
    EXPECT_EQ(outroute_index(options, n, strip), c.at);
    EXPECT_EQ(outroute_zone(c.kind, strip), c.zone);
  }
  use_neighbours(0, 0);
  fake_world::route_to(strip, 2, 0, 3);
  EXPECT_EQ(outroute_zone(1, strip), 0.0f) << "a list of one";
  EXPECT_EQ(outroute_zone(2, strip), -1.0f) << "an empty list";
  EXPECT_EQ(outroute_zone(1, 0), -1.0f) << "no strip";
}

TEST(Outroute, WritingAMonoRouteHalvesItsGain) {
  block rec;
  uintptr_t route = rec.at();
  outroute_option right{2, 3, 2};
  use_neighbours(4, 0);
  EXPECT_EQ(outroute_write(route, &right), 0) << "no route writer yet";
  EXPECT_EQ(*reinterpret_cast<int32_t*>(route + L::route_index), 0);

  outroute_use({[](uintptr_t r, int type, int index) {
                  put(reinterpret_cast<void*>(r), L::route_type, int32_t(type));
                  put(reinterpret_cast<void*>(r), L::route_index, int32_t(index));
                  put(reinterpret_cast<void*>(r), L::route_mode, int64_t(3));
                  put(reinterpret_cast<void*>(r), L::route_source_left, int32_t(0));
                  put(reinterpret_cast<void*>(r), L::route_source_right, int32_t(1));
                  put(reinterpret_cast<void*>(r), L::route_gain, 1.0f);
                  return 7;
                },
                nullptr, nullptr, usb_outs});
  EXPECT_EQ(outroute_write(route, &right), 7);
  auto i32 = [&](size_t off) { return *reinterpret_cast<int32_t*>(route + off); };
  EXPECT_EQ(i32(L::route_type), 2);
  EXPECT_EQ(i32(L::route_index), 3);
  EXPECT_EQ(*reinterpret_cast<int64_t*>(route + L::route_mode), 2);
  EXPECT_EQ(i32(L::route_source_left), 1);
  EXPECT_EQ(i32(L::route_source_right), 1);
  EXPECT_EQ(*reinterpret_cast<float*>(route + L::route_gain), 0.5f);
  outroute_option stereo{2, 2, 3};
  outroute_write(route, &stereo);
  EXPECT_EQ(*reinterpret_cast<int64_t*>(route + L::route_mode), 3);
  EXPECT_EQ(*reinterpret_cast<float*>(route + L::route_gain), 1.0f);
}
