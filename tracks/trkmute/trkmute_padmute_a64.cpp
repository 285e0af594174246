// Installs the pad mutes that belong to each sequence: the load and pad-parameter setter wraps.
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/context.h"
#include "core/gate.h"
#include "core/init.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/teardown.h"
#include "core/thread.h"
#include "sequencer/autoseq/autoseq.h"
#include "tracks/trkmute/trkmute.h"

// Connects the per-sequence pad mutes to the stock: first the restore callback, then the table of
// stock functions and vtables, the two wraps and finally the worker. The table is passed by
// address and is static, so the hooks see load_file and pad_setter although these are assigned
// after the handover. If either wrap fails, the worker is never started and the pad mutes stay
// common to all sequences.
void trkmute_padmute_init(uintptr_t base) {
  autoseq_use_after_restore(trkmute_pad_restore);
  static trkmute_padmute_stock s;
  s.post = reinterpret_cast<stock_post_fn>(core_stock_cells()->post_to_ui);
  s.sequencer = context_sequencer_object;
  s.sequencer_vtable = stock_vtable(base, VT_Sequencer);
  s.drum_program_vtable = stock_vtable(base, VT_DrumProgram);
  s.apply_param = stock_fn<decltype(s.apply_param)>(base, SYM_stock_apply_param);
  trkmute_padmute_use(&s, debug_on());
  const trkmute_padmute_hooks& h = trkmute_padmute_hook_set();
  if (!(s.load_file = stock_wrap(base, SYM_stock_load_file, h.load_file, "trkmute_padload"))) {
    bkn_log("trkmute: padmute: load wrap failed -- off (pad mutes for all sequences)\n");
    return;
  }
  if (!(s.pad_setter = stock_wrap(base, SYM_stock_pad_param_set, h.pad_setter, "trkmute_padmute"))) {
    bkn_log("trkmute: padmute: setter wrap failed -- off (pad mutes for all sequences)\n");
    return;
  }
  trkmute_padmute_start();
}
