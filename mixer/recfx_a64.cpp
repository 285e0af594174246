// The Input FX shortcut on this build: the Sample Record screen, the input's chain and the chains.
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/peek.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/padmix/padmix.h"
#include "mixer/recfx.h"

namespace {

// The address of context_question_active is tested before the call, so a build where it is null
// just leaves that condition out.
int sr_front() {
  uintptr_t sr = context_screen_object(this_build.vt[VT_SampleRecordScreen]);
  return sr && context_sample_record_active() && !context_visible_screen(sr) &&
         !(context_question_active && context_question_active());
}
// Returns 0 when there is no input program, so padmix_program_chain is not asked about program 0.
uintptr_t input_chain() {
  uintptr_t program = knobfx_input();
  return program ? padmix_program_chain(program) : 0;
}
// A failed read counts as off, and just bit 0 of the byte decides.
int chain_on(uintptr_t chain) {
  uint8_t on = 0;
  return peek_bytes(&on, chain + stock_layout::inserts_on, 1) == 0 && (on & 1);
}

}  // namespace

// The done flag makes a second call return at once, so the two handlers are not joined twice.
void recfx_init(uintptr_t) {
  static bool done;
  if (done) return;
  done = true;
  static const recfx_env real = {sr_front, input_chain, chain_on, padmix_show_input};
  recfx_use(&real);
  // Returns 0 whatever recfx_shift did, whereas the note handler below passes on recfx_note's own
  // result.
  dispatch_join(shift_row::recfx_shift, [](const note_event&) {
    recfx_shift(shift_held());
    return 0;
  });
  dispatch_join(rest_row::recfx_note, [](const note_event& e) { return recfx_note(e.n, e.v); });
  bkn_log("recfx: init (Sample Record SHIFT+B2 = Input FX page)\n");
}
