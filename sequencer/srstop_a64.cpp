// The Sample Record STOP handler of this build, from the generated table, changed through the
// patch engine's page functions.
#include "core/builds/build.h"
#include "core/patch.h"
#include "core/peek.h"
#include "sequencer/srstop.h"

namespace {

uint32_t read_word(uintptr_t at) { return peek_u32(at, 0); }

}  // namespace

void srstop_init(uintptr_t base) {
  static const srstop_io io{read_word, protect_page, patch_flush};
  static bool done;
  if (done) return;
  done = true;
  const stock_code_block& b = this_build.block[BLOCK_srstop];
  if (!b.site || !stock_has(SYM_stock_padrec_stop) || !stock_has_class(VT_PadRecordMode)) return;
  const srstop_stock stock{stock_vtable(base, VT_PadRecordMode),
                           stock_fn<void(uintptr_t)>(base, SYM_stock_padrec_stop)};
  srstop_start(base + b.site, b.words, stock_addr(base, SYM_stock_padrec_stop), uintptr_t(&srstop_stop), &stock, &io);
}
