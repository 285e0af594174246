// The Knob FX reader of the stock undo history over command managers of any bytes: queue fields
// that point anywhere into a block map and its blocks, or nowhere, with any position and open
// group. Every read ends, stays within what the safe reads give, and a size it reports covers
// only entries inside the blocks.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/builds/layout.h"
#include "mixer/knobfx/knobfx.h"
#include "tests/fuzz/fuzz_input.h"

namespace L = stock_layout;

namespace {

constexpr int kBlocks = 6;
constexpr size_t kBlockBytes = L::history_entry_size * L::history_block_entries;

alignas(8) uint8_t blocks[kBlocks][kBlockBytes];
alignas(8) uintptr_t map[kBlocks + 2];
alignas(8) uint8_t mgr[128];

// An address: inside the map, inside a block (entry-aligned or not), or a raw word.
uintptr_t address(fuzz_input& in) {
  uint8_t how = in.byte();
  switch (how % 4) {
    case 0: return uintptr_t(&map[in.byte() % (kBlocks + 2)]);
    case 1: return uintptr_t(blocks[in.byte() % kBlocks]) + L::history_entry_size * (in.byte() % 22);
    case 2: return uintptr_t(blocks[in.byte() % kBlocks]) + in.byte();
    default: return in.take<uintptr_t>();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in{data, size};
  for (auto& b : blocks) in.raw(b, in.byte() % 64);
  for (int i = 0; i < kBlocks + 2; i++) map[i] = in.byte() % 2 ? uintptr_t(blocks[in.byte() % kBlocks]) : in.take<uintptr_t>();
  memset(mgr, 0, sizeof mgr);
  knobfx_queue q;
  uintptr_t* f = &q.map;
  for (size_t i = 0; i < sizeof q / sizeof *f; i++) f[i] = address(in);
  // the first and last of each end often belong together, as the standard queue keeps them
  if (in.byte() % 2) q.start_last = q.start_first + kBlockBytes, q.finish_last = q.finish_first + kBlockBytes;
  memcpy(mgr + L::cmdmgr_history, &q, sizeof q);
  int64_t position = int64_t(in.byte()) - 8;
  uintptr_t open = in.byte() % 4 == 0 ? address(in) : 0;
  memcpy(mgr + L::cmdmgr_position, &position, sizeof position);
  memcpy(mgr + L::cmdmgr_open_group, &open, sizeof open);

  auto manager = uintptr_t(mgr);
  long n = knobfx_history_size(manager);
  if (n != knobfx_queue_size(q)) __builtin_trap();
  if (n > 0 && !knobfx_queue_entry(q, 0)) __builtin_trap();  // the first entry lies in its block
  for (long i = -1; i <= (n < 0 ? 2 : n > 200 ? 200 : n); i++) {
    uintptr_t e = knobfx_queue_entry(q, i);
    if ((i < 0 || i >= n) && e) __builtin_trap();
    knobfx_history_group(manager, i);
  }
  knobfx_last_group(manager);
  return 0;
}
