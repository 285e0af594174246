// COPY PAD's texts and plans: pure functions of their arguments.
#include <cstdio>
#include <cstring>

#include "tracks/copyx.h"

namespace {

// Formats pad names, pad lists and undo step names, and works out destinations, free pads and swap
// orders for COPY PAD. It keeps no state; results go to the return value and the caller's buffers.
// Pad sets are two 64-bit words, so pad 70 is bit 6 of word 1.
bool in(const uint64_t set[2], int pad) { return set[pad >> 6] >> (pad & 63) & 1; }

}  // namespace

// The mask keeps the letter within A to H and the text within three characters and the terminator.
// Pad 37 gives 37 / 16 = 2 and 37 % 16 = 5, so "C06".
void copyx_pad_name(int pad, char out[4]) {
  pad &= 127;
  snprintf(out, 4, "%c%02d", 'A' + pad / 16, pad % 16 + 1);
}

// Returns -1 without drum tracks. With 4 tracks, current 2 and offset 5 clamp to 3.
int copyx_dest_index(int current, int offset, int drum_tracks) {
  if (drum_tracks <= 0) return -1;
  long index = long(current) + offset;
  return index < 0 ? 0 : index >= drum_tracks ? drum_tracks - 1 : int(index);
}

// 1 stays 1, 127 becomes -1 and 65 becomes -63; 64 counts as positive.
int copyx_encoder_step(int value) { return value <= 64 ? value : value - 128; }

int copyx_used_list(int track_no, const uint64_t used[2], char* out, size_t size) {
  if (!size) return 0;
  int n = snprintf(out, size, "Track %02d", track_no);
  size_t len = n < 0 ? 0 : size_t(n) < size ? size_t(n) : size - 1;
  int count = 0;
  for (int pad = 0; pad < 128; pad++) {
    if (!in(used, pad)) continue;
    // With a two-digit track number len runs 8, 12, 17, 22, 27, 32, 37, so six names fit and later
    // pads are only counted.
    if (len <= 33 && len + 6 < size) {
      char name[4];
      copyx_pad_name(pad, name);
      len += size_t(snprintf(out + len, size - len, "%s %s", count ? "," : "", name));
    }
    count++;
  }
  if (count > 3 && len + 5 < size) snprintf(out + len, size - len, " ...");
  return count;
}

// The excluded pad is skipped even if its set marks it unused, because the swap itself writes
// there.
int copyx_free_pad(const uint64_t source_used[2], int source_pad, const uint64_t dest_used[2], int swap_pad,
                   int* on_dest) {
  for (int pad = 127; pad >= 0; pad--)
    if (pad != source_pad && !in(source_used, pad)) return *on_dest = 0, pad;
  for (int pad = 127; pad >= 0; pad--)
    if (pad != swap_pad && !in(dest_used, pad)) return *on_dest = 1, pad;
  return *on_dest = 0, -1;
}

// Each copy overwrites a pad whose content has already been copied elsewhere, so the order must
// stay. The free pad still holds its copy afterwards.
void copyx_swap_plan(int s, int d, int f, int free_on_dest, copyx_copy out[3]) {
  if (!free_on_dest) {
    out[0] = {1, d, 0, f};  // B:D -> A:F
    out[1] = {0, s, 1, d};  // A:S -> B:D
    out[2] = {0, f, 0, s};  // A:F -> A:S
  } else {
    out[0] = {0, s, 1, f};  // A:S -> B:F
    out[1] = {1, d, 0, s};  // B:D -> A:S
    out[2] = {1, f, 1, d};  // B:F -> B:D
  }
}

// A negative first_dest means the source's own pad number: pad 17 to track 3 gives "Copy B02" and
// "to T03 B02".
void copyx_step_names(int source_pad, int dest_track_no, int first_dest, int more, char* verb, size_t verb_size,
                      char* object, size_t object_size) {
  char src[4], first[4], track[8] = "";
  copyx_pad_name(source_pad, src);
  copyx_pad_name(first_dest < 0 ? source_pad : first_dest, first);
  if (dest_track_no > 0) snprintf(track, sizeof track, "T%02d ", dest_track_no % 100);
  snprintf(verb, verb_size, "Copy %s", src);
  if (more > 0) snprintf(object, object_size, "to %s%s +%d", track, first, more);
  else snprintf(object, object_size, "to %s%s", track, first);
}
