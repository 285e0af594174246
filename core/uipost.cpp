// The post service, and the stock UI thread as its closures find it.
#include "core/uipost.h"

#include <pthread.h>
#include <string.h>

#include <atomic>
#include <mutex>

#include "core/bklog.h"
#include "core/uithread.h"

namespace {
std::atomic<uintptr_t> stock_entry{0};
std::atomic<uintptr_t> ui_thread_id{0};

// Held until the stock's UI is up. Past kHeldAny, a closure is kept only when the same job (its
// invoker and captures) is not held yet: a module keeping one job in flight under a flag is then
// never left with the flag set for a job that was lost, since the held copy clears it.
constexpr int kHeldAny = 256, kHeldMax = 1024;
std::mutex held_lock;
std::atomic<bool> open{false};
ui_closure held[kHeldMax];
int held_count = 0;
int held_lost = 0;

uintptr_t self_thread() { return uintptr_t(pthread_self()); }

void claim_job(void*) { ui_thread_claim(); }

// The same invoker and captures: modules that post through one trampoline differ only there.
bool job_held(const ui_closure* closure) {
  for (int i = 0; i < held_count; i++)
    if (held[i].invoker == closure->invoker && !memcmp(held[i].captured, closure->captured, sizeof closure->captured))
      return true;
  return false;
}

void hold(const ui_closure* closure) {
  if (held_count < kHeldAny || (held_count < kHeldMax && !job_held(closure)))
    held[held_count++] = *closure;
  else
    held_lost++;
}

// Until a closure ran, each post sends a claim ahead of it: the queue runs in order, so every
// closure finds its thread known, however many threads posted first.
void post_claimed(ui_closure* closure) {
  auto stock = reinterpret_cast<stock_post_fn>(stock_entry.load(std::memory_order_acquire));
  if (!stock) return;
  if (!open.load(std::memory_order_acquire)) {
    std::lock_guard g(held_lock);
    if (!open.load(std::memory_order_relaxed)) return hold(closure);
  }
  if (!ui_thread_id.load(std::memory_order_acquire)) ui_post(stock, claim_job);
  stock(closure);
}
}  // namespace

void uipost_use(uintptr_t stock_post) { stock_entry.store(stock_post, std::memory_order_release); }

stock_post_fn uipost_fn() { return stock_entry.load(std::memory_order_acquire) ? post_claimed : nullptr; }

void uipost_open() {
  if (open.load(std::memory_order_acquire)) return;
  auto stock = reinterpret_cast<stock_post_fn>(stock_entry.load(std::memory_order_acquire));
  std::lock_guard g(held_lock);
  if (open.load(std::memory_order_relaxed)) return;
  // in order, and open only once they are in, so that no later post overtakes them
  if (stock && held_count && !ui_thread_id.load(std::memory_order_acquire)) ui_post(stock, claim_job);
  for (int i = 0; stock && i < held_count; i++) stock(&held[i]);
  if (held_lost) bkn_log("uipost: %d closure(s) posted before the stock's UI was up were lost\n", held_lost);
  held_count = 0;
  open.store(true, std::memory_order_release);
}

void uipost_painted() {
  ui_thread_claim();
  uipost_open();
}

uintptr_t uipost_addr() { return reinterpret_cast<uintptr_t>(uipost_fn()); }

void ui_thread_claim() { ui_thread_id.store(self_thread(), std::memory_order_release); }

int ui_thread_here() {
  uintptr_t ui = ui_thread_id.load(std::memory_order_acquire);
  return ui && ui == self_thread();
}

int ui_thread_elsewhere() {
  uintptr_t ui = ui_thread_id.load(std::memory_order_acquire);
  return ui ? ui != self_thread() : ui_thread_never;
}
