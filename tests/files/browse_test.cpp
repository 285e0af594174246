// The browser's fader rows, scroll steps, folder ring, restore and accessibility text.
#include "files/browse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/builds/layout.h"

namespace {

// The expected rows fit (rows - 1) * (127 - f) / 127 rounded down, so the top of the fader is row
// 0. For 4000 rows at 1 that is 3999 * 126 / 127 = 3967.5, hence 3967. Lists of one row or none
// give 0.
TEST(Browse, FaderRowsAndScrollSteps) {
  struct {
    int rows, f, row;
  } cases[] = {{10, 127, 0}, {10, 0, 9}, {10, 64, 4}, {1, 0, 0}, {0, 0, 0}, {4000, 1, 3967}};
  for (auto c : cases) EXPECT_EQ(browse_fader_row(c.rows, c.f), c.row) << c.rows << " rows at " << c.f;
  // Ten rows a step, with values from 64 up counting as negative: 127 is 127 - 128 = -1 step, and
  // 64 is -64 steps, hence -640.
  EXPECT_EQ(browse_scroll_rows(1), 10);
  EXPECT_EQ(browse_scroll_rows(127), -10);
  EXPECT_EQ(browse_scroll_rows(64), -640);
}

TEST(Browse, RingKeepsThirtyTwoFolders) {
  browse_ring ring{};
  browse_ring_store(&ring, "/a", 7);
  browse_ring_store(&ring, "/a", 3);  // its own slot again
  EXPECT_EQ(browse_ring_find(&ring, "/a"), 3);
  // With "/a" in one slot these 31 fill the ring to 32. Had the second store of "/a" taken a slot
  // of its own, the last of them would already push an "/a" out.
  for (int i = 0; i < 31; i++) browse_ring_store(&ring, ("/f" + std::to_string(i)).c_str(), i);
  EXPECT_EQ(browse_ring_find(&ring, "/a"), 3);
  browse_ring_store(&ring, "/33rd", 1);
  EXPECT_EQ(browse_ring_find(&ring, "/a"), -1) << "the oldest slot went";
  EXPECT_EQ(browse_ring_find(&ring, "/f0"), 0);
  EXPECT_EQ(browse_ring_find(&ring, "/33rd"), 1);
  browse_ring_store(&ring, std::string(256, 'x').c_str(), 2);
  EXPECT_EQ(browse_ring_find(&ring, std::string(256, 'x').c_str()), -1) << "too long to keep";
}

// A result of -1 selects nothing, and drop tells the caller to forget the pending row. The two are
// separate: a list of 7 rows ends at row 6, so row 7 stays pending without a drop.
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
    // Left unset on purpose of the check below: the call has to write drop in every case, also
    // when nothing is pending.
    int drop;
    EXPECT_EQ(browse_restore_step(c.pending, c.deadline, c.now, c.selected, c.rows, &drop), c.row) << c.selected;
    EXPECT_EQ(drop, c.drop) << c.selected << " at " << c.now;
  }
}

TEST(Browse, AccessibilityText) {
  char out[400];
  browse_a11y_text(out, sizeof out, "/data/Kits", 0, 0, "", "");
  EXPECT_STREQ(out, "folder=/data/Kits\nitem=empty\n");
  // The index counts from 0 and the text from 1, so 2 reads as "3 of 5".
  browse_a11y_text(out, sizeof out, "/data/Kits", 2, 5, "808.xpm", "file");
  EXPECT_STREQ(out, "folder=/data/Kits\nitem=3 of 5\nname=808.xpm\ntype=file\n");
  // An entry without a name loses its type too, although "file" is passed.
  browse_a11y_text(out, sizeof out, "/data/Kits", 4499, 5000, "", "file");
  EXPECT_STREQ(out, "folder=/data/Kits\nitem=4500 of 5000\nname=\ntype=\n");
  char name[100];
  browse_entry_name("/data/Kits/808.xpm", name, sizeof name);
  EXPECT_STREQ(name, "808.xpm");
  // The name stops at 79 characters although this buffer has room for 99, so the limit is not just
  // the buffer's size.
  browse_entry_name(("/a/" + std::string(100, 'n')).c_str(), name, sizeof name);
  EXPECT_EQ(std::string(name), std::string(79, 'n'));
}

