// The Kill EQ's wrap of the stock insert-effect process, and what it reads of this build.
#include <cstddef>

#include "audio/stock_audio.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/patch.h"
#include "mixer/killeq.h"
#include "mixer/fxwords.h"
#include "mixer/knobfx/knobfx.h"
#include "sample/eq/eq.h"

namespace {
namespace L = stock_layout;

// Static storage, so the address given to killeq_use stays valid for the whole run.
killeq_stock stock;
using process_fn = void(uintptr_t effect, uintptr_t block, int frames);
process_fn* call_stock;

// A refused read (no callable getter, index out of range, off the UI thread) comes back as 0, the
// same as a parameter that really holds 0.
float effect_get(uintptr_t effect, int index) {
  float v = 0;
  return knobfx_fx_value(effect, index, &v) == 0 ? v : 0.0f;
}
void effect_set(uintptr_t effect, int index, float value) { knobfx_fx_set(effect, index, value); }
float proc_get(uintptr_t proc, int index) { return fxwords_proc_param(proc, L::proc_get_slot, index); }
// Goes to the pointer stock_wrap returned; calling the wrapped entry here would lead back into
// killeq_process. Until that pointer is set the call does nothing.
void run_stock(uintptr_t effect, uintptr_t block, int frames) {
  if (call_stock) call_stock(effect, block, frames);
}
void wrap(uintptr_t effect, uintptr_t block, int frames) { killeq_process(effect, block, frames); }
}  // namespace

void killeq_init(uintptr_t base) {
  stock.get = effect_get;
  stock.set = effect_set;
  stock.proc_get = proc_get;
  stock.process = run_stock;
  stock.fresh = knobfx_fresh;
  stock.capture = eq_vis_capture_planar;
  // Stays 0 on a build that lacks the symbol.
  stock.peq_class = stock_has(SYM_stock_peq_vtable) ? stock_addr(base, SYM_stock_peq_vtable) : 0;
  stock.peq_identity = L::peq_identity;
  stock.fx_proc = L::effect_dsp;
  stock.fx_state = L::effect_proc_state;
  stock.proc_identity = L::peq_identity_at;
  stock.block_channels = offsetof(stock_audio_block, channels);
  stock.block_flags = offsetof(stock_audio_block, flags);
  stock.block_buffers = offsetof(stock_audio_block, buffers);
  killeq_use(&stock);  // the knob operations work without the wrap
  // Comes after killeq_use, so the table is already filled and handed over when the first wrapped
  // call arrives.
  call_stock = stock_wrap(base, SYM_stock_effect_process, wrap, "killeq_process");
}
