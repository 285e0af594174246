// The duck fix's records: per group the callers of the current cycle, touched only on the
// stock audio thread.
#include "mixer/duckfix.h"

#include <atomic>
#include <cstring>

#include "mixer/fxwords.h"

namespace {

constexpr int kGroups = 8, kCallers = 64;

// One group's cycle: the shared object it belongs to and the distinct instances that have called
// so far.
struct record {
  uintptr_t shared;
  uintptr_t callers[kCallers];
  int32_t count;
};
record records[kGroups];
std::atomic<const duckfix_layout*> g_layout{nullptr};


bool recorded(const record& r, uintptr_t instance) {
  for (int i = 0; i < r.count; i++)
    if (r.callers[i] == instance) return true;
  return false;
}

}  // namespace

void duckfix_use(const duckfix_layout* layout) { g_layout.store(layout, std::memory_order_release); }

void duckfix_reset_for_tests() { memset(static_cast<void*>(records), 0, sizeof records); }

void duckfix_call(uintptr_t instance) {
  const duckfix_layout* l = g_layout.load(std::memory_order_acquire);
  if (!l || !instance) return;
  uintptr_t shared = fxwords_get<uintptr_t>(instance, l->shared);
  int32_t group = fxwords_get<int32_t>(instance, l->group);
  if (!shared || group < 0 || group >= kGroups) return;
  record& r = records[group];
  auto* done = reinterpret_cast<uint8_t*>(shared + l->done + size_t(group));
  uint8_t active = fxwords_get<uint8_t>(shared, l->active + size_t(group));
  // The cycle goes on only for the same shared object with done clear and active set; otherwise
  // this caller starts a new one.
  if (r.shared == shared && !(*done & 1) && (active & 1)) {
    // With calls A, B, C, A the fourth finds A recorded, sets done and becomes the first caller of
    // the next cycle.
    if (r.count == kCallers || recorded(r, instance)) {
      *done = 1;
      r.count = 0;
    }
  } else {
    r.shared = shared;
    r.count = 0;
  }
  // There is room here: a full record was emptied just above.
  r.callers[r.count++] = instance;
}
