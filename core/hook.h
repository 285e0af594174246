// A call from a lower module up into one that may be absent. The lower module keeps the slot in
// its header; the upper module's installer fills it with its own function, so the types are
// checked where it is filled; an empty slot is a call not made.
#pragma once
#include <atomic>

template <typename F>
struct bkn_hook;

template <typename R, typename... A>
struct bkn_hook<R(A...)> {
  std::atomic<R (*)(A...)> fn{nullptr};

  void fill(R (*f)(A...)) { fn.store(f, std::memory_order_release); }
  R (*get() const)(A...) { return fn.load(std::memory_order_acquire); }
  // The function's answer, or `absent` while the slot is empty.
  template <typename D = R>
  R call_or(D absent, A... args) const {
    auto f = get();
    return f ? f(args...) : R(absent);
  }
  void call(A... args) const {
    if (auto f = get()) f(args...);
  }
};
