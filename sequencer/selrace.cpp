/*
 * Holds a fresh sequence pick against reassertions until its job is done, and marks a job stale
 * once a newer index has been passed on.
 */
#include "sequencer/selrace.h"

int selrace_select(selrace_state& s, uintptr_t object, int index, bool reassert) {
  if (s.object.exchange(object) != object) s.pending.store(-1);
  int pending = s.pending.load();
  if (reassert) {
    if (pending >= 0 && pending != index) {
      index = pending;
      s.reasserts.fetch_add(1);
    }
  } else {
    s.pending.store(index);
  }
  s.newest.store(index);
  return index;
}

selrace_job_verdict selrace_job_check(selrace_state& s, uintptr_t object, uint32_t generation, uint32_t current,
                                      int index) {
  if (object != s.object.load() || generation != current) return {false, false};
  bool newest = index == s.newest.load();
  return {!newest, newest};
}

void selrace_job_done(selrace_state& s, int index) {
  // Clears only its own pick: if 5 was picked while job 3 ran, 5 stays pending.
  int expected = index;
  s.pending.compare_exchange_strong(expected, -1);
}
