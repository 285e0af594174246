// The job-wide state every thread of the split reads: phase, flags, progress and status text.
#pragma once
#include <atomic>

#include "sample/split/split.h"

struct split_shared {
  std::atomic<int> phase{0};
  std::atomic<int> cancel{0};
  std::atomic<int> memory_low{0};
  std::atomic<int64_t> done{0}, total{0};
  int64_t started_ms = 0;
};
split_shared& split_state();
void split_set_text(const char* text);
// Whether a stock question is shown over the screen (the filters pass everything then).
void split_use_question(int (*question)());
