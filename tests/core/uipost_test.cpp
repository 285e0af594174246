// The post service over a fake stock queue run by a thread of its own, as the stock UI thread.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "core/uipost.h"
#include "core/uithread.h"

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
