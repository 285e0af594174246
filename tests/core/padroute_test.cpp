// The project-load fan-out and the drum tracks of the current project, over stock objects laid
// out in memory as the stock build lays them out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/padroute.h"
#include "stock_world.h"

using namespace stock_world;

namespace {
// Each notice appends its letter here, so the string shows which ones ran and in what order. A '?'
// would mean that the notice was given a null project.
std::string order;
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

  // The second field is the module that gates a row, and null means ungated. A row without a
  // function is skipped.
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
  // The broadcasts follow the changed variable with no other call in between. The load count rises
  // by one each time, however few notices run.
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
  // Tracks 3, 10 and 17 are not drums, which leaves 23 - 3 = 20 drum tracks. The first 16 of them
  // are returned.
  for (int i = 0; i < 23; i++) {
    uintptr_t t = w.add_track(i % 7 != 3);
    if (i % 7 != 3) drums.push_back(t);
  }
  ASSERT_EQ(drums.size(), 20u);
  padroute_on_load(w.app.at(), 0, 0, 0, 0, 0, 0, 0);
  uintptr_t tracks[16];
  ASSERT_EQ(padroute_drum_tracks(tracks), 16);
  for (int i = 0; i < 16; i++) EXPECT_EQ(tracks[i], drums[size_t(i)]) << i;

  // Loading a second project replaces the first, so none of its drums may be counted.
  fake_world none;
  none.add_track(false);
  padroute_on_load(none.app.at(), 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(padroute_drum_tracks(tracks), 0);
}
