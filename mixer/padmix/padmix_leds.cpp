// Pad Mix's pad lights while PAD FX picks strips: the pads of the bank, the drum tracks or the
// submixes, the focused one marked.
#include <atomic>
#include <cstdio>

#include "core/bklog.h"
#include "mixer/mselmix.h"
#include "mixer/padmix/padmix.h"
#include "mixer/padmix/padmix_screen.h"
#include "mixer/padmix/padmix_state.h"

namespace {

// Computes sixteen pad colours and hands them to the stock's override_lights for as long as the
// strip-picking condition holds. Once it ends, padmix_track_leds passes null to give the lights
// back, and leds_owned remembers whether that is still due. The stock table is published with a
// release store and read with an acquire load, so its contents are visible to the reading thread.
std::atomic<const padmix_leds_stock*> leds_table{nullptr};

bool condition() {
  padmix_shared& st = padmix_st();
  int level = st.level.load();
  if (!st.open.load() || level < PM_PAD || level > PM_SUBMIX) return false;
  return padmix_padfx_held() == 1;
}

// An absent stock call yields the given default, so a partly filled table still works.
int call_or(int (*f)(), int absent) { return f ? f() : absent; }

void colours_of(const padmix_leds_stock& s, int level, uint32_t* c) {
  padmix_shared& st = padmix_st();
  for (int i = 0; i < 16; i++) c[i] = 0;
  if (level == PM_PAD) {
    int bank = call_or(s.bank, 0), current = call_or(s.current_pad, -1);
    uintptr_t program = s.drum_program ? s.drum_program() : 0;
    for (int i = 0; i < 16; i++) {
      // Bank 2, light 3 is pad 35. The current pad is tested first, so it is marked even when it
      // is not in use.
      int pad = bank * 16 + i;
      if (pad == current) c[i] = 0xFF7600;
      else if (program && s.pad_in_use && s.pad_in_use(program, pad)) c[i] = 0x061E28;
    }
  } else if (level == PM_TRACK) {
    int count = call_or(s.track_count, 0);
    bool pending = st.new_track_pending.load() != 0;
    if (s.track_rgb) s.track_rgb(c, pending ? -1 : call_or(s.current_track, -1));
    // The pad after the last track stands for the pending one: with 3 tracks that is c[3]. With 16
    // tracks there is no pad left and none is marked.
    if (pending && count >= 0 && count < 16) c[count] = 0x00FF00;
    if (st.verbose.load())
      bkn_log("padmix: track LEDs %06x %06x %06x %06x %06x %06x %06x %06x (%d tracks)\n", c[0], c[1], c[2], c[3],
              c[4], c[5], c[6], c[7], count);
  } else {
    int count = call_or(s.submix_count, 0), focus = padmix_submix_focus();
    for (int i = 0; i < count && i < 16; i++) c[i] = i == focus ? 0xA000FF : 0x100019;
  }
  if (!mselmix_white) return;
  // Runs last, so it overrides the focus colour. Only pads are numbered across banks; tracks and
  // submixes start at 0.
  int first = level == PM_PAD ? call_or(s.bank, 0) * 16 : 0;
  for (int i = 0; i < 16; i++)
    if (mselmix_white(level, first + i)) c[i] = 0xFFFFFF;
}

}  // namespace

void padmix_leds_use(const padmix_leds_stock* stock) { leds_table.store(stock, std::memory_order_release); }

int padmix_leds_on() { return padmix_st().leds_owned.load(); }

void padmix_track_leds() {
  const padmix_leds_stock* s = leds_table.load(std::memory_order_acquire);
  padmix_shared& st = padmix_st();
  if (!s || !s->override_lights) return;
  if (condition()) {
    uint32_t colours[16];
    colours_of(*s, st.level.load(), colours);
    if (s->override_lights(colours)) st.leds_owned.store(1);
  } else if (st.leds_owned.load() && s->override_lights(nullptr)) {
    st.leds_owned.store(0);
  }
}
