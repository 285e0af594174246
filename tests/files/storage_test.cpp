// What opening a browser from a main screen does with the home folder and the start drive.
#include "files/storage.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(Storage, Decision) {
  const std::string long_home = "/media/VAZSD/" + std::string(100, 'h');
  struct {
    int home_on;
    const char* home;
    int exists, ext;
    long bits;
    int mode, start;
    int action, want, sw;
  } cases[] = {
      // home on the card, browser on the internal drive: switch, then the home folder
      {1, "/media/VAZSD/Home", 1, 1, 3, 0, 2, storage_choice::home, 1, 1},
      {1, "/data/UserContent/Home", 1, 0, 3, 0, 2, storage_choice::home, 0, 0},  // already there
      {1, "/media/VAZSD/Home", 1, 1, 2, 0, 1, storage_choice::none, 0, 0},  // no card: Start Drive, which needs one
      {1, "/media/VAZSD/Gone", 0, 1, 3, 0, 1, storage_choice::drive, 1, 1},  // gone: Start Drive
      {1, long_home.c_str(), 1, 1, 3, 0, 1, storage_choice::drive, 1, 1},    // too long
      {1, "/media/VAZSD/Home", 1, 1, 1, 1, 0, storage_choice::drive, 0, 1},  // Load Project: no home
      {0, "", 0, 0, 1, 0, 1, storage_choice::drive, 1, 0},                   // on the card already
      {0, "", 0, 0, 3, 0, 2, storage_choice::none, 0, 0},                    // Last Used
      {0, "", 0, 0, -1, 0, 1, storage_choice::none, 0, 0},                   // no storage state
  };
  for (const auto& c : cases) {
    storage_choice got = storage_decide(c.home_on, c.home, c.exists, c.ext, c.bits, c.mode, c.start);
    EXPECT_EQ(int(got.action), c.action) << c.home << " bits " << c.bits << " start " << c.start;
    if (got.action != storage_choice::none) {
      EXPECT_EQ(got.ext, c.want) << c.home;
      EXPECT_EQ(got.switch_drive, c.sw) << c.home << " bits " << c.bits;
    }
  }
}

// Where a file screen was opened from, as the poller's sightings and the show captures meet:
// M a main screen, F the file screen, P a popup; "p" a poll, "s" a show of F.
TEST(Storage, OpenedFrom) {
  constexpr uintptr_t M = 0x100, F = 0x200, P = 0x300;
  auto vt = [](uintptr_t screen) { return screen + 8; };
  struct {
    const char* name;
    std::vector<std::pair<char, uintptr_t>> steps;  // the last one is the show asked about
    int opened;
    uintptr_t from_vt;
  } cases[] = {
      {"nothing seen yet", {{'s', F}}, 1, 0},
      {"polled before the show", {{'p', M}, {'s', F}}, 1, vt(M)},
      {"polled while it opens", {{'p', M}, {'p', F}, {'s', F}}, 1, vt(M)},
      {"its first poll while it opens", {{'p', F}, {'s', F}}, 1, 0},
      {"shown again in view", {{'p', M}, {'s', F}, {'p', F}, {'s', F}}, 0, 0},
      {"shown again before a poll", {{'p', M}, {'s', F}, {'s', F}}, 1, vt(M)},
      {"from a popup", {{'p', M}, {'p', P}, {'p', F}, {'s', F}}, 1, vt(P)},
      {"left and opened again", {{'p', M}, {'s', F}, {'p', F}, {'p', M}, {'p', F}, {'s', F}}, 1, vt(M)},
  };
  for (const auto& c : cases) {
    storage_seen seen{};
    int opened = -1;
    uintptr_t from = ~uintptr_t(0);
    for (const auto& [kind, screen] : c.steps) {
      if (kind == 'p') {
        storage_seen_poll(&seen, screen, vt(screen));
      } else {
        from = ~uintptr_t(0);
        opened = storage_seen_show(&seen, screen, &from);
      }
    }
    EXPECT_EQ(opened, c.opened) << c.name;
    if (c.opened) {
      EXPECT_EQ(from, c.from_vt) << c.name;
    }
  }
}

}  // namespace
