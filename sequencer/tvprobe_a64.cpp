// The sequence probes' stock calls, bound in debug mode only.
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/context.h"
#include "core/gate.h"
#include "sequencer/probebind.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/tvprobe.h"
#include "ui/btnled.h"

void tvprobe_init(uintptr_t base) {
  static bool done;
  // The flag is set only past these checks, so a call with a zero base or with debug off does not
  // use up the one run.
  if (done || !base || !debug_on()) return;
  done = true;
  // Zeroed first, so a member that nothing below sets stays null, which the jobs test for.
  tvprobe_stock s{};
  probebind_view(s, base);
  stock_bind(s.sequence_at, base, SYM_stock_sequence_at);
  stock_bind(s.erase_events, base, SYM_stock_erase_events);
  stock_bind(s.release_ref, base, SYM_stock_release_ref);
  s.group_begin = stepscr_group_begin;
  s.group_end = stepscr_group_end;
  stock_bind(s.string_make, base, SYM_stock_string_make);
  stock_bind(s.string_free, base, SYM_stock_string_free);
  s.led_override = btnled_override;
  s.sequencer = context_sequencer_object;
  // Copies the table and turns the words on, so it follows the last binding.
  tvprobe_use(s);
  bkn_log("tvprobe: init\n");
}
