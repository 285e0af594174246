/*
 * Lays a song's steps out as parts with start times, then turns the parts' pad mutes into
 * automation points, all in arrays of the caller.
 */
#include "tracks/trkmute.h"

int trkmute_song_parts(const trkmute_song_step* steps, int count, int64_t (*length)(void* ctx, int sequence),
                       void* ctx, trkmute_song_table* table, int* cut) {
  int parts = 0;
  uint64_t start = 0;
  *cut = 0;
  for (int i = 0; i < count; i++) {
    int64_t len = length(ctx, steps[i].sequence);
    if (len < 0) continue;
    // Repeats below 2 play once: lengths 100 and 50 with repeats 2 and 1 give starts 0, 100 and
    // 200.
    for (int32_t r = 0; r < (steps[i].repeats < 2 ? 1 : steps[i].repeats); r++) {
      if (parts == kSongParts) {
        *cut = 1;
        return parts;
      }
      table->start[parts] = start;
      table->sequence[parts++] = steps[i].sequence;
      start += uint64_t(len);
    }
  }
  return parts;
}

int trkmute_song_points(const trkmute_song_table* table, int track, int parts, const int32_t pad_note[128],
                        automation_point* out) {
  const trkmute_part* p = table->part[track];
  uint64_t any[2] = {0, 0};
  // A pad muted in no part gets no points; any other gets one in every part, unmuted ones
  // included.
  for (int i = 0; i < parts; i++) any[0] |= p[i].muted[0], any[1] |= p[i].muted[1];
  int n = 0;
  for (int i = 0; i < parts; i++)
    for (int pad = 0; pad < 128; pad++) {
      int note = pad_note[pad];
      if (!(any[pad >> 6] >> (pad & 63) & 1) || note < 0 || note > 127) continue;
      // Mutes are indexed by pad, events by note.
      bool muted = p[i].muted[pad >> 6] >> (pad & 63) & 1, had = p[i].events[note >> 6] >> (note & 63) & 1;
      out[n++] = {int64_t(table->start[i]), muted ? 1.0f : 0.0f, note, had ? 0 : 1, 0};
    }
  return n;
}
