#include "files/browse.h"

#include <cstdio>
#include <cstring>

#include "core/utf8.h"

int browse_fader_row(int rows, int f) {
  if (rows < 2) return 0;
  if (f < 0) f = 0;
  if (f > 127) f = 127;
  return int(int64_t(rows - 1) * (127 - f) / 127);
}

int browse_scroll_rows(int value) { return 10 * (value < 64 ? value : value - 128); }

void browse_ring_store(browse_ring* ring, const char* path, int row) {
  for (auto& s : ring->slots)
    if (s.path[0] && !strcmp(s.path, path)) {
      s.row = row;
      return;
    }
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
  if (int32_t(now - deadline) > 0 || (selected != 0 && selected != pending)) {
    *drop = 1;
    return -1;
  }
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
