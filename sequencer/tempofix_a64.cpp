// The tempo-rewrite site's call of the stock's sample file writer, redirected.
#include "core/builds/build.h"
#include "core/patch.h"
#include "sequencer/tempofix.h"

int tempofix_init(uintptr_t base) {
  if (!stock_has_call(CALL_tempofix)) return -1;
  return install_call_redirect(base + this_build.call[CALL_tempofix].site, stock_addr(base, SYM_stock_write_sample_file),
                               reinterpret_cast<const void*>(&tempofix_write), "tempofix");
}
