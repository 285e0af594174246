// The stock UI thread: runs queued closures in order, once each.
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "stock.h"

namespace {
std::mutex mu;
std::condition_variable cv;
std::deque<StockClosure> queue;
bool busy, stopping;
std::thread thread;

void ui_loop() {
  std::unique_lock lock(mu);
  for (;;) {
    cv.wait(lock, [] { return stopping || !queue.empty(); });
    if (queue.empty()) return;
    StockClosure c = queue.front();
    queue.pop_front();
    busy = true;
    lock.unlock();
    c.invoker(c.captured);
    c.manager(&c, &c, 3);
    lock.lock();
    busy = false;
    cv.notify_all();
  }
}
}  // namespace

STOCK void stock_post_to_ui(const StockClosure* closure) {
  StockClosure copy{};
  copy.manager = closure->manager;
  copy.invoker = closure->invoker;
  closure->manager(copy.captured, closure->captured, 2);
  std::lock_guard lock(mu);
  queue.push_back(copy);
  cv.notify_all();
}

void ui_start() { thread = std::thread(ui_loop); }

// Ends the dispatch loop once the queue is empty.
STOCK void stock_stop_dispatch_loop() {
  std::lock_guard lock(mu);
  stopping = true;
  cv.notify_all();
}

void ui_join() { thread.join(); }

void ui_wait_idle() {
  std::unique_lock lock(mu);
  cv.wait(lock, [] { return queue.empty() && !busy; });
}

void ui_run(void (*fn)(void*), void* arg) {
  StockClosure c{};
  memcpy(c.captured, &fn, sizeof fn);
  memcpy(c.captured + 8, &arg, sizeof arg);
  c.manager = [](void* dst, const void* src, int op) {
    if (op == 2) memcpy(dst, src, 16);
    return 0;
  };
  c.invoker = [](void* captured) {
    void (*call)(void*);
    void* with;
    memcpy(&call, captured, sizeof call);
    memcpy(&with, static_cast<char*>(captured) + 8, sizeof with);
    call(with);
  };
  stock_post_to_ui(&c);
  ui_wait_idle();
}
