// The file screens' stock side: the browser enable capture hands every show and hide on.
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/patch.h"
#include "files/browse.h"
#include "files/storage.h"

int storage_fsel_enable(uintptr_t screen, int on) {
  if (browse_fsel_enable) browse_fsel_enable(screen, on);
  return 0;
}

void storage_init(uintptr_t base) {
  install_capture(stock_addr(base, SYM_stock_fsel_enable), reinterpret_cast<const void*>(storage_fsel_enable),
                  "fsel_en");
}
