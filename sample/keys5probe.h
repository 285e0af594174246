// The "k5" probe (verbose logging only): the stock note-off, voice release and 16 Levels pad
// calls, each written into a lock-free ring and logged by a thread of its own; the stock calls
// run unchanged.
#pragma once
#include "core/common.h"

void keys5probe_init(uintptr_t base);

constexpr int kK5Slots = 512, kK5Mods = 18, kK5Voices = 8;
struct k5_slot {
  uint32_t state;  // 0 free, 1 full (written last)
  uint32_t kind;
  int64_t tid;
  unsigned char data[72];
};
static_assert(sizeof(k5_slot) == 88);
struct k5_ring {
  k5_slot slots[kK5Slots];
  uint32_t write, read, lost;
};
enum k5_kind : uint32_t { kK5Off = 1, kK5Rel, kK5Voice, kK5RelEnd, kK5Levels };
struct k5_off {
  uint64_t ra, note;
  uintptr_t track, rec;
  int64_t rec_note;
  uintptr_t rec_track;
  uint8_t rec_mods[kK5Mods];
};
struct k5_rel {
  uintptr_t self;
  uint64_t note;
  uintptr_t off_ra;
  uint64_t sustain, bits, voices;
  uint8_t rec_mods[kK5Mods];
};
struct k5_voice {
  uintptr_t voice;
  uint64_t note, gate, state, same_tone;
  uint8_t mods[kK5Mods];
};
struct k5_rel_end {
  uintptr_t self;
  uint64_t note, same_note, gate_on_same, gate_on_after, bits_before;
};
struct k5_levels {
  uintptr_t self;
  uint64_t pad;
  float velocity;
};
int k5_put(k5_ring* ring, uint32_t kind, int64_t tid, const void* data, size_t size);
int k5_take(k5_ring* ring, k5_slot* out);
// The slot's log line, its thread named `name`.
void k5_format(const k5_slot& s, const char* name, char* out, size_t size);
