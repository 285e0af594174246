// The sort orders: a table of pairs, and the whole comparison (the stock's name order behind a
// tie) checked as a strict weak ordering on random entries.
#include "files/browsesort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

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

}  // namespace
