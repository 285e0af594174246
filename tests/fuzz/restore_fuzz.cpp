// The restore's walk and its guard over a restore context whose bytes the fuzzer picks: the clip
// slot's links into players (intact, of the wrong class, stray), the list of event references
// (links to any node, the header, stray or misaligned addresses, cycles), the events' kind,
// target and parameter, and the registry's lanes. Nothing may read outside the world.
#include <cstddef>
#include <cstdint>
#include <new>

#include "sequencer/autoseq/autoseq.h"
#include "sequencer/cpguard.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/sequencer/autoseq/autoseq_world.h"

namespace {

namespace L = stock_layout;
constexpr uintptr_t kClasses[] = {0x11110, 0x22220, 0x33330};
constexpr size_t kSecond = 0x370, kSlot = 0x2e0, kClip = 0x130;
constexpr int kNodes = 40;
constexpr int kParams[] = {7, 0x600c, 0x700c, 0x800c, 0x900c, 0x600b};

const cpguard_stock guard{{{kClasses[0], kClasses[2]}, {kClasses[1], kClasses[2]}}, kSecond, kSlot, kClip};
const autoseq_stock stock{[](uintptr_t, int, int, float) {}, [] { return uintptr_t(0); },
                          [](uintptr_t*) { return 0; }, 0};

struct players {
  alignas(8) unsigned char bytes[2][kSecond + 8];
};

// A link a byte picks: into a player, a stray or misaligned address, or none.
uintptr_t player_link(players& p, uint8_t b, size_t into) {
  switch (b % 5) {
    case 0: return 0;
    case 1: return uintptr_t(0x10);
    case 2: return autoseq_world::addr(p.bytes[0]) + into;
    case 3: return autoseq_world::addr(p.bytes[1]) + into;
    default: return autoseq_world::addr(p.bytes[0]) + into + 4;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in{data, size};
  static autoseq_world* w = new autoseq_world;
  static players* p = new players;
  new (w) autoseq_world;  // its links point at itself
  for (auto& b : p->bytes) {
    autoseq_world::put(b, 0, kClasses[in.byte() % 3]);
    autoseq_world::put(b, kSecond, kClasses[in.byte() % 3]);
  }
  autoseq_world::put(w->slots, L::restore_slot_player, player_link(*p, in.byte(), kSlot));
  autoseq_world::put(w->clip, L::clip_player, player_link(*p, in.byte(), kClip));
  if (in.byte() & 1) autoseq_world::put(w->context, L::restore_values + 8, autoseq_world::addr(w->slots));
  int events = in.small(0, kNodes);
  for (int i = 0; i < events; i++) w->add(in.small(0, 3), in.byte() & 1 ? 257 : 256, kParams[in.byte() % 6]);
  for (int i = 0; i < events; i++) {
    uint8_t b = in.byte();
    uintptr_t next = b < events ? autoseq_world::addr(w->nodes[b])
                     : b == 0xfd       ? 0x10
                     : b == 0xfc       ? autoseq_world::addr(w->nodes[0]) + 3
                                       : w->header();
    autoseq_world::put(w->nodes[i], L::refs_node_next, next);
    if (in.byte() == 0xff) autoseq_world::put(w->nodes[i], L::refs_node_event, autoseq_world::addr(w->events[i]) + 4);
  }
  w->volume(in.take<float>());
  autoseq_reset();
  autoseq_use(&stock, in.byte() & 1);
  autoseq_enable();
  cpguard_use(&guard);
  for (int lanes = in.small(0, 8); lanes > 0; lanes--)
    autoseq_put(in.byte() & 1 ? w->track_id() : w->track_id() + 8, kParams[in.byte() % 6], in.byte() & 1,
                in.byte() & 1 ? 0x2000 : 0, 0, in.take<float>());
  float written = in.take<float>();
  if (cp_restore_safe(w->ctx())) w->restore([&] { w->volume(written); });
  autoseq_effect_param(0x2000, 12, 0.5f);
  autoseq_track_dying(w->track_id());
  cpguard_skips();
  return 0;
}
