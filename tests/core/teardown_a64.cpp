// The shut-down lock: a stop waits for the cycle in progress, and nobody enters afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/teardown.h"
#include "log_capture.h"

TEST(Teardown, StopWaitsForTheCycleInProgress) {
  std::atomic<bool> in_cycle{false}, stop_returned{false}, stopped_during_cycle{false};
  std::thread poller([&] {
    ASSERT_EQ(teardown_enter(), 1);
    in_cycle = true;
    while (!teardown_stopping()) std::this_thread::yield();
    // the stop is under way and must wait for this cycle
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stopped_during_cycle = stop_returned.load();
    teardown_leave();
  });
  while (!in_cycle) std::this_thread::yield();
  teardown_stop("test");
  stop_returned = true;
  poller.join();
  EXPECT_FALSE(stopped_during_cycle);
}

TEST(Teardown, NobodyEntersAfterTheStopAndOnlyTheFirstStopLogs) {
  EXPECT_EQ(teardown_stopping(), 0);
  teardown_stop("shutdown request");
  EXPECT_EQ(teardown_stopping(), 1);
  EXPECT_EQ(teardown_enter(), 0);
  // a refused entry leaves the lock free: the next stop takes it for writing at once
  teardown_stop("stopDispatchLoop");
  std::string log = log_text();
  EXPECT_EQ(count_of(log, "-- mod threads stop tid="), 1) << log;
  EXPECT_NE(log.find("teardown: shutdown request -- mod threads stop tid="), std::string::npos) << log;
}
