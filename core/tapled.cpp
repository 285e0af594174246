#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/init.h"
#include "core/patch.h"

// The TAP TEMPO light: Blink puts the stock per-beat load back, Dimmed loads the constant 1.
int tapled(int blink) {
  uintptr_t base = late_base();
  if (!base) return -1;  // the settings thread tries again on its next cycle
  const stock_insn_site& s = this_build.insn[INSN_tapled];
  uint32_t from = blink ? s.patched : s.stock, to = blink ? s.stock : s.patched;
  if (patch_insn(base + s.site, from, to, "tapled") == 0) bkn_log("tapled: %s\n", blink ? "Blink" : "Dimmed");
  return 0;
}
