// The sort orders: a table of pairs, and the whole comparison (the stock's name order behind a
// tie) checked as a strict weak ordering on random entries.
#include "files/browsesort.h"

#include <sys/mman.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/builds/layout.h"

namespace {

TEST(Browsesort, Pairs) {
  struct {
    int order;
    browsesort_entry a, b;
    int want;
  } cases[] = {
      {0, {1, "Zed", 0}, {0, "a.wav", 0}, -1},          // folders first, whatever the order
      {2, {0, "b.wav", 0}, {1, "A", 0}, 1},
      {2, {0, "z.aif", 0}, {0, "a.wav", 0}, -1},        // .aif before .wav
      {2, {0, "a.WAV", 0}, {0, "b.wav", 0}, 0},         // case ignored: the name decides
      {2, {0, "plain", 0}, {0, "a.aif", 0}, -1},        // no extension comes first
      {2, {0, ".hidden", 0}, {0, "a.aif", 0}, -1},      // the only "." first: no extension
      {2, {0, "/x.y/file", 0}, {0, "a.aif", 0}, -1},    // the last part's extension
      {1, {0, "old.wav", 100}, {0, "new.wav", 200}, 1}, // newer first
      {1, {1, "F1", 300}, {1, "F2", 200}, -1},          // folders among themselves by date
      {1, {0, "a.wav", 5}, {0, "b.wav", 5}, 0},         // same date: the name decides
      {0, {0, "a.wav", 1}, {0, "b.wav", 9}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(browsesort_order(c.order, c.a, c.b), c.want) << c.a.path << " " << c.b.path;
  EXPECT_STREQ(browsesort_order_name(1), "Sort: Date");
}

bool before(int order, const browsesort_entry& a, const browsesort_entry& b) {
  int c = browsesort_order(order, a, b);
  return c ? c < 0 : strcmp(a.path, b.path) < 0;
}

TEST(Browsesort, AStrictWeakOrderingOnRandomEntries) {
  std::mt19937 rng(7);
  const char* names[] = {"a.wav", "b.WAV", "c.aif", "d", ".e", "f.Aif", "g.mp3", "h.wav", "i.x.wav", "j."};
  std::vector<std::string> paths(names, names + 10);
  std::vector<browsesort_entry> all;
  for (int i = 0; i < 40; i++)
    all.push_back({int(rng() % 3 == 0), paths[rng() % paths.size()].c_str(), int64_t(rng() % 4)});
  for (int order = 0; order < 3; order++)
    for (const auto& a : all) {
      EXPECT_FALSE(before(order, a, a));
      for (const auto& b : all)
        for (const auto& c : all) {
          if (before(order, a, b) && before(order, b, c)) {
            EXPECT_TRUE(before(order, a, c)) << a.path << b.path << c.path;
          }
        }
    }
}

// Records laid out as the stock lists them, compared in place and through safe reads: both as the
// order of the entries; an address that does not read is a file of date 0 with no name.
TEST(Browsesort, ListedRecordsReadInPlaceOrSafely) {
  namespace L = stock_layout;
  struct record {
    alignas(8) unsigned char bytes[L::entry_date + 8] = {};
    std::string name;
    record(int folder, const char* n, int64_t date) : name(n) {
      bytes[L::entry_folder] = uint8_t(folder);
      memcpy(bytes + L::entry_date, &date, 8);
    }
    void lay_out() {  // once the record stays where it is
      const char* p = name.c_str();
      uint64_t size = name.size();
      memcpy(bytes + L::entry_name + L::string_data, &p, 8);
      memcpy(bytes + L::entry_name + L::string_size, &size, 8);
    }
  };
  std::vector<record> recs = {{0, "a.wav", 5}, {0, "b.AIF", 9}, {1, "Dir", 1}, {0, ".x", 5}, {0, "k.x.WAV", 2},
                              {0, "j.", 4},   {0, "1234567.x", 4}, {0, "abc.Waveform", 4}, {0, "a/b.c/d", 4},
                              {0, "ab.WAV", 1}, {0, "a.b", 1}};
  // 512 characters and more keep no true extension
  recs.emplace_back(0, (std::string(600, 'n') + ".aif").c_str(), 3);
  for (auto& r : recs) r.lay_out();
  void* gone = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(gone, MAP_FAILED);
  for (int order = 0; order < 3; order++)
    for (auto& x : recs)
      for (auto& y : recs) {
        std::string nx = x.name.size() < 512 ? x.name : "", ny = y.name.size() < 512 ? y.name : "";
        browsesort_entry ex{x.bytes[L::entry_folder], nx.c_str(), 0}, ey{y.bytes[L::entry_folder], ny.c_str(), 0};
        memcpy(&ex.date, x.bytes + L::entry_date, 8);
        memcpy(&ey.date, y.bytes + L::entry_date, 8);
        uintptr_t a = uintptr_t(x.bytes), b = uintptr_t(y.bytes);
        int want = browsesort_order(order, ex, ey);
        EXPECT_EQ(browsesort_compare_entries(order, a, b, browsesort_read_direct), want) << order << x.name << y.name;
        EXPECT_EQ(browsesort_compare_entries(order, a, b), want) << order << x.name << y.name;
        browsesort_entry none{0, "", 0};
        EXPECT_EQ(browsesort_compare_entries(order, a, uintptr_t(gone)), browsesort_order(order, ex, none)) << x.name;
      }
  munmap(gone, 4096);
}

}  // namespace
