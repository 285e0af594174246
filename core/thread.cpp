#include "core/thread.h"

#include <pthread.h>

#include <new>

#include "core/uithread.h"

namespace {
struct start_record {
  void* (*fn)(void*);
  void* arg;
};

// A library thread is never the stock UI thread: stock calls refused off it are refused here
// even before the UI thread is known.
void* marked_start(void* p) {
  start_record r = *static_cast<start_record*>(p);
  delete static_cast<start_record*>(p);
  ui_thread_never_here();
  return r.fn(r.arg);
}
}  // namespace

int thread_start_detached(void* (*fn)(void*), void* arg, size_t stack_bytes) {
  pthread_attr_t attr;
  bool have_attr = pthread_attr_init(&attr) == 0;
  if (have_attr && (pthread_attr_setstacksize(&attr, stack_bytes) != 0 ||
                    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) != 0)) {
    pthread_attr_destroy(&attr);
    have_attr = false;
  }
  auto* record = new (std::nothrow) start_record{fn, arg};
  pthread_t thread;
  int err = record ? pthread_create(&thread, have_attr ? &attr : nullptr, marked_start, record)
                   : pthread_create(&thread, have_attr ? &attr : nullptr, fn, arg);
  if (err && record) delete record;
  if (have_attr)
    pthread_attr_destroy(&attr);
  else if (err == 0)
    pthread_detach(thread);
  return err;
}