// A listing as the stock keeps it: entries with a path record, a folder byte and a date, and the
// array of references to them.
struct listed {
  alignas(8) unsigned char bytes[stock_layout::entry_date + 8] = {};
  std::string path;
  listed(std::string p, int folder, int64_t date) : path(std::move(p)) {
    // Taken from the member after the move, not from the parameter. The record borrows these
    // characters, so the object must stay where it is: a short string's text lies inside it.
    const char* text = path.c_str();
    uint64_t n = path.size();
    memcpy(bytes + stock_layout::entry_path + stock_layout::string_data, &text, 8);
    memcpy(bytes + stock_layout::entry_path + stock_layout::string_size, &n, 8);
    bytes[stock_layout::entry_folder] = uint8_t(folder);
    memcpy(bytes + stock_layout::entry_date, &date, 8);
  }
};

TEST(Browse, ListedEntriesAreReadOnlyFromAWellFormedArray) {
  std::vector<listed> entries;
  // Room for all three up front, since growing the vector would move the entries and leave both
  // their text pointers and the addresses in refs stale.
  entries.reserve(3);
  entries.emplace_back("/m/Kits", 1, 5);
  entries.emplace_back("/m/" + std::string(5000, 'x'), 0, 6);  // longer than any path the list keeps
  entries.emplace_back("/m/a.wav", 0, -7);
  uintptr_t refs[3] = {uintptr_t(entries[0].bytes), uintptr_t(entries[1].bytes), uintptr_t(entries[2].bytes)};
  auto at = [&](size_t i) { return uintptr_t(&refs[i]); };
  struct {
    uintptr_t begin, end;
    long count;
  } arrays[] = {
      {at(0), at(0) + 24, 3},
      {0, 0, 0},                // an empty listing
      {at(1), at(0), -1},       // end before begin
      {at(0), at(0) + 20, -1},  // not whole references
      {0, at(0), -1},           // no begin
  };
  // The array is passed as a begin and end pair of addresses, 8 bytes a reference: 24 bytes are 3
  // entries, while 20 leave a remainder and give -1.
  for (const auto& a : arrays) {
    uintptr_t array[2] = {a.begin, a.end};
    EXPECT_EQ(browse_entry_count(uintptr_t(array)), a.count) << a.begin << " " << a.end;
  }
  EXPECT_EQ(browse_entry_count(0), -1);
  EXPECT_EQ(browse_entry_count(8), -1) << "an address that does not read";

  uintptr_t array[2] = {at(0), at(0) + 24};
  char names[2][kBrowseNameSize];
  // The entry with the overlong path still counts and keeps its place, with an empty name, so
  // names stay in step with the entry indexes.
  EXPECT_EQ(browse_entry_names(uintptr_t(array), names, 2), 2);
  EXPECT_STREQ(names[0], "Kits");
  EXPECT_STREQ(names[1], "") << "a name of a cut path is none";

  EXPECT_EQ(browse_entry_at(uintptr_t(array), 3), 0u);
  EXPECT_EQ(browse_entry_at(uintptr_t(array), -1), 0u);
  char path[64];
  browse_entry_fields f;
  // The result is the path's length, 8 for "/m/a.wav".
  EXPECT_EQ(browse_entry_read(browse_entry_at(uintptr_t(array), 2), path, sizeof path, &f), 8u);
  EXPECT_STREQ(path, "/m/a.wav");
  EXPECT_EQ(f.folder, 0);
  EXPECT_EQ(f.date, -7);
  EXPECT_EQ(browse_entry_read(browse_entry_at(uintptr_t(array), 0), path, sizeof path, &f), 7u);
  EXPECT_EQ(f.folder, 1);
  // A result of 64 or more tells the caller that the path did not fit its buffer.
  EXPECT_GT(browse_entry_read(browse_entry_at(uintptr_t(array), 1), path, sizeof path, &f), sizeof path - 1);
  EXPECT_EQ(browse_entry_read(8, path, sizeof path, &f), 0u);
  // The reads above used the same buffer, so a failed read must clear it rather than leave an
  // earlier path.
  EXPECT_STREQ(path, "");
}

}  // namespace
