// The file browser's scrolling and row memory: the fader scrolls the list, SHIFT with the
// encoder moves ten rows a step, each folder's row comes back, and the accessibility text.
#pragma once
#include "core/common.h"

// The row the fader at value f (0-127) selects in a list of `rows`: the top is the first row.
int browse_fader_row(int rows, int f);
// The rows one SHIFT+encoder value moves: ten a step, forward below 64.
int browse_scroll_rows(int value);

// The last folders left and their rows, round robin.
constexpr int kBrowseRingSlots = 32;
struct browse_ring {
  struct slot {
    char path[256];
    int row;
  } slots[kBrowseRingSlots];
  int next;
};
// Stores the row for the folder: its own slot, else the next one round robin.
void browse_ring_store(browse_ring* ring, const char* path, int row);
// The row kept for the folder, or -1.
int browse_ring_find(const browse_ring* ring, const char* path);

// A pending row's fate at `now` with the list on `selected` of `rows`: the row to move to, or -1
// (nothing to do); `*drop` says the pending row is dropped.
int browse_restore_step(int pending, uint32_t deadline, uint32_t now, int selected, int rows, int* drop);

// The accessibility text of a shown browser.
void browse_a11y_text(char* out, size_t size, const char* folder, int selected, int rows, const char* name,
                      const char* type);
// The entry name shown for a path: the part after the last "/", cut to 79 bytes.
void browse_entry_name(const char* path, char* out, size_t size);

// A listing's entries: an array {begin, end} of 8-byte references at `array`, read safely. The
// count, or -1 when the array is not well formed (unreadable, end before begin, not whole
// references, more than 1,000,000); an empty array may hold null pointers.
constexpr long kBrowseMaxEntries = 1000000;
long browse_entry_count(uintptr_t array);
// The reference at `row`, 0 outside the array or when it cannot be read.
uintptr_t browse_entry_at(uintptr_t array, long row);
// A listed entry's path cut to size - 1 bytes ("" when unreadable), and into `fields` (when
// given) its folder bit and date (larger is newer). Returns the path's own length (more than size - 1 when cut), 0 unreadable.
struct browse_entry_fields {
  int folder;
  int64_t date;
};
size_t browse_entry_read(uintptr_t entry, char* path, size_t size, browse_entry_fields* fields);
// The names of the first `max` entries of the array (empty for a null, unreadable or cut path):
// how many, or -1 when the array is not well formed.
constexpr size_t kBrowseNameSize = 80;
int browse_entry_names(uintptr_t array, char (*names)[kBrowseNameSize], int max);

BKN_EXPORT void browse_init(uintptr_t base) BKN_WEAK;
// The stock shows (on) or hides a file browser screen.
BKN_EXPORT void browse_fsel_enable(uintptr_t screen, int on) BKN_WEAK;
// The current browser while it is shown with no other stock screen over it, else 0.
BKN_EXPORT uintptr_t browse_shown() BKN_WEAK;
BKN_EXPORT int browse_is_load() BKN_WEAK;  // 1: the current browser is Load Project
// The selected entry's name, selected again by the next list fill within 2 s.
BKN_EXPORT void browse_keep_selection(uintptr_t screen) BKN_WEAK;
// The fader and SHIFT+encoder while a browser is shown: 1 consumed.
int browse_cc(int controller, int value, int shift);
