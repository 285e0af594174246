// Rounds of a race: `threads` threads start one call each at the same moment, then the test
// checks what they left. Returns the number of rounds whose check failed.
#pragma once
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

inline int race_rounds(int threads, int rounds, const std::function<void()>& reset,
                       const std::function<void(int thread)>& call, const std::function<bool()>& check) {
  std::atomic<int> go{0}, done{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; t++)
    pool.emplace_back([&, t] {
      for (int r = 1; r <= rounds; r++) {
        while (go.load() < r) std::this_thread::yield();
        call(t);
        done.fetch_add(1);
      }
    });
  int failed = 0;
  for (int r = 1; r <= rounds; r++) {
    reset();
    go.store(r);
    while (done.load() < threads * r) std::this_thread::yield();
    failed += !check();
  }
  for (auto& t : pool) t.join();
  return failed;
}
