// The Vintage Emulator mix: its parameter 1 doubles as a dry/wet Mix (about 0.92: fully wet, as
// stock), on K2 of its Knob FX row as "Mix".
#pragma once
#include "core/common.h"
#include "variants/vemix_ring.h"

// What the mix reads and calls of the stock; the installer fills it, tests give their own.
struct vemix_stock {
  float (*get)(uintptr_t processor, int index);                  // the processor's getter
  void (*process)(uintptr_t processor, uintptr_t block, long arg);  // the stock process, unwrapped
  size_t proc_state;
  size_t block_channels, block_frames, block_flags, block_buffers;  // of StockAudioBlock
};
void vemix_use(const vemix_stock* stock);

void vemix_init(uintptr_t base);
// The wrap of the stock Vintage Emulator process.
void vemix_process(uintptr_t processor, uintptr_t block, long arg);
// A project load ended: K2 of the Vintage Emulator's Knob FX row becomes "Mix", once.
BKN_EXPORT void vemix_kfx(uintptr_t knobfx) BKN_WEAK;
// The stock load address (0: none), which lets `vemix_kfx` act; the installer's, or a test's.
void vemix_keep_base(uintptr_t base);
// What `vemix_kfx` fills the row's knob with; null: fxmap_fill_slot. Tests give their own.
using vemix_fill_fn = int (*)(uintptr_t base, uintptr_t kfx, uint32_t uid, int slot, int param, const char* label);
void vemix_use_fill(vemix_fill_fn fill);
