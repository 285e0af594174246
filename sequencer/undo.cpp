// Undo-step names. Counts bytes, never characters: the stock shows what it is given.
#include "sequencer/undo.h"

#include <cstring>

#include "core/padroute.h"

namespace {

// Copies text, a space as U+00A0, while three bytes stay free (a no-break space and the end).
void put_words(char* buf, size_t size, size_t* pos, const char* text) {
  for (; *text && *pos + 3 < size; text++) {
    if (*text == ' ') {
      buf[(*pos)++] = char(0xC2);
      buf[(*pos)++] = char(0xA0);
    } else {
      buf[(*pos)++] = *text;
    }
  }
}

}  // namespace

void undo_name(char* buf, size_t size, const char* verb, const char* object) {
  if (!size) return;
  size_t pos = 0;
  if (verb && *verb) {
    bool one_line = object && strlen(verb) + strlen(object) + 1 < 15;
    put_words(buf, size, &pos, verb);
    if (object && *object) {
      if (one_line && pos + 3 < size) {
        buf[pos++] = char(0xC2);
        buf[pos++] = char(0xA0);
      } else if (pos + 1 < size) {
        buf[pos++] = '\n';
      }
      put_words(buf, size, &pos, object);
    }
  }
  if (pos + 1 < size) buf[pos++] = ' ';
  buf[pos < size - 1 ? pos : size - 1] = 0;
}

int undo_track_no(uintptr_t track) {
  uintptr_t tracks[16];
  int n = track ? padroute_drum_tracks(tracks) : 0;
  for (int i = 0; i < n; i++)
    if (tracks[i] == track) return i + 1;
  return 0;
}
