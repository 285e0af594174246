#include "core/thread.h"

#include <pthread.h>

int thread_start_detached(void* (*fn)(void*), void* arg, size_t stack_bytes) {
  pthread_attr_t attr;
  bool have_attr = pthread_attr_init(&attr) == 0;
  if (have_attr && (pthread_attr_setstacksize(&attr, stack_bytes) != 0 ||
                    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) != 0)) {
    pthread_attr_destroy(&attr);
    have_attr = false;
  }
  pthread_t thread;
  int err = pthread_create(&thread, have_attr ? &attr : nullptr, fn, arg);
  if (have_attr)
    pthread_attr_destroy(&attr);
  else if (err == 0)
    pthread_detach(thread);
  return err;
}
