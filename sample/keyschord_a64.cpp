// Chord voices' installer: the six hooks in order, each after the one before held, and the
// verbose counter thread.
#include <unistd.h>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/patch.h"
#include "core/thread.h"
#include "sample/keyschord.h"

namespace {

keyschord_stock stock;

void rel_hook(uintptr_t owner, uint64_t a, uint64_t b, uint64_t value, int note) {
  keyschord_rel(owner, a, b, value, note);
}
void voice_hook(uintptr_t voice, int how, int zero, float time) { keyschord_voice(voice, how, zero, time); }
void off_hook(uintptr_t owner, uint64_t a, uint64_t b, int note, uint64_t value) {
  // The return address has to be taken here: one call deeper it would point into this hook and
  // match no entry in callers.
  keyschord_off(uintptr_t(__builtin_return_address(0)), owner, a, b, note, value);
}
void held_hook(uintptr_t owner, int note) { keyschord_held(owner, note); }
int mods_hook(uintptr_t levels, int pad, uintptr_t event) { return keyschord_mods(levels, pad, event); }
int l16_hook(uintptr_t owner, int pad, int zero, int velocity) { return keyschord_16l(owner, pad, zero, velocity); }

// A call instruction is 4 bytes long on this platform, so a call at offset 0x1000 returns to
// 0x1004. A site this build lacks gives 0, which keyschord_off skips.
uintptr_t return_site(stock_call c) { return stock_has_call(c) ? this_build.call[c].site + 4 : 0; }

int redirect(uintptr_t base, stock_call c, stock_sym callee, const void* handler, const char* name) {
  if (!stock_has_call(c) || !stock_has(callee)) return -1;
  return install_call_redirect(base + this_build.call[c].site, stock_addr(base, callee), handler, name);
}

void* counter_thread(void*) {
  keyschord_counts last{};
  for (;;) {
    usleep(500 * 1000);
    keyschord_counts c = keyschord_counters();
    // Compares with the values last logged, so nothing is printed while the counters stand still.
    if (c.filtered == last.filtered && c.live == last.live && c.kept == last.kept && c.l16_offs == last.l16_offs)
      continue;
    last = c;
    bkn_log("kchord: filtered releases=%u live=%u voices kept=%u (16L note-offs %d)\n", c.filtered, c.live, c.kept,
            c.l16_offs);
  }
  return nullptr;
}

void install(uintptr_t base) {
  stock.base = base;
  stock.callers[0] = return_site(CALL_kchord_src1);
  stock.callers[1] = return_site(CALL_kchord_src2);
  stock.callers[2] = return_site(CALL_kchord_src3);
  stock.drum_vtable = stock_vtable(base, VT_DrumProgram);
  stock.class_check = this_build.traits.kchord_class_check;
  stock_bind(stock.voice_release, base, SYM_stock_voice_release);
  stock_bind(stock.held, base, SYM_stock_note_held_clear);
  // Hands over the struct with both flags off, so a hook that runs while the others are still
  // going in finds stock set and does not filter.
  keyschord_start(&stock, 0, 0);
  // Without these two the voice and held hooks would have nothing to pass their calls to, so no
  // hook goes in.
  if (!stock.voice_release || !stock.held) return;
  if (!stock_has(SYM_stock_note_release) ||
      !(stock.note_release = stock_wrap(base, SYM_stock_note_release, rel_hook, "kchord-rel")))
    return;
  if (redirect(base, CALL_kchord_voice, SYM_stock_voice_release, reinterpret_cast<const void*>(voice_hook),
               "kchord-voice") != 0)
    return;
  if (!stock_has(SYM_stock_note_off) ||
      !(stock.note_off = stock_wrap(base, SYM_stock_note_off, off_hook, "kchord-off")))
    return;
  // From here the release, voice and note-off hooks can filter by a recorded tone, even if a later
  // hook fails to go in. Filtering by the pad lists waits until all six are in.
  keyschord_start(&stock, 1, 0);
  if (redirect(base, CALL_kchord_held, SYM_stock_note_held_clear, reinterpret_cast<const void*>(held_hook),
               "kchord-held") != 0)
    return;
  if (!stock_has(SYM_stock_l16_map_pad) ||
      !(stock.map_pad = stock_wrap(base, SYM_stock_l16_map_pad, mods_hook, "kchord-mods")))
    return;
  if (!stock_has(SYM_stock_l16_play_pad) ||
      !(stock.play_pad = stock_wrap(base, SYM_stock_l16_play_pad, l16_hook, "kchord-16l")))
    return;
  keyschord_start(&stock, 1, 1);
}

}  // namespace

void keyschord_init(uintptr_t base, int verbose) {
  static bool done;
  if (done) return;
  // Set before the install, so one that stops half way is not tried again over the hooks already
  // placed.
  done = true;
  install(base);
  if (verbose) thread_start_detached(counter_thread, nullptr, 256 * 1024);
}
