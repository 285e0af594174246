/*
 * Lets worker cycles run side by side under a shared lock until a stop is requested, then holds
 * the stopping thread until the last cycle has left.
 */
#include "core/teardown.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "core/bklog.h"

namespace {

constinit pthread_rwlock_t lock = PTHREAD_RWLOCK_INITIALIZER;
constinit std::atomic<int> stop_flag;

}  // namespace

int teardown_enter() {
  pthread_rwlock_rdlock(&lock);
  // Checked with the lock held, so a stop raised after this load must wait for this cycle.
  if (stop_flag.load(std::memory_order_acquire) == 0) return 1;
  pthread_rwlock_unlock(&lock);
  return 0;
}

void teardown_leave() { pthread_rwlock_unlock(&lock); }

int teardown_stopping() { return stop_flag.load(std::memory_order_acquire); }

void teardown_stop(const char* reason) {
  // Raised before the write lock is taken, so workers entering later turn back. Calling this
  // inside a cycle would deadlock on the caller's own read lock.
  int before = stop_flag.exchange(1, std::memory_order_acq_rel);
  pthread_rwlock_wrlock(&lock);  // every reader has left its cycle
  pthread_rwlock_unlock(&lock);
  if (before == 0) bkn_log("teardown: %s -- mod threads stop tid=%ld\n", reason, long(syscall(SYS_gettid)));
}
