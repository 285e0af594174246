#include "sample/keyset.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

int keyset_shift_of(float semi, float fine) {
  int semitones = int(lroundf(semi * 72)) - 36, cents = int(lroundf(fine * 198)) - 99;
  return int(lround((semitones * 100 + cents) / 100.0));
}

void keyset_ring_remove(keyset_ring* ring, uintptr_t sample) {
  for (keyset_entry& e : ring->entries)
    if (e.sample == sample) e = keyset_entry{};
}

void keyset_ring_put(keyset_ring* ring, uintptr_t sample, uint32_t frames, int pitch, int mode, const char* name) {
  keyset_ring_remove(ring, sample);
  keyset_entry& e = ring->entries[ring->write];
  e.sample = sample;
  e.frames = frames;
  e.pitch = pitch;
  e.mode = mode;
  snprintf(e.name, sizeof e.name, "%s", name ? name : "");
  ring->write = (ring->write + 1) % 32;
}

const keyset_entry* keyset_ring_find(const keyset_ring* ring, uintptr_t sample, uint32_t frames, const char* name) {
  for (const keyset_entry& e : ring->entries)
    if (e.sample && e.sample == sample && e.frames == frames && !strcmp(e.name, name ? name : "")) return &e;
  return nullptr;
}
