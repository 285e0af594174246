// The stock sequence selection's race: a late selection job, or the stock re-asserting an old
// selection, overrode the newest pick. The selection function and its job are wrapped.
#pragma once
#include <atomic>

#include "core/common.h"

struct selrace_state {
  std::atomic<uintptr_t> object{0};  // the selection object of the last call
  std::atomic<int> pending{-1};      // the pick not applied yet
  std::atomic<int> newest{-1};       // the index last passed on to the stock
  std::atomic<unsigned> reasserts{0};
};

// A selection call: the index to pass on. `reassert` is set for the stock's re-assertion site.
int selrace_select(selrace_state& s, uintptr_t object, int index, bool reassert);
// Before the stock job: 1 when the job is stale (the caller flips its generation's bit 0), and
// whether it is the newest.
struct selrace_job_verdict {
  bool stale, newest;
};
selrace_job_verdict selrace_job_check(selrace_state& s, uintptr_t object, uint32_t generation, uint32_t current,
                                      int index);
// After the newest job ran: its pick is no longer pending.
void selrace_job_done(selrace_state& s, int index);

void selrace_init(uintptr_t base);
