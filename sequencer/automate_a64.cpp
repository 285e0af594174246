// The automation writer's stock services and neighbours.
#include "core/builds/build.h"
#include "mixer/padmix.h"
#include "sample/extract.h"
#include "sequencer/automate.h"
#include "sequencer/autoseq.h"
#include "sequencer/stepscr.h"

void automate_init(uintptr_t base) {
  static bool done;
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
  s.stopped = [](uintptr_t writer) { return stepscr_play_state(writer) == 0 ? 1 : 0; };
  s.group_begin = stepscr_group_begin;
  s.group_end = stepscr_group_end;
  s.registry_tracks = autoseq_tracks;
  s.registry_rest = autoseq_rest;
  s.registry_note = autoseq_note;
  s.track_fx = padmix_track_fx;
  s.track_set = padmix_track_set;
  automate_use_stock(s, base);
}
