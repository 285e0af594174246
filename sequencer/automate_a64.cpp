// The automation writer's stock services and neighbours; in debug mode the probes' too, and
// their capture on the stock apply of automation.
#include <time.h>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/gate.h"
#include "core/patch.h"
#include "mixer/padmix/padmix.h"
#include "sample/extract.h"
#include "sequencer/automate.h"
#include "sequencer/autoseq/autoseq.h"
#include "sequencer/probebind.h"
#include "sequencer/stepscr/stepscr.h"

namespace {

int64_t monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void probes_init(uintptr_t base) {
  automate_probe_stock p{};
  probebind_view(p, base);
  stock_bind(p.set_automation_state, base, SYM_stock_set_automation_state);
  p.insert_find = padmix_track_find;
  p.insert_add = padmix_track_add;
  p.insert_get = padmix_track_get;
  p.insert_set = padmix_track_set;
  p.now_ns = monotonic_ns;
  // The table goes in before the capture is installed, because the captured function takes its
  // clock from that table.
  automate_probe_use(p);
  // Without this stock function only the capture is left out: the words were turned on just above
  // and still work, with their playback figures staying at zero.
  if (!stock_has(SYM_stock_apply_automation_event)) {
    bkn_log("autoprobe: no stock apply in this build -- capture off\n");
    return;
  }
  install_capture(stock_addr(base, SYM_stock_apply_automation_event),
                  reinterpret_cast<const void*>(automate_probe_apply), "autoprobe");
}

}  // namespace

void automate_init(uintptr_t base) {
  static bool done;
  // A zero base returns before the flag is set, so a later call with a real base still binds. Once
  // that has happened, repeated calls change nothing.
  if (done || !base) return;
  done = true;
  automate_stock s{};
  s.set_init = extract_rbt_init;
  stock_bind(s.set_insert, base, SYM_stock_evset_insert);
  stock_bind(s.set_free, base, SYM_stock_evset_free);
  s.edit = extract_evlist_cmd;
  s.edit_ready = extract_ready;
  stock_bind(s.make_point, base, SYM_stock_make_automation_event);
  stock_bind(s.param_value, base, SYM_stock_program_param);
  stock_bind(s.set_param, base, SYM_stock_set_param);
  stock_bind(s.apply_param, base, SYM_stock_apply_param);
  // Only a play state of exactly 0 counts as stopped; any other value gives 0.
  s.stopped = [](uintptr_t writer) { return stepscr_play_state(writer) == 0 ? 1 : 0; };
  s.group_begin = stepscr_group_begin;
  s.group_end = stepscr_group_end;
  s.registry_tracks = autoseq_tracks;
  s.registry_rest = autoseq_rest;
  s.registry_note = autoseq_note;
  s.track_fx = padmix_track_fx;
  s.track_set = padmix_track_set;
  automate_use_stock(s, base);
  // The probes come last, since their words build targets and ramps through the writer whose table
  // was handed over on the line before.
  if (debug_on()) probes_init(base);
}
