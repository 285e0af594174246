// What opening a browser from a main screen does with the home folder and the start drive.
#include "files/storage.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
