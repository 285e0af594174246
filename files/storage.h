// The file screens' start drive and home folder.
#pragma once
#include "core/common.h"

// What opening a browser from a main screen does.
struct storage_choice {
  enum { none, home, drive } action;
  int ext;          // the drive wanted: 1 the card
  int switch_drive; // the browser is on the other drive: the toggle (and the drive) change
};
// home_on: "Sample Select Opens" is Home Folder; home_exists / home_ext: the home path exists /
// lies on the card; bits: the storage state (bit 0 the card can be used, bit 1 on the internal
// drive), or -1 without one; mode: 0 Sample Select, 1 Load Project; start: that browser's
// "Start Drive" (0 Internal, 1 External, 2 Last Used).
storage_choice storage_decide(int home_on, const char* home, int home_exists, int home_ext, long bits, int mode,
                              int start);

// What the 30 ms poller saw in view, and the file screen whose show ran last. The stock marks a
// screen shown before its show routine returns, so a poll may see the file screen itself while
// it is still being opened from another one.
struct storage_seen {
  uintptr_t last, last_vt;      // 0 until a screen is seen
  uintptr_t before_vt;          // the screen in view before `last`
  uintptr_t shown;              // a file screen whose show ran, 0 once another screen is in view
};
// The poller found `screen` (vtable offset vt) in view.
void storage_seen_poll(storage_seen* s, uintptr_t screen, uintptr_t vt);
// A file screen is shown: 1 with the vtable offset of the screen it is opened from (0: none
// seen yet) in *from_vt; 0 when it was already in view and is only shown again.
int storage_seen_show(storage_seen* s, uintptr_t screen, uintptr_t* from_vt);

BKN_EXPORT void storage_init(uintptr_t base) BKN_WEAK;
// The stock shows (on) or hides a file browser screen.
int storage_fsel_enable(uintptr_t screen, int on);
// The stock shows (on) or leaves the Save Project screen.
int storage_psave_enable(uintptr_t screen, int on);
// The name-entry module: the stock shows the Save Sample screen.
BKN_EXPORT void storage_ssave_shown(uintptr_t screen) BKN_WEAK;
