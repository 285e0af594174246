// The browser's sort orders on the path that ships: 4,000 entries laid out as the stock lists
// them, sorted by Type and by Date through the comparator's direct reads of the records, with
// the stock's name order behind a tie, against the stock's name sort of the same entries reading
// them directly, in one run (goal: each at most twice the name sort).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/best_time.h"
#include "bench/goal.h"
#include "core/builds/layout.h"
#include "files/browsesort.h"

namespace L = stock_layout;

namespace {

// A listed entry as the stock keeps it: path and name records, the folder byte and the date.
struct listed {
  alignas(8) unsigned char bytes[L::entry_date + 8] = {};
  std::string path, name;
  void lay_out() {
    const char *p = path.c_str(), *n = name.c_str();
    uint64_t pn = path.size(), nn = name.size();
    memcpy(bytes + L::entry_path + L::string_data, &p, 8);
    memcpy(bytes + L::entry_path + L::string_size, &pn, 8);
    memcpy(bytes + L::entry_name + L::string_data, &n, 8);
    memcpy(bytes + L::entry_name + L::string_size, &nn, 8);
  }
};

// The stock's own comparison: folders first, then names in byte order, read in place.
bool stock_before(uintptr_t a, uintptr_t b) {
  auto* x = reinterpret_cast<const unsigned char*>(a);
  auto* y = reinterpret_cast<const unsigned char*>(b);
  if ((x[L::entry_folder] != 0) != (y[L::entry_folder] != 0)) return x[L::entry_folder] != 0;
  const char *nx, *ny;
  memcpy(&nx, x + L::entry_name + L::string_data, 8);
  memcpy(&ny, y + L::entry_name + L::string_data, 8);
  return strcmp(nx, ny) < 0;
}

}  // namespace

int main() {
  std::mt19937 rng(7);
  const char* exts[] = {".wav", ".WAV", ".aif", ".mp3", ".flac", ""};
  std::vector<listed> entries(4000);
  std::vector<uintptr_t> refs;
  for (auto& e : entries) {
    e.name = std::to_string(rng() % 100000) + exts[rng() % 6];
    e.path = "/media/VAZSD/Samples/" + e.name;
    e.bytes[L::entry_folder] = rng() % 20 == 0;
    int64_t date = int64_t(rng() % 1000);
    memcpy(e.bytes + L::entry_date, &date, 8);
    e.lay_out();
    refs.push_back(uintptr_t(e.bytes));
  }
  volatile uintptr_t sink = 0;
  auto timed = [&](int order) {
    return best_ns(7, [&](int) {
      std::vector<uintptr_t> v = refs;
      std::sort(v.begin(), v.end(), [&](uintptr_t a, uintptr_t b) {
        if (order < 0) return stock_before(a, b);
        int c = browsesort_compare_entries(order, a, b, browsesort_read_direct);
        return c ? c < 0 : stock_before(a, b);
      });
      sink = sink + v[0];
    });
  };
  double name = timed(-1), type = timed(2), date = timed(1);
  printf("sort 4,000 entries: name %.2f ms, type %.2f ms, date %.2f ms\n", name / 1e6, type / 1e6, date / 1e6);
  bool ok = bench_goal("browser sort by Type / name sort", type / name, "x", 2, false);
  ok = bench_goal("browser sort by Date / name sort", date / name, "x", 2, false) && ok;
  return ok ? 0 : 1;
}
