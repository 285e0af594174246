// The stock's two mute options are turned on after every project load and after either of the
// stock's mute entry points.
#include <atomic>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/gate.h"
#include "core/peek.h"
#include "mixer/padmix/padmix.h"
#include "tracks/clearpad/clearpad.h"

namespace {

namespace L = stock_layout;

clearpad_mute_stock S;
std::atomic<int> captures_installed;

}  // namespace

void clearpad_mute_use(const clearpad_mute_stock& stock) { S = stock; }
void clearpad_mute_captured(int on) { captures_installed.store(on); }

void clearpad_mute_entry() {
  if (S.post) S.post(mute_flags_invoker, 0);
}

void mute_flags_invoker(void*) {
  if (padmix_bus_automode) padmix_bus_automode();
  uintptr_t sequencer = S.sequencer ? S.sequencer() : 0;
  uintptr_t options = sequencer ? peek_ptr(sequencer + L::seq_mute_options) : 0;
  if (!options || !S.set_bool) return;
  S.set_bool(options + L::muteopt_first, 1);
  S.set_bool(options + L::muteopt_second, 1);
  if (debug_on()) bkn_log("mute: flags on\n");
}

void bkn_mute_flags_loaded(uintptr_t) {
  if (captures_installed.load()) clearpad_mute_entry();
}
