// The restore guard over players laid out in memory: which slots and clips it lets the restore
// use, and the skips it counts.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>

#include "sequencer/cpguard.h"
#include "tests/sequencer/autoseq/autoseq_world.h"

namespace {

namespace L = stock_layout;
// Arbitrary numbers that only need to differ; the broken players below get one of them plus 8.
constexpr uintptr_t kTrackClass = 0x11110, kClipClass = 0x22220, kCursorClass = 0x33330;
constexpr size_t kSecond = 0x370, kSlot = 0x2e0, kClip = 0x130;

const cpguard_stock stock{{{kTrackClass, kCursorClass}, {kClipClass, kCursorClass}}, kSecond, kSlot, kClip};

// Just the two words the pairs in the table describe: the class at the start and the cursor at
// kSecond.
struct player {
  alignas(8) unsigned char bytes[kSecond + 8] = {};
  player(uintptr_t cls, uintptr_t cursor) {
    autoseq_world::put(bytes, 0, cls);
    autoseq_world::put(bytes, kSecond, cursor);
  }
  // Links point inside a player, not at its start: a slot's link at kSlot, a clip's link at kClip.
  uintptr_t at(size_t into) const { return autoseq_world::addr(bytes) + into; }
};

// An address whose page is gone.
uintptr_t unmapped() {
  // Mapping a page and releasing it gives a well-formed, aligned address that faults when read, as
  // long as nothing is mapped there again.
  void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  munmap(page, 4096);
  return reinterpret_cast<uintptr_t>(page) + kSlot;
}

TEST(CpGuard, LetsTheRestoreUseOnlyIntactPlayers) {
  cpguard_use(&stock);
  // Reading the count also clears it, so skips from earlier calls can't leak into the total
  // checked at the end.
  cpguard_skips();
  player track(kTrackClass, kCursorClass), clip(kClipClass, kCursorClass);
  player wrong_class(kClipClass + 8, kCursorClass), wrong_cursor(kTrackClass, kCursorClass + 8),
      crossed(kCursorClass, kTrackClass);
  // A marker for the loop, not an address; the loop stores 0 as the link for such a row.
  const uintptr_t none = 1;  // the slot vector left empty
  struct {
    const char* name;
    uintptr_t a, b;
    int safe;
  } cases[] = {
      {"no slot", none, 0, 1},
      {"no track player", 0, clip.at(kClip), 1},
      {"track player, no clip player", track.at(kSlot), 0, 1},
      {"clip's link into the same player", track.at(kSlot), track.at(kClip), 1},
      {"clip player of the second pair", track.at(kSlot), clip.at(kClip), 1},
      {"track player of the second pair", clip.at(kSlot), 0, 1},
      {"clip player broken", track.at(kSlot), wrong_class.at(kClip), 0},
      {"track player's class word", wrong_class.at(kSlot), 0, 0},
      {"track player's cursor word", wrong_cursor.at(kSlot), 0, 0},
      {"words of the two pairs swapped", crossed.at(kSlot), 0, 0},
      {"too low", 0x10000 + kSlot - 8, 0, 0},
      {"misaligned", track.at(kSlot) + 4, 0, 0},
      {"unmapped", unmapped(), 0, 0},
  };
  // Seven of the rows are unsafe, and each must add exactly one skip.
  int zeros = 0;
  for (const auto& c : cases) {
    autoseq_world w;
    // End equal to begin makes the slot vector empty.
    if (c.a == none) autoseq_world::put(w.context, L::restore_values + 8, autoseq_world::addr(w.slots));
    autoseq_world::put(w.slots, L::restore_slot_player, c.a == none ? 0 : c.a);
    autoseq_world::put(w.clip, L::clip_player, c.b);
    EXPECT_EQ(cp_restore_safe(w.ctx()), c.safe) << c.name;
    zeros += !c.safe;
  }
  EXPECT_EQ(cpguard_skips(), zeros);
  EXPECT_EQ(cpguard_skips(), 0) << "each call starts again";
}

}  // namespace
