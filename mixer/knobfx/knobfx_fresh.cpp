// The fresh-effect holds: an effect placed dry (the quick pick's loads) is kept at the start of
// its fade until it is ready, so its first periods are not heard half-started. Written on the
// stock UI thread, consumed on the audio thread: no lock, no allocation, no log.
#include <atomic>

#include "core/builds/layout.h"
#include "mixer/knobfx/knobfx.h"

namespace {
namespace L = stock_layout;

struct hold {
  std::atomic<uintptr_t> effect{0};
  std::atomic<uint32_t> enable{0};
  // the audio thread's own
  uintptr_t seen = 0;
  long total = 0;
  bool started = false, sticky = false;
};
hold holds[2];  // A: the master's Knob FX slot; B: the input program's slot 0

template <typename T>
volatile T& field(uintptr_t effect, size_t at) {
  return *reinterpret_cast<volatile T*>(effect + at);
}
}  // namespace

void knobfx_hold_fill(int which, uintptr_t effect, uint32_t enable) {
  hold& h = holds[which & 1];
  h.enable.store(enable, std::memory_order_release);
  h.effect.store(effect, std::memory_order_release);
}

int knobfx_fresh(uintptr_t effect, long frames) {
  if (!effect) return 0;
  hold* h = nullptr;
  for (hold& c : holds)
    if (c.effect.load(std::memory_order_acquire) == effect) h = &c;
  const knobfx_stock* s = knobfx_stock_in_use();
  if (!h || !s) return 0;
  if (h->seen != effect) {
    h->seen = effect;
    h->total = 0;
    h->started = h->sticky = false;
    field<uint8_t>(effect, L::effect_started) = 0;
    if (s->effect_start) s->effect_start(effect);
    if (h->enable.load(std::memory_order_acquire) == 1) {
      if (s->effect_set_state) s->effect_set_state(effect, 1);
      h->started = true;
    }
  }
  if (h->started) {
    if (field<int32_t>(effect, L::effect_fade_state) == 1) field<float>(effect, L::effect_fade_position) = 0.0f;
    bool ready = field<int32_t>(effect, L::effect_ready) == 1;
    h->sticky |= !ready;
    h->total += frames > 0 ? frames : 0;
    if ((h->sticky && !ready && h->total < kKnobfxHoldSticky) || (!h->sticky && h->total < kKnobfxHoldFrames)) return 1;
  }
  uintptr_t expected = effect;
  if (h->effect.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) h->seen = 0;
  return 0;
}
