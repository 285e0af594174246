/*
 * Reads a sample's stored key, judges whether it is valid, and keeps the ring of remembered keys.
 * keyset_get and keyset_log both go through keyset_read_info, which fills in a default for a field
 * it cannot read. The ring functions take no lock, so callers that share a ring between threads
 * must hold their own.
 */
#include "sample/keyset.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"

namespace L = stock_layout;

bool keyset_read_info(uintptr_t sample, keyset_info* out) {
  *out = keyset_info{};
  if (!sample) return false;
  if (!peek_string(sample + L::sample_name, out->name, sizeof out->name)) snprintf(out->name, sizeof out->name, "?");
  unsigned char has = 0;
  out->has = peek_bytes(&has, sample + L::sample_has_key, 1) == 0 && has;
  out->frames = peek_u32(sample + L::sample_frames, 0);
  // A failed read gives -1, outside the 0 to 11 that keyset_get accepts, so it cannot pass for the
  // key of A.
  out->pitch = int32_t(peek_u32(sample + L::sample_key_pitch, uint32_t(-1)));
  out->mode = int32_t(peek_u32(sample + L::sample_key_mode, 0));
  uint32_t tempo_bits = peek_u32(sample + L::sample_tempo, 0);
  memcpy(&out->tempo, &tempo_bits, 4);
  return true;
}

int keyset_get(uintptr_t sample, int* pitch, int* mode) {
  keyset_info i;
  if (!keyset_read_info(sample, &i) || !i.has) return 0;
  if (pitch) *pitch = i.pitch;
  if (mode) *mode = i.mode;
  return i.pitch >= 0 && i.pitch <= 11 && (i.mode == 1 || i.mode == 2);
}

void keyset_log(uintptr_t sample, const char* tag) {
  keyset_info i;
  if (!keyset_read_info(sample, &i)) {
    bkn_log("keyset: %s: no sample\n", tag);
    return;
  }
  bkn_log("keyset: %s: '%s' pitch %d mode %d has %d\n", tag, i.name, i.pitch, i.mode, i.has);
  bkn_log("keyset: %s tempo %.2f\n", tag, double(i.tempo));
}

int keyset_shift_of(float semi, float fine) {
  // Semi 0.6 gives 43 - 36 = 7 semitones and Fine 1.0 gives 198 - 99 = 99 cents; together 799
  // cents, which round to 8.
  int semitones = int(lroundf(semi * 72)) - 36, cents = int(lroundf(fine * 198)) - 99;
  return int(lround((semitones * 100 + cents) / 100.0));
}

void keyset_ring_remove(keyset_ring* ring, uintptr_t sample) {
  for (keyset_entry& e : ring->entries)
    if (e.sample == sample) e = keyset_entry{};
}

void keyset_ring_put(keyset_ring* ring, uintptr_t sample, uint32_t frames, int pitch, int mode, const char* name) {
  // Removing first leaves one entry per sample. The write index wraps from 31 to 0, and the new
  // key overwrites what is there.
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
