/*
 * Decides where a file browser opens and remembers which screen it came from. storage_decide tries
 * the home folder, then the start drive, else answers none. Poll and show update one storage_seen.
 */
#include "files/storage.h"

#include <cstring>

storage_choice storage_decide(int home_on, const char* home, int home_exists, int home_ext, long bits, int mode,
                              int start) {
  bool has = bits >= 0, card = has && (bits & 1), internal = has && (bits & 2);
  if (home_on && home && home[0] && strlen(home) <= 109 && has && mode == 0 && home_exists && (!home_ext || card))
    return {storage_choice::home, home_ext ? 1 : 0, internal == (home_ext != 0)};
  if ((start != 0 && start != 1) || !has || !card) return {storage_choice::none, 0, 0};
  // Bits 3 with start 1: on the internal drive, card wanted, so switch_drive is 1.
  return {storage_choice::drive, start, internal == (start == 1)};
}

void storage_seen_poll(storage_seen* s, uintptr_t screen, uintptr_t vt) {
  if (screen == s->last) {
    s->last_vt = vt;
    return;
  }
  if (s->shown != screen) s->shown = 0;
  // Must precede the last_vt write below, or storage_seen_show would hand back the new screen's
  // own offset.
  s->before_vt = s->last_vt;
  s->last = screen;
  s->last_vt = vt;
}

int storage_seen_show(storage_seen* s, uintptr_t screen, uintptr_t* from_vt) {
  if (s->last != screen) {
    *from_vt = s->last_vt;
  } else if (s->shown == screen) {
    return 0;
  } else {
    *from_vt = s->before_vt;  // seen while its show ran: it came from the screen before
  }
  s->shown = screen;
  return 1;
}
