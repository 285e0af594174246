#include "core/uipost.h"

#include <atomic>

namespace {
std::atomic<uintptr_t> stock_entry{0};
}  // namespace

void uipost_use(uintptr_t stock_post) { stock_entry.store(stock_post, std::memory_order_release); }

stock_post_fn uipost_fn() { return reinterpret_cast<stock_post_fn>(uipost_addr()); }

uintptr_t uipost_addr() { return stock_entry.load(std::memory_order_acquire); }
