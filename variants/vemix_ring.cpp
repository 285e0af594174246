// Stock 1.3.0's Vintage Emulator ring test.
#include "variants/vemix_ring.h"

#include <atomic>

namespace {
std::atomic<uintptr_t> kept_base{0};
std::atomic<float (*)(uintptr_t, int)> getter{nullptr};
constexpr float kTopRange = 0.8333333f;  // compared in float: 0.8333 lies below it
}  // namespace

void vemix_ring_keep(uintptr_t base, float (*get)(uintptr_t effect, int index)) {
  getter.store(get, std::memory_order_release);
  kept_base.store(base, std::memory_order_release);
}

int vemix_ring(uintptr_t effect) {
  auto get = getter.load(std::memory_order_acquire);
  if (!effect || !kept_base.load(std::memory_order_acquire) || !get) return 0;
  return get(effect, 0) >= kTopRange ? 1 : 0;
}
