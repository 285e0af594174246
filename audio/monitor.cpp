// The status bar and performance monitor. Its installer runs early in the start-up order
// because it also sets up text for every module that draws.
#include "audio/monitor.h"

#include "core/bklog.h"
#include "ui/text.h"

void monitor_init(uintptr_t base) {
  int font = text_init(base);
  if (font != 0) bkn_log("monitor: font init failed (%d), no bar\n", font);
}
