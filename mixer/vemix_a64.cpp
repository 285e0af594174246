// The Vintage Emulator mix's wrap, and what it reads of this build. Stock 1.3.0 gets no wrap:
// only its ring test keeps the load address.
#include <cstddef>

#include "audio/stock_audio.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/patch.h"
#include "mixer/fxwords.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/vemix.h"

namespace {
namespace L = stock_layout;

vemix_stock stock;
using process_fn = void(uintptr_t processor, uintptr_t block, long arg);
// Null until vemix_init stores what stock_wrap returns, which is why run_stock tests it before the
// call.
process_fn* call_stock;

float proc_get(uintptr_t proc, int index) { return fxwords_proc_param(proc, L::proc_get_slot, index); }
// The getter for the ring test on stock 1.3.0; a value that cannot be had reads as 0.
float effect_get(uintptr_t effect, int index) {
  float v = 0;
  return knobfx_fx_value(effect, index, &v) == 0 ? v : 0.0f;
}
void run_stock(uintptr_t proc, uintptr_t block, long arg) {
  if (call_stock) call_stock(proc, block, arg);
}
void wrap(uintptr_t proc, uintptr_t block, long arg) { vemix_process(proc, block, arg); }
}  // namespace

void vemix_init(uintptr_t base) {
  static bool once;
  if (once) return;
  once = true;
  // This path returns before vemix_keep_base, so it gives vemix_kfx no base to act on.
  if (this_build.traits.stock_130) {
    if (vemix_ring_keep) vemix_ring_keep(base, effect_get);
    return;
  }
  vemix_keep_base(base);
  stock.get = proc_get;
  stock.process = run_stock;
  stock.proc_state = L::vint_state;
  stock.block_channels = offsetof(stock_audio_block, channels);
  stock.block_frames = offsetof(stock_audio_block, frames);
  stock.block_flags = offsetof(stock_audio_block, flags);
  stock.block_buffers = offsetof(stock_audio_block, buffers);
  // The table is filled before this release store publishes it, and the wrap goes in last, so a
  // wrapped call finds the getter and the offsets in place.
  vemix_use(&stock);
  call_stock = stock_wrap(base, SYM_stock_vint_process, wrap, "vemix_process");
}
