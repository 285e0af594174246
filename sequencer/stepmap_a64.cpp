// The SHIFT + SAMPLE handler of this build, from the generated table.
#include "core/builds/build.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/settings.h"
#include "sequencer/stepmap.h"

namespace {

uint32_t read_word(uintptr_t at) { return peek_u32(at, 0); }

}  // namespace

void stepmap_init(uintptr_t base) {
  static const stepmap_io io{read_word, patch_store_word};
  static bool done;
  if (done) return;
  done = true;
  const stock_code_block& b = this_build.block[BLOCK_stepmap];
  static_assert(kStockBlockWords == kStepmapWords);
  if (!b.site) return;
  stepmap_start(base + b.site, b.words, settings_sample_step_edit(), &io);
}
