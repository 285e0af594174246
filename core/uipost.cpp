// The post service, and the stock UI thread as its closures find it.
#include "core/uipost.h"

#include <pthread.h>

#include <atomic>

#include "core/uithread.h"

namespace {
std::atomic<uintptr_t> stock_entry{0};
std::atomic<uintptr_t> ui_thread_id{0};

uintptr_t self_thread() { return uintptr_t(pthread_self()); }

void claim_job(void*) { ui_thread_claim(); }

// Until a closure ran, each post sends a claim ahead of it: the queue runs in order, so every
// closure finds its thread known, however many threads posted first.
void post_claimed(ui_closure* closure) {
  auto stock = reinterpret_cast<stock_post_fn>(stock_entry.load(std::memory_order_acquire));
  if (!stock) return;
  if (!ui_thread_id.load(std::memory_order_acquire)) ui_post(stock, claim_job);
  stock(closure);
}
}  // namespace

void uipost_use(uintptr_t stock_post) { stock_entry.store(stock_post, std::memory_order_release); }

stock_post_fn uipost_fn() { return stock_entry.load(std::memory_order_acquire) ? post_claimed : nullptr; }

uintptr_t uipost_addr() { return reinterpret_cast<uintptr_t>(uipost_fn()); }

void ui_thread_claim() { ui_thread_id.store(self_thread(), std::memory_order_release); }

int ui_thread_here() {
  uintptr_t ui = ui_thread_id.load(std::memory_order_acquire);
  return ui && ui == self_thread();
}

int ui_thread_elsewhere() {
  uintptr_t ui = ui_thread_id.load(std::memory_order_acquire);
  return ui && ui != self_thread();
}
