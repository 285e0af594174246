// The track limit. The three limit words go through a routine of their own (one log line per
// word, whatever happens); the five Half/Double Seq words through the engine's patch_insn.
#include "tracks/tracklimit.h"

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/patch.h"

int tracklimit_patch_word(uintptr_t site, uint32_t stock, uint32_t replacement, const char* name) {
  uint32_t found = *reinterpret_cast<const volatile uint32_t*>(site);
  if (found == replacement) {
    bkn_log("tracklimit: %s already patched\n", name);
    return 0;
  }
  if (found != stock) {
    bkn_log("tracklimit: %s word 0x%08x != stock 0x%08x, not patched\n", name, found, stock);
    return -1;
  }
  if (patch_store_word(site, replacement) != 0) {
    bkn_log("tracklimit: %s mprotect failed\n", name);
    return -1;
  }
  bkn_log("tracklimit: %s patched 0x%08x -> 0x%08x\n", name, stock, replacement);
  return 0;
}

void tracklimit_init(uintptr_t base) {
  // Stock 1.3.0 compares constants where the current stock loads its limits, and has no
  // separate can-add limit: the same sites go by the names of what they are there.
  const bool compared = this_build.traits.limit_compared;
  const struct {
    stock_insn insn;
    const char* name;
  } limits[] = {{INSN_track_limit, compared ? "cmds" : "limit"},
                {INSN_track_load_limit, compared ? "load" : "load limit"},
                {INSN_track_canadd_limit, "canAdd limit"}};
  static const stock_insn kSeqTracks[] = {INSN_seqtracks_half_length, INSN_seqtracks_half_events,
                                          INSN_seqtracks_double_length, INSN_seqtracks_double_events,
                                          INSN_seqtracks_double_automation};
  for (const auto& l : limits) {
    if (!stock_has_insn(l.insn)) continue;
    const stock_insn_site& s = this_build.insn[l.insn];
    tracklimit_patch_word(base + s.site, s.stock, s.patched, l.name);
  }
  int done = 0;
  for (stock_insn i : kSeqTracks) {
    const stock_insn_site& s = this_build.insn[i];
    done += patch_insn(base + s.site, s.stock, s.patched, "seqtracks") == 0;
  }
  bkn_log("tracklimit: Half/Double Seq all tracks: %d of %d words patched\n", done, int(sizeof kSeqTracks / sizeof *kSeqTracks));
}
