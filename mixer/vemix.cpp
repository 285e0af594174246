// The Vintage Emulator mix: the wrap blends the stock's wet output with the block's input by
// the processor's parameter 1, and K2 of the Knob FX row is given that parameter once.
#include "mixer/vemix.h"

#include <atomic>
#include <cstring>

#include "core/bklog.h"
#include "mixer/fxmap.h"
#include "mixer/fxwords.h"

namespace {

constexpr int kMaxFrames = 1024;
constexpr float kWetLow = 0.9195f, kWetHigh = 0.9205f;  // the stock's own sound
constexpr uint32_t kVintage = 0x56494e54u;              // 'VINT'

std::atomic<const vemix_stock*> g_stock{nullptr};
std::atomic<uintptr_t> g_base{0};
std::atomic<int> kfx_done{0};
vemix_fill_fn g_fill = fxmap_fill_slot;


// The channel's pointer held apart, so that its stores cannot move it and the loop vectorises.
void blend(float* __restrict out, const float* __restrict dry, float x, int frames) {
  for (int i = 0; i < frames; i++) out[i] = x * out[i] + (1 - x) * dry[i];
}

}  // namespace

void vemix_use(const vemix_stock* stock) { g_stock.store(stock, std::memory_order_release); }

void vemix_use_fill(vemix_fill_fn fill) { g_fill = fill ? fill : fxmap_fill_slot; }

void vemix_keep_base(uintptr_t base) {
  kfx_done.store(0);
  g_base.store(base, std::memory_order_release);
}

void vemix_process(uintptr_t proc, uintptr_t block, long arg) {
  const vemix_stock* s = g_stock.load(std::memory_order_acquire);
  if (!s || !s->process) return;
  float mix = 1;
  int32_t state = proc ? fxwords_get<int32_t>(proc, s->proc_state) : 0;
  if (state >= 1 && state <= 3 && s->get) mix = s->get(proc, 1);
  if (mix > kWetLow && mix < kWetHigh) mix = 1;
  uint32_t channels = block ? fxwords_get<uint32_t>(block, s->block_channels) : 0;
  int32_t frames = block ? fxwords_get<int32_t>(block, s->block_frames) : 0;
  if (!(mix < 1) || frames < 1 || frames > kMaxFrames || channels < 1) {  // a NaN mix plays as stock
    s->process(proc, block, arg);
    return;
  }
  const int C = channels < 2 ? int(channels) : 2;
  float** buffers = fxwords_get<float**>(block, s->block_buffers);
  const bool was_empty = fxwords_get<uint8_t>(block, s->block_flags) & 1;
  float dry[2][kMaxFrames];
  for (int c = 0; c < C; c++) {
    if (was_empty)
      memset(dry[c], 0, sizeof(float) * size_t(frames));
    else
      memcpy(dry[c], buffers[c], sizeof(float) * size_t(frames));
  }
  const float x = mix > 0 ? mix : 0;
  s->process(proc, block, arg);
  uint8_t flags = fxwords_get<uint8_t>(block, s->block_flags);
  if (flags & 1) {
    if (was_empty) return;
    for (int c = 0; c < C; c++) memset(buffers[c], 0, sizeof(float) * size_t(frames));
    fxwords_put<uint8_t>(block, s->block_flags, flags & uint8_t(~1u));
  }
  for (int c = 0; c < C; c++) blend(buffers[c], dry[c], x, frames);
}

void vemix_kfx(uintptr_t knobfx) {
  uintptr_t base = g_base.load(std::memory_order_acquire);
  if (!knobfx || !base || kfx_done.load(std::memory_order_acquire)) return;
  int r = g_fill(base, knobfx, kVintage, 1, 1, "Mix");
  if (r == 0) return;
  kfx_done.store(1, std::memory_order_release);
  if (r > 0) bkn_log("vemix: Knob FX Vintage Emulator K2 = Mix\n");
}
