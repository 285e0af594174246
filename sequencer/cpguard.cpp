// Every read goes through the safe reads: the objects may be stale when the stock restores.
#include "sequencer/cpguard.h"

#include <atomic>

#include "core/builds/layout.h"
#include "core/peek.h"

namespace {

namespace L = stock_layout;
constexpr uintptr_t kLowest = 0x10000;

const cpguard_stock* stock;
std::atomic<int> skips;

// A link `into` bytes into a player: the player's and its cursor's class words are one pair.
bool intact(uintptr_t link, size_t into) {
  if (link < kLowest + into || (link & 7)) return false;
  uintptr_t player = link - into;
  uint64_t first = peek_ptr(player), second = peek_ptr(player + stock->second);
  for (const auto& pair : stock->classes)
    if (pair[0] && first == pair[0] && second == pair[1]) return true;
  return false;
}

int skip() {
  skips.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

}  // namespace

void cpguard_use(const cpguard_stock* s) { stock = s; }

int cp_restore_safe(uintptr_t context) {
  if (!stock) return 1;
  uintptr_t vector[2], slot[2];  // {begin, end}; the first slot's words
  if (context <= kLowest || peek_bytes(vector, context + L::restore_values, sizeof vector) != 0) return 1;
  if (vector[0] <= kLowest || vector[1] < vector[0] + L::restore_slot_size ||
      peek_bytes(slot, vector[0], sizeof slot) != 0)
    return 1;
  uintptr_t a = slot[L::restore_slot_player / 8];
  if (!a) return 1;
  if (!intact(a, stock->slot)) return skip();
  uintptr_t clip = slot[L::restore_slot_clip / 8];
  uintptr_t b = clip ? peek_ptr(clip + L::clip_player) : 0;
  if (!b || b == a - (stock->slot - stock->clip)) return 1;
  return intact(b, stock->clip) ? 1 : skip();
}

int cpguard_skips() { return skips.exchange(0, std::memory_order_relaxed); }
