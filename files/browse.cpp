/*
 * Turns fader and encoder values into rows, remembers the row of each folder left, and reads
 * listing entries out of the stock's memory through the peek calls. It keeps no state of its own:
 * the caller owns the ring, the pending row and its deadline, and passes them in. Row and name
 * lookups go through browse_entry_count first, so a malformed array yields no entry.
 */
#include "files/browse.h"

#include <cstdio>
#include <cstring>

#include "core/builds/layout.h"
#include "core/peek.h"
#include "core/utf8.h"

namespace L = stock_layout;

int browse_fader_row(int rows, int f) {
  if (rows < 2) return 0;
  if (f < 0) f = 0;
  if (f > 127) f = 127;
  // The scale is inverted, so 127 gives row 0 and 0 the last row. With 101 rows, f = 64 gives 100
  // * 63 / 127 = 49. The 64-bit product cannot overflow on long lists.
  return int(int64_t(rows - 1) * (127 - f) / 127);
}

// The value is a 7-bit signed step: 1 gives 10 rows, 127 gives -1 and so -10.
int browse_scroll_rows(int value) { return 10 * (value < 64 ? value : value - 128); }

void browse_ring_store(browse_ring* ring, const char* path, int row) {
  for (auto& s : ring->slots)
    if (s.path[0] && !strcmp(s.path, path)) {
      s.row = row;
      return;
    }
  // A path too long for a slot is left out, since its cut form could match another folder.
  if (strlen(path) >= sizeof ring->slots[0].path) return;
  auto& s = ring->slots[ring->next];
  ring->next = (ring->next + 1) % kBrowseRingSlots;
  snprintf(s.path, sizeof s.path, "%s", path);
  s.row = row;
}

int browse_ring_find(const browse_ring* ring, const char* path) {
  for (const auto& s : ring->slots)
    if (s.path[0] && !strcmp(s.path, path)) return s.row;
  return -1;
}

int browse_restore_step(int pending, uint32_t deadline, uint32_t now, int selected, int rows, int* drop) {
  *drop = 0;
  if (pending < 0) return -1;
  // The signed difference stays right when the 32-bit clock wraps. A selection on neither row 0
  // nor the pending row has moved elsewhere, so the pending row gives way to it.
  if (int32_t(now - deadline) > 0 || (selected != 0 && selected != pending)) {
    *drop = 1;
    return -1;
  }
  // While the list is still too short, the row stays pending for a later call.
  return selected == 0 && rows > pending ? pending : -1;
}

void browse_a11y_text(char* out, size_t size, const char* folder, int selected, int rows, const char* name,
                      const char* type) {
  if (rows <= 0)
    snprintf(out, size, "folder=%s\nitem=empty\n", folder);
  else
    snprintf(out, size, "folder=%s\nitem=%d of %d\nname=%s\ntype=%s\n", folder, selected + 1, rows, name,
             name[0] ? type : "");
}

void browse_entry_name(const char* path, char* out, size_t size) {
  const char* slash = strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  utf8_copy(out, size < 80 ? size : 80, name);
}

long browse_entry_count(uintptr_t array) {
  uint64_t ends[2];
  if (!array || peek_bytes(ends, array + L::rows_begin, sizeof ends[0]) != 0 ||
      peek_bytes(ends + 1, array + L::rows_end, sizeof ends[1]) != 0)
    return -1;
  uint64_t begin = ends[0], end = ends[1];
  // Two null pointers pass as an empty array; a null begin with a non-null end does not.
  if (end < begin || (end - begin) % 8 || (end - begin) / 8 > uint64_t(kBrowseMaxEntries) || (!begin && end)) return -1;
  return long((end - begin) / 8);
}

uintptr_t browse_entry_at(uintptr_t array, long row) {
  long n = browse_entry_count(array);
  if (row < 0 || row >= n) return 0;
  return peek_ptr(peek_ptr(array + L::rows_begin) + 8 * uintptr_t(row));
}

size_t browse_entry_read(uintptr_t entry, char* path, size_t size, browse_entry_fields* fields) {
  if (fields) *fields = {};
  if (!size) return 0;
  path[0] = 0;
  if (!entry) return 0;
  size_t n = peek_string(entry + L::entry_path, path, size);
  if (fields) {
    fields->folder = int(peek_u32(entry + L::entry_folder, 0) & 0xff);
    fields->date = int64_t(peek_ptr(entry + L::entry_date));
  }
  return n;
}

int browse_entry_names(uintptr_t array, char (*names)[kBrowseNameSize], int max) {
  long n = browse_entry_count(array);
  if (n < 0) return -1;
  if (n > max) n = max;
  uintptr_t begin = n ? uintptr_t(peek_ptr(array + L::rows_begin)) : 0;
  for (long i = 0; i < n; i++) {
    char path[4096];
    // a name read from a cut path could be another entry's
    if (browse_entry_read(peek_ptr(begin + 8 * uintptr_t(i)), path, sizeof path, nullptr) >= sizeof path) path[0] = 0;
    browse_entry_name(path, names[i], sizeof names[i]);
  }
  return int(n);
}
