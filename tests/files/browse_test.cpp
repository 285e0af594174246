// The browser's fader rows, scroll steps, folder ring, restore and accessibility text.
#include "files/browse.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Browse, FaderRowsAndScrollSteps) {
  struct {
    int rows, f, row;
  } cases[] = {{10, 127, 0}, {10, 0, 9}, {10, 64, 4}, {1, 0, 0}, {0, 0, 0}, {4000, 1, 3967}};
  for (auto c : cases) EXPECT_EQ(browse_fader_row(c.rows, c.f), c.row) << c.rows << " rows at " << c.f;
  EXPECT_EQ(browse_scroll_rows(1), 10);
  EXPECT_EQ(browse_scroll_rows(127), -10);
  EXPECT_EQ(browse_scroll_rows(64), -640);
}

TEST(Browse, RingKeepsThirtyTwoFolders) {
  browse_ring ring{};
  browse_ring_store(&ring, "/a", 7);
  browse_ring_store(&ring, "/a", 3);  // its own slot again
  EXPECT_EQ(browse_ring_find(&ring, "/a"), 3);
  for (int i = 0; i < 31; i++) browse_ring_store(&ring, ("/f" + std::to_string(i)).c_str(), i);
  EXPECT_EQ(browse_ring_find(&ring, "/a"), 3);
  browse_ring_store(&ring, "/33rd", 1);
  EXPECT_EQ(browse_ring_find(&ring, "/a"), -1) << "the oldest slot went";
  EXPECT_EQ(browse_ring_find(&ring, "/f0"), 0);
  EXPECT_EQ(browse_ring_find(&ring, "/33rd"), 1);
  browse_ring_store(&ring, std::string(256, 'x').c_str(), 2);
  EXPECT_EQ(browse_ring_find(&ring, std::string(256, 'x').c_str()), -1) << "too long to keep";
}

TEST(Browse, RestoreStep) {
  struct {
    int pending;
    uint32_t deadline, now;
    int selected, rows, row, drop;
  } cases[] = {
      {7, 2000, 1000, 0, 20, 7, 0},   // on row 0: back on 7
      {7, 2000, 1000, 7, 20, -1, 0},  // already there: kept until its deadline
      {7, 2000, 1000, 3, 20, -1, 1},  // moved by hand: dropped
      {7, 2000, 2001, 0, 20, -1, 1},  // expired
      {7, 2000, 1000, 0, 7, -1, 0},   // the list is too short yet
      {-1, 2000, 1000, 0, 20, -1, 0},
  };
  for (auto c : cases) {
    int drop;
    EXPECT_EQ(browse_restore_step(c.pending, c.deadline, c.now, c.selected, c.rows, &drop), c.row) << c.selected;
    EXPECT_EQ(drop, c.drop) << c.selected << " at " << c.now;
  }
}

TEST(Browse, AccessibilityText) {
  char out[400];
  browse_a11y_text(out, sizeof out, "/data/Kits", 0, 0, "", "");
  EXPECT_STREQ(out, "folder=/data/Kits\nitem=empty\n");
  browse_a11y_text(out, sizeof out, "/data/Kits", 2, 5, "808.xpm", "file");
  EXPECT_STREQ(out, "folder=/data/Kits\nitem=3 of 5\nname=808.xpm\ntype=file\n");
  browse_a11y_text(out, sizeof out, "/data/Kits", 4499, 5000, "", "file");
  EXPECT_STREQ(out, "folder=/data/Kits\nitem=4500 of 5000\nname=\ntype=\n");
  char name[100];
  browse_entry_name("/data/Kits/808.xpm", name, sizeof name);
  EXPECT_STREQ(name, "808.xpm");
  browse_entry_name(("/a/" + std::string(100, 'n')).c_str(), name, sizeof name);
  EXPECT_EQ(std::string(name), std::string(79, 'n'));
}

}  // namespace
