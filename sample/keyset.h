// Sample keys: read and set a sample's key from any thread, the stock's background key guess
// replaced, and the last 32 automatic keys remembered so they come back when the stock would have
// guessed again. Keys count semitones from A (0 = A, 3 = C); mode 1 major, 2 minor.
#pragma once
#include "core/common.h"

BKN_EXPORT uintptr_t keyset_pad_sample(int pad) BKN_WEAK;  // pad 0-127, -1 the selected pad
// 1 for a valid key; a sample with a key also gets pitch and mode written when they are not valid.
BKN_EXPORT int keyset_get(uintptr_t sample, int* pitch, int* mode) BKN_WEAK;
BKN_EXPORT int keyset_pad_shift(int pad) BKN_WEAK;  // the pad's tuning in whole semitones
// Stock UI thread: writes (or with has 0 clears) the key through the stock controller.
BKN_EXPORT void keyset_set(uintptr_t sample, int key, int mode, int flag) BKN_WEAK;
// Stock UI thread: an automatically found key, remembered.
BKN_EXPORT void keyset_set_auto(uintptr_t sample, int pitch, int mode) BKN_WEAK;
// Any thread: the newest request wins; one closure in flight.
BKN_EXPORT void keyset_post(uintptr_t sample, int pitch, int mode, int has) BKN_WEAK;
BKN_EXPORT void keyset_log(uintptr_t sample, const char* tag) BKN_WEAK;
void keyset_init(uintptr_t base);

// What the sample information holds, read through the safe reads ("?" for an unreadable name;
// pitch and mode as stored, also without a key). False without a sample.
struct keyset_info {
  char name[64];
  uint32_t frames;
  int32_t pitch, mode;
  int has;
  float tempo;
};
bool keyset_read_info(uintptr_t sample, keyset_info* out);

// The whole semitones of Semi and Fine values 0..1.
int keyset_shift_of(float semi, float fine);

// The ring of automatic keys, matched on sample, frame count and name together.
struct keyset_entry {
  uintptr_t sample;  // 0 free
  uint32_t frames;
  int32_t pitch, mode;
  char name[64];
};
struct keyset_ring {
  keyset_entry entries[32];
  int write;
};
void keyset_ring_remove(keyset_ring* ring, uintptr_t sample);
// Replaces the sample's entries by one at the write index, which moves on.
void keyset_ring_put(keyset_ring* ring, uintptr_t sample, uint32_t frames, int pitch, int mode, const char* name);
const keyset_entry* keyset_ring_find(const keyset_ring* ring, uintptr_t sample, uint32_t frames, const char* name);
