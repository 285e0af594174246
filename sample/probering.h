// The probes' lock-free ring: writers on any thread claim the free slot at the write counter by a
// compare-and-swap and publish it with a release store of its state; a full slot counts a lost
// event. One reader takes the slots in order. A ring is any struct with `slots` (each with
// `state`, `kind`, `tid` and `data`), `write`, `read` and `lost`.
#pragma once
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

template <class Ring>
int probering_put(Ring* ring, uint32_t kind, int64_t tid, const void* data, size_t size) {
  constexpr uint32_t n = sizeof ring->slots / sizeof ring->slots[0];
  uint32_t w = __atomic_load_n(&ring->write, __ATOMIC_ACQUIRE);
  decltype(&ring->slots[0]) slot;
  do {
    slot = &ring->slots[w % n];
    if (__atomic_load_n(&slot->state, __ATOMIC_ACQUIRE) != 0) {
      __atomic_fetch_add(&ring->lost, 1, __ATOMIC_RELAXED);
      return 0;
    }
  } while (!__atomic_compare_exchange_n(&ring->write, &w, w + 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE));
  slot->kind = kind;
  slot->tid = tid;
  memset(slot->data, 0, sizeof slot->data);
  memcpy(slot->data, data, size < sizeof slot->data ? size : sizeof slot->data);
  __atomic_store_n(&slot->state, 1, __ATOMIC_RELEASE);
  return 1;
}

template <class Ring, class Slot>
int probering_take(Ring* ring, Slot* out) {
  constexpr uint32_t n = sizeof ring->slots / sizeof ring->slots[0];
  auto* slot = &ring->slots[ring->read % n];
  if (__atomic_load_n(&slot->state, __ATOMIC_ACQUIRE) != 1) return 0;
  out->kind = slot->kind;
  out->tid = slot->tid;
  memcpy(out->data, slot->data, sizeof out->data);
  __atomic_store_n(&slot->state, 0, __ATOMIC_RELEASE);
  ring->read++;
  return 1;
}

// The writer's thread id, cached per thread.
inline int64_t probering_tid() {
  static thread_local int64_t tid;
  if (!tid) tid = int64_t(syscall(SYS_gettid));
  return tid;
}
