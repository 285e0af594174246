// The DSP kinds' identities on this build, where its table has them.
#include "core/builds/build.h"
#include "mixer/padmix/padmix_dsp.h"

namespace {
uintptr_t addr_if(uintptr_t base, stock_sym s) { return stock_has(s) ? stock_addr(base, s) : 0; }
}  // namespace

void padmix_dsp_init(uintptr_t base) {
  static padmix_dsp_ids ids;
  ids.ducker_process = addr_if(base, SYM_stock_ducker_process);
  ids.comp_process = addr_if(base, SYM_stock_comp_process);
  ids.comp_detector_class = addr_if(base, SYM_stock_comp_detector_vtable);
  ids.dynmeter_method = addr_if(base, SYM_stock_dynmeter_method);
  padmix_dsp_use(&ids);
}
