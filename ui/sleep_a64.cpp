// The sleep's installer: its neighbours in the library and the capture on the parser dispatch.
#include <stdlib.h>
#include <string.h>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/context.h"
#include "core/gate.h"
#include "core/patch.h"
#include "core/settings.h"
#include "ui/btnled.h"
#include "ui/midilearn/midilearn.h"
#include "ui/sleep.h"

namespace {

int transport_running() {
  int playing = 0;
  context_playhead(&playing);
  return playing;
}

// BRAKMOD_SLEEP_SEC with debug on: that many seconds instead of the setting's minutes.
int test_ticks() {
  const char* debug = getenv("BRAKMOD_DEBUG");
  const char* sec = getenv("BRAKMOD_SLEEP_SEC");
  if (!debug || strcmp(debug, "1") != 0 || !sec) return 0;
  long s = strtol(sec, nullptr, 10);
  if (s <= 0 || s > 24 * 3600) return 0;
  bkn_log("sleep: test timeout %d s\n", int(s));
  return int(s * 1000 / 30);
}

}  // namespace

void sleep_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  sleep_neighbours nb = {
      .minutes = settings_sleep_minutes,
      .transport_running = transport_running,
      .sample_record_active = context_sample_record_active,
      .question_active = context_question_active,
      .btnled_sleep = btnled_sleep,
  };
  sleep_use(nb, "/sys/class/backlight/backlight/brightness", test_ticks());
  if (midilearn_owns_dispatch()) {
    bkn_log("sleep: parser dispatch via midilearn-disp\n");
    return;
  }
  install_capture(stock_addr(base, SYM_stock_dispatch_midi), reinterpret_cast<const void*>(sleep_dispatch), "sleep");
}
