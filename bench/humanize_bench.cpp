// Humanize after an Undo moved every note of the series: the job has to find each note again
// under the series' settings before it shuffles. 2,048 notes (the most a series holds) against
// 256 in the same run, at the same density. Goal: the 2,048 case below 16 times the 256 case
// (a re-match that compared every note with every other would take 64 times).
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/goal.h"
#include "tests/sequencer/hum_world.h"

namespace {

namespace L = stock_layout;

constexpr int64_t kSpacing = 120;  // a note every 32nd
constexpr int kRounds = 7, kReps = 20;
constexpr double kGoal = 16;

double now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return 1e9 * double(ts.tv_sec) + double(ts.tv_nsec);
}

// The stock's edits find a record by its tick in the ordered tree, as the stock's own lookups do;
// the test world's linear scans would time the fake rather than the job.
test_event_tree::iterator find_record(test_event_tree& events, const void* record) {
  test_event key;
  memcpy(key.b, record, L::ev_size);
  auto [it, end] = events.equal_range(key);
  for (; it != end; ++it)
    if (!memcmp(it->b, record, L::ev_size)) return it;
  return events.end();
}

std::vector<test_event> pairs;  // one replacement list at a time: old, new, old, new ...

void use_tree_lookups(hum_world& w) {
  w.fns.replace_event = [](uintptr_t, uintptr_t list, const void* old_record, const void* new_record) -> stock_cmd_ref {
    auto& events = reinterpret_cast<test_list*>(list)->tree();
    auto it = find_record(events, old_record);
    if (it == events.end()) return {0, 2};
    events.erase(it);
    test_event r;
    memcpy(r.b, new_record, L::ev_size);
    events.insert(r);
    return {1, 2};
  };
  w.fns.event_push = [](void* list, const void* pair) {
    test_event old_r, new_r;
    memcpy(old_r.b, pair, L::ev_size);
    memcpy(new_r.b, static_cast<const unsigned char*>(pair) + L::ev_size, L::ev_size);
    pairs.push_back(old_r);
    pairs.push_back(new_r);
    uint64_t count = pairs.size() / 2;
    memcpy(static_cast<unsigned char*>(list) + L::evset_size, &count, 8);
  };
  w.fns.event_pairs_free = [](void*) { pairs.clear(); };
  w.fns.edit_events = [](uintptr_t, uintptr_t list, void*, void*, void*, const void*, const void*,
                         int) -> stock_cmd_ref {
    auto& events = reinterpret_cast<test_list*>(list)->tree();
    std::vector<test_event_tree::iterator> old_at;
    for (size_t i = 0; i < pairs.size(); i += 2) old_at.push_back(find_record(events, pairs[i].b));
    for (size_t i = 0; i < old_at.size(); i++)
      if (old_at[i] != events.end()) events.erase(old_at[i]);
    for (size_t i = 0; i < old_at.size(); i++)
      if (old_at[i] != events.end()) events.insert(pairs[2 * i + 1]);
    return {1, 2};
  };
  stepscr_use_fns(&w.fns);
}

void run(const step_job& job) {
  stepscr_job_post(job);
  world::run_posted();
}

struct result {
  double ns;
  int moved_by_undo;
};

// Best round's time of the third humanize of a series, run after an Undo of the second: every
// note is found again under the first one's settings.
result time_after_undo(int notes) {
  hum_world w;
  use_tree_lookups(w);
  w.controller.put<int64_t>(L::stepedit_seq_ticks, notes * kSpacing);
  for (int i = 0; i < notes; i++) w.add(test_note(i * kSpacing, 36 + i % 4, 100, 0.6f));
  const std::vector<test_event> base = w.events();
  std::vector<test_event> undone, before_undo;
  int series = 0;
  auto second_undone = [&] {
    w.set_events(base);
    series++;  // a new series: its bases are the notes as they are
    run(humanize_job(series, 1));
    undone = w.events();
    run(humanize_job(series, 2));
    before_undo = w.events();
    w.set_events(undone);
  };
  second_undone();
  int moved = 0;
  for (const test_event& e : before_undo)
    moved +=
        std::none_of(undone.begin(), undone.end(), [&](const test_event& u) { return !memcmp(u.b, e.b, L::ev_size); });

  double best = 1e30;
  for (int round = 0; round < kRounds; round++) {
    double total = 0;
    for (int rep = 0; rep < kReps; rep++) {
      second_undone();
      double t0 = now_ns();
      run(humanize_job(series, 3));
      total += now_ns() - t0;
    }
    best = std::min(best, total / kReps);
  }
  return {best, moved};
}

}  // namespace

int main() {
  result small = time_after_undo(256), large = time_after_undo(2048);
  printf("humanize after an Undo, 256 notes: %.0f us (%d moved by the Undo)\n", small.ns / 1000, small.moved_by_undo);
  printf("humanize after an Undo, 2048 notes: %.0f us (%d moved by the Undo)\n", large.ns / 1000, large.moved_by_undo);
  double ratio = large.ns / small.ns;
  printf("2048 against 256: %.1f times (goal below %.0f; quadratic would be 64): %s\n", ratio, kGoal,
         ratio < kGoal ? "met" : "NOT met");
  bench_goal("humanize 2048 notes against 256", ratio, "x", kGoal, true);
  return 0;
}
