// The post service over a fake stock queue run by a thread of its own, as the stock UI thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "core/thread.h"
#include "core/uipost.h"
#include "core/uithread.h"
#include "log_capture.h"

namespace {

std::vector<ui_closure> queue;  // filled and run one thread at a time here
void stock_post(ui_closure* c) { queue.push_back(*c); }

void run_queue_on_a_thread() {
  std::thread([] {
    std::vector<ui_closure> run;
    run.swap(queue);
    for (ui_closure& c : run) c.invoker(c.captured);
  }).join();
}

int here_seen = -1, elsewhere_seen = -1;
void job(void*) {
  here_seen = ui_thread_here();
  elsewhere_seen = ui_thread_elsewhere();
}

}  // namespace

// Closures posted before the stock's first paint wait for it, in order; the first closures find
// their thread known (a handler asking ui_thread_here() there must not post its work a second
// time); once it is, posts add nothing.
TEST(Uipost, FirstClosureFindsTheUiThreadKnown) {
  EXPECT_EQ(uipost_fn(), nullptr) << "no stock queue, no post function";
  uipost_use(reinterpret_cast<uintptr_t>(stock_post));
  ASSERT_NE(uipost_fn(), nullptr);
  EXPECT_EQ(uipost_addr(), reinterpret_cast<uintptr_t>(uipost_fn()));
  EXPECT_EQ(ui_thread_elsewhere(), 0) << "unknown is not elsewhere";
  std::thread([] { ui_post(uipost_fn(), job); }).join();  // a handler thread posts first
  ui_post(uipost_fn(), job);
  EXPECT_TRUE(queue.empty()) << "the stock's queue may not exist before its first paint";
  uipost_open();
  EXPECT_EQ(queue.size(), 3u) << "the claim, then both closures in order";
  run_queue_on_a_thread();
  EXPECT_EQ(here_seen, 1);
  EXPECT_EQ(elsewhere_seen, 0);
  EXPECT_EQ(ui_thread_here(), 0) << "the test's thread is not the UI thread";
  EXPECT_EQ(ui_thread_elsewhere(), 1);
  ui_post(uipost_fn(), job);
  EXPECT_EQ(queue.size(), 1u) << "nothing ahead of a closure once the thread is known";
}

namespace {
int in_flight = 0, other_in_flight = 0;  // modules' flags: set as each posts its one job, cleared by it
// one trampoline for both: the flag to clear is what the closure captures
void clear_flag(void* captured) {
  int* flag;
  memcpy(&flag, captured, sizeof flag);
  *flag = 0;
}
void poll_job(void*) {}
}  // namespace

// A poller that posts every cycle fills the closures held before the first paint; a module that
// posts one job under an in-flight flag past that must still get its job run, or it never posts
// again, also when the jobs differ only in what they capture (one trampoline). The poller's
// surplus is what is lost.
TEST(Uipost, AFlaggedJobPostedPastTheHeldLimitIsKept) {
  uipost_use(reinterpret_cast<uintptr_t>(stock_post));
  for (int i = 0; i < 300; i++) ui_post(uipost_fn(), poll_job);
  in_flight = other_in_flight = 1;
  ui_post(uipost_fn(), clear_flag, uint64_t(uintptr_t(&in_flight)));
  ui_post(uipost_fn(), clear_flag, uint64_t(uintptr_t(&other_in_flight)));
  uipost_open();
  EXPECT_EQ(queue.size(), 1u + 256u + 2u) << "the claim, the poller's first 256, the flagged jobs";
  EXPECT_EQ(count_of(log_text(), "uipost: 44 closure(s) posted before the stock's UI was up were lost"), 1)
      << log_text();
  run_queue_on_a_thread();
  EXPECT_EQ(in_flight, 0);
  EXPECT_EQ(other_in_flight, 0);
}

// Before the UI thread is known, the library's own threads are known not to be it, while a stock
// thread is not refused on a guess; the stock's first paint makes its thread known and hands the
// held closures over with no claim ahead of them.
TEST(Uipost, LibraryThreadsAreElsewhereBeforeTheUiThreadIsKnown) {
  uipost_use(reinterpret_cast<uintptr_t>(stock_post));
  static std::atomic<int> library_seen{-1};
  auto library_thread = [](void*) -> void* {
    library_seen.store(ui_thread_elsewhere());
    return nullptr;
  };
  ASSERT_EQ(thread_start_detached(library_thread, nullptr, 256 * 1024), 0);
  while (library_seen.load() < 0) std::this_thread::yield();
  EXPECT_EQ(library_seen.load(), 1);
  std::thread([] { elsewhere_seen = ui_thread_elsewhere(); }).join();
  EXPECT_EQ(elsewhere_seen, 0) << "a stock thread, unknown yet";
  ui_post(uipost_fn(), job);
  std::thread(uipost_painted).join();  // the stock's UI thread paints
  EXPECT_EQ(queue.size(), 1u) << "the painting thread is known: no claim ahead";
  EXPECT_EQ(ui_thread_elsewhere(), 1);
}
