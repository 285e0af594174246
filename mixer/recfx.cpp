// The Sample Record screen's Input FX shortcut.
#include "mixer/recfx.h"

#include <atomic>

namespace {

// Takes a SHIFT+B2 press on the front screen for the Input page and tells the label what to show,
// both from the SHIFT state kept here.
constexpr int kB2 = 13;

std::atomic<int> enabled{0}, shift_on{0}, press_taken{0};
recfx_env env;

bool front() { return env.front && env.front(); }

}  // namespace

void recfx_use(const recfx_env* e) {
  env = e ? *e : recfx_env{};
  shift_on.store(0), press_taken.store(0);
  enabled.store(e ? 1 : 0);
}

void recfx_shift(int on) { shift_on.store(on ? 1 : 0); }

int recfx_note(int button, int pressed) {
  if (button != kB2 || !enabled.load()) return 0;
  // Decided by press_taken alone, so the release is still claimed when SHIFT was let go first, and
  // only once.
  if (!pressed) return press_taken.exchange(0);
  if (!shift_on.load() || !front()) return 0;
  if (env.show_input) env.show_input();
  press_taken.store(1);
  return 1;
}

int recfx_label() {
  if (!enabled.load() || !shift_on.load() || !front()) return -1;
  uintptr_t chain = env.input_chain ? env.input_chain() : 0;
  if (!chain) return -1;
  return env.chain_on && env.chain_on(chain) ? 1 : 0;
}
