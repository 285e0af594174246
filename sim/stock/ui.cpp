// The stock UI thread: runs queued closures in order, once each, and the screens' paint passes
// the display asks for between them.
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "sim/stock/mixer/perf_objects.h"
#include "sim/stock/sequences/event_dispatch.h"
#include "sim/stock/sequences/lanes.h"
#include "sim/stock/sequences/step_edit.h"
#include "sim/stock/sequences/timesig.h"
#include "sim/stock/stock.h"

namespace {
std::mutex mu;
std::condition_variable cv;
// A plain static on purpose: like the stock's, the queue is not there before the program's own
// start, so a library thread that posts too early (objects made first) crashes here.
std::deque<StockClosure> queue;
bool busy, stopping, ended;
void (*paint_fn)(void*);  // a paint pass asked for, until it ran
void* paint_arg;

void ui_loop() {
  std::unique_lock lock(mu);
  for (;;) {
    cv.wait(lock, [] { return stopping || !queue.empty() || paint_fn; });
    if (paint_fn) {
      lock.unlock();
      paint_fn(paint_arg);
      lock.lock();
      paint_fn = nullptr;
      cv.notify_all();
      continue;
    }
    if (queue.empty()) break;
    StockClosure c = queue.front();
    queue.pop_front();
    busy = true;
    lock.unlock();
    stepedit_follow();  // the Step Edit controller keeps up with the current track and sequence
    c.invoker(c.captured);
    c.manager(&c, &c, 3);
    perf_objects_read();
    lanes_follow();
    dispatch_follow();
    timesig_follow();
    lock.lock();
    busy = false;
    cv.notify_all();
  }
  ended = true;
  cv.notify_all();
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

void ui_main() { ui_loop(); }

// Ends the dispatch loop once the queue is empty.
STOCK void stock_stop_dispatch_loop() {
  std::lock_guard lock(mu);
  stopping = true;
  cv.notify_all();
}

void ui_join() {
  std::unique_lock lock(mu);
  cv.wait(lock, [] { return ended; });
}

void ui_wait_idle() {
  std::unique_lock lock(mu);
  cv.wait(lock, [] { return queue.empty() && !busy; });
}

void ui_post(void (*fn)(void*), void* arg) {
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
}

void ui_run(void (*fn)(void*), void* arg) {
  ui_post(fn, arg);
  ui_wait_idle();
}

int ui_paint(void (*fn)(void*), void* arg) {
  std::unique_lock lock(mu);
  if (ended) return 0;
  paint_fn = fn;
  paint_arg = arg;
  cv.notify_all();
  cv.wait(lock, [] { return !paint_fn || ended; });
  return !paint_fn;
}
