// The undo trim's readers of the stock history over command managers of any bytes: queue fields
// that point into a block map, its blocks and a pool of commands, or anywhere; steps whose
// children and sample files are any words. Every read ends, the collected paths fit their slots
// and each control block is collected once.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/builds/layout.h"
#include "files/undotrim.h"
#include "tests/fuzz/fuzz_input.h"

namespace L = stock_layout;

namespace {

constexpr int kBlocks = 4, kObjects = 8;
constexpr size_t kBlockBytes = L::history_entry_size * L::history_block_entries;

alignas(8) uint8_t blocks[kBlocks][kBlockBytes];
alignas(8) uintptr_t map[kBlocks + 2];
alignas(8) uint8_t objects[kObjects][160];  // steps, children, commands, samples, texts
alignas(8) uint8_t mgr[128];
int weak_taken;

uintptr_t address(fuzz_input& in) {
  switch (in.byte() % 5) {
    case 0: return uintptr_t(&map[in.byte() % (kBlocks + 2)]);
    case 1: return uintptr_t(blocks[in.byte() % kBlocks]) + L::history_entry_size * (in.byte() % 22);
    case 2: return uintptr_t(objects[in.byte() % kObjects]);
    case 3: return uintptr_t(objects[in.byte() % kObjects]) + in.byte() % 160;
    default: return in.take<uintptr_t>();
  }
}

void weak_add(uintptr_t) { weak_taken++; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in{data, size};
  memset(mgr, 0, sizeof mgr);
  for (auto& b : blocks)
    for (size_t at = 0; at + 8 <= kBlockBytes; at += 8) {
      uintptr_t w = in.byte() % 2 ? address(in) : 0;
      memcpy(b + at, &w, 8);
    }
  for (auto& o : objects)
    for (size_t at = 0; at + 8 <= sizeof o; at += 8) {
      uintptr_t w = in.byte() % 3 ? address(in) : in.byte();
      memcpy(o + at, &w, 8);
    }
  for (auto& m : map) m = in.byte() % 2 ? uintptr_t(blocks[in.byte() % kBlocks]) : address(in);
  for (size_t at = L::cmdmgr_history; at < L::cmdmgr_history + L::history_queue_size; at += 8) {
    uintptr_t w = address(in);
    memcpy(mgr + at, &w, 8);
  }
  int64_t position = int64_t(in.byte()) - 8;
  memcpy(mgr + L::cmdmgr_position, &position, sizeof position);
  undotrim_classes c{uintptr_t(objects[0]), uintptr_t(objects[1]), {uintptr_t(objects[2]), uintptr_t(objects[3])}};

  auto manager = uintptr_t(mgr);
  long n = undotrim_history_size(manager);
  if (n < -1 || n > 4096) __builtin_trap();
  undotrim_history_index(manager);
  long upto = n < 0 ? 2 : n > 64 ? 64 : n;
  uintptr_t offender;
  undotrim_kept_ok(manager, 0, upto, c, &offender);
  static undotrim_file files[kUndotrimFiles];
  weak_taken = 0;
  int got = undotrim_collect(manager, upto, c, files, kUndotrimFiles, weak_add);
  if (got != weak_taken || got < 0 || got > kUndotrimFiles) __builtin_trap();
  for (int i = 0; i < got; i++) {
    if (strnlen(files[i].path, sizeof files[i].path) > 511 || !files[i].path[0]) __builtin_trap();
    for (int j = 0; j < i; j++)
      if (files[j].control == files[i].control) __builtin_trap();
  }
  return 0;
}
