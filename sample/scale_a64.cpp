// Scale mode in the stock: the 16 Levels mapping gives each pad its scale tune, and the 16 Levels
// button enters and leaves Scale mode while the type is Tune.
#include <atomic>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/settings.h"
#include "sample/eq.h"
#include "sample/keys.h"
#include "sample/scale.h"

namespace L = stock_layout;

namespace {

std::atomic<int> scale_on{0}, key{0}, type{0}, octave{2}, chord{0};
std::atomic<uintptr_t> levels{0}, levels_seen{0};
void (*set_note_tune)(uintptr_t variation, int kind, int reserved, int semitones);

scale_params params(uintptr_t l16) {
  int root = -1;
  if (l16 && keys_pad_root) {
    int source = int32_t(peek_u32(l16 + L::l16_source, uint32_t(-1)));
    if (source >= 0 && source <= 127) root = keys_pad_root(source);
  }
  return {key.load(), type.load(), octave.load(), chord.load(), root};
}

// The type word the note path reads in the object itself.
int direct_type(uintptr_t l16) { return *reinterpret_cast<const int32_t*>(l16 + L::l16_type_copy); }

uint64_t map_capture(uintptr_t l16, int pad, uintptr_t event) {
  levels.store(l16);
  if (!scale_on.load() || !l16 || direct_type(l16) != 1 || !event || !set_note_tune) return 0;
  *reinterpret_cast<uint8_t*>(event + L::ev_varkind) = uint8_t(L::var_tune);
  set_note_tune(event + L::ev_varmask, L::var_tune, 0, scale_clamp_tune(scale_tune(params(l16), pad % 16)));
  return 1;
}

uint64_t cycle_capture(uintptr_t owner) {
  bool in_owner = this_build.traits.l16_in_owner;
  uintptr_t l16 = !owner ? 0 : in_owner ? owner + L::l16owner_levels : peek_ptr(owner + L::l16owner_levels);
  if (l16) levels.store(l16), levels_seen.store(l16);
  int t = l16 ? int32_t(peek_u32(l16 + L::l16_type, uint32_t(-1))) : -1;
  if (t == 1 && !scale_on.load()) {
    scale_on.store(1);
    settings_set_scale(0, 1);
    bkn_log("scale: %s\n", "on");
    context_popup("16 Level", "Scale");
    if (!in_owner) __atomic_fetch_sub(reinterpret_cast<int32_t*>(owner + L::l16owner_counter), 1, __ATOMIC_ACQ_REL);
    return 1;
  }
  if (scale_on.load()) {
    scale_on.store(0);
    settings_set_scale(0, 0);
    bkn_log("scale: %s\n", "off");
  }
  return 0;
}

}  // namespace

int scale_l16_on() {
  uintptr_t l16 = levels.load();
  uint8_t on = 0;
  return l16 && peek_bytes(&on, l16 + L::l16_on, 1) == 0 && on ? 1 : 0;
}

uintptr_t scale_l16_obj() { return levels_seen.load(); }

void scale_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  scale_on.store(settings_scale(0));
  key.store(settings_scale(1));
  type.store(settings_scale(2));
  octave.store(settings_scale(3));
  chord.store(settings_scale(4));
  stock_bind(set_note_tune, base, SYM_stock_set_note_tune);
  if (install_capture(stock_addr(base, SYM_stock_l16_map_pad), reinterpret_cast<const void*>(map_capture), "scale_map") != 0) {
    bkn_log("scale: map hook failed -- Scale mode off\n");
    return;
  }
  dispatch_neighbours().scale_l16_on = scale_l16_on;
  install_capture(stock_addr(base, SYM_stock_l16_cycle), reinterpret_cast<const void*>(cycle_capture), "scale_cycle");
}
