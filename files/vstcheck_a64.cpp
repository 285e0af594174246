// The plugin check on the device: the card, the dialog and the scan thread it uses.
#include "core/builds/build.h"
#include "core/setscreen/fpick.h"
#include "core/thread.h"
#include "files/vstcheck.h"

void vstcheck_init() {
  if (this_build.traits.no_vstcheck) return;
  vstcheck_stock s{};
  s.sd_mount = fpick_sd_mount;
  s.ask = dialog_ask;
  s.start_scan = [] {
    return thread_start_detached([](void*) -> void* {
      vstcheck_scan();
      return nullptr;
    }, nullptr, 256 * 1024);
  };
  vstcheck_use(s);
}
