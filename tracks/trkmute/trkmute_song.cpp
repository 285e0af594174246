/*
 * Lays a song out as a flat list of parts and turns their pad mutes into automation points.
 * trkmute_song_parts counts when the table has no arrays and also fills starts and sequences when
 * it has, so a caller can count first and then size the table. trkmute_song_points reads the part
 * records that the caller has filled in between. The caller owns the table and frees it with
 * trkmute_song_table_free.
 */
#include "tracks/trkmute/trkmute.h"

#include <cstdlib>

bool trkmute_song_table_make(trkmute_song_table* table, int capacity) {
  *table = {};
  if (capacity < 1 || capacity > kSongParts) return false;
  size_t n = size_t(capacity);
  table->part = static_cast<trkmute_part*>(calloc(n * kSongTracks, sizeof(trkmute_part)));
  table->start = static_cast<uint64_t*>(calloc(n, sizeof(uint64_t)));
  table->sequence = static_cast<int32_t*>(calloc(n, sizeof(int32_t)));
  if (table->part && table->start && table->sequence) {
    table->capacity = capacity;
    return true;
  }
  // Some of the three arrays may exist; free accepts the null ones, and the table is left zeroed.
  trkmute_song_table_free(table);
  return false;
}

void trkmute_song_table_free(trkmute_song_table* table) {
  free(table->part);
  free(table->start);
  free(table->sequence);
  *table = {};
}

int trkmute_song_parts(const trkmute_song_step* steps, int count, int64_t (*length)(void* ctx, int sequence),
                       void* ctx, trkmute_song_table* table, int* cut) {
  int parts = 0;
  uint64_t start = 0;
  *cut = 0;
  for (int i = 0; i < count; i++) {
    int64_t len = length(ctx, steps[i].sequence);
    if (len < 0) continue;
    // Repeats below 2 still give one part. A step of length 3840 with 3 repeats starts at 0, 3840
    // and 7680.
    for (int32_t r = 0; r < (steps[i].repeats < 2 ? 1 : steps[i].repeats); r++) {
      if (parts == table->capacity) {
        *cut = 1;
        return parts;
      }
      if (table->start) {
        table->start[parts] = start;
        table->sequence[parts] = steps[i].sequence;
      }
      parts++;
      start += uint64_t(len);
    }
  }
  return parts;
}

int trkmute_song_points(const trkmute_song_table* table, int track, int parts, const int32_t pad_note[128],
                        automation_point* out) {
  // A pad muted in at least one part gets a point in every part, so that it is unmuted again where
  // it should sound. out therefore needs room for parts times such pads.
  uint64_t any[2] = {0, 0};
  for (int i = 0; i < parts; i++) {
    const trkmute_part& p = trkmute_song_part(table, track, i);
    any[0] |= p.muted[0], any[1] |= p.muted[1];
  }
  int n = 0;
  for (int i = 0; i < parts; i++)
    for (int pad = 0; pad < 128; pad++) {
      int note = pad_note[pad];
      if (!(any[pad >> 6] >> (pad & 63) & 1) || note < 0 || note > 127) continue;
      const trkmute_part& p = trkmute_song_part(table, track, i);
      bool muted = p.muted[pad >> 6] >> (pad & 63) & 1, had = p.events[note >> 6] >> (note & 63) & 1;
      out[n++] = {int64_t(table->start[i]), muted ? 1.0f : 0.0f, note, had ? 0 : 1, 0};
    }
  return n;
}
