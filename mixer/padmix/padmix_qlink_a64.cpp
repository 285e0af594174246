// The guard's stock identities.
#include "core/builds/build.h"
#include "mixer/padmix/padmix_qlink.h"

void padmix_qlink_init(uintptr_t base) {
  static padmix_qlink_stock s;
  // A build without this symbol gets 0, so padmix_qlink_check refuses every factory and no insert
  // command passes.
  s.factory_class = stock_has(SYM_stock_command_factory_vtable) ? stock_addr(base, SYM_stock_command_factory_vtable) : 0;
  s.repair = this_build.traits.stock_130;
  padmix_qlink_use(&s);
}
