// The browser's sort orders: 4,000 entries sorted by Type and by Date against the stock's name
// sort of the same entries, in one run (goal: each at most twice the name sort).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/best_time.h"
#include "bench/goal.h"
#include "files/browsesort.h"

int main() {
  std::mt19937 rng(7);
  const char* exts[] = {".wav", ".WAV", ".aif", ".mp3", ".flac", ""};
  std::vector<std::string> paths;
  std::vector<browsesort_entry> entries;
  for (int i = 0; i < 4000; i++)
    paths.push_back("/media/VAZSD/Samples/" + std::to_string(rng() % 100000) + exts[rng() % 6]);
  for (int i = 0; i < 4000; i++) entries.push_back({int(rng() % 20 == 0), paths[size_t(i)].c_str(), int64_t(rng() % 1000)});
  auto name_before = [](const browsesort_entry& a, const browsesort_entry& b) {
    if ((a.folder != 0) != (b.folder != 0)) return a.folder != 0;
    return strcmp(a.path, b.path) < 0;
  };
  volatile int sink = 0;
  auto timed = [&](int order) {
    return best_ns(7, [&](int) {
      std::vector<browsesort_entry> v = entries;
      std::sort(v.begin(), v.end(), [&](const browsesort_entry& a, const browsesort_entry& b) {
        if (order < 0) return name_before(a, b);
        int c = browsesort_order(order, a, b);
        return c ? c < 0 : name_before(a, b);
      });
      sink = sink + v[0].folder;
    });
  };
  double name = timed(-1), type = timed(2), date = timed(1);
  printf("sort 4,000 entries: name %.2f ms, type %.2f ms, date %.2f ms\n", name / 1e6, type / 1e6, date / 1e6);
  bool ok = bench_goal("browser sort by Type / name sort", type / name, "x", 2, false);
  ok = bench_goal("browser sort by Date / name sort", date / name, "x", 2, false) && ok;
  return ok ? 0 : 1;
}
