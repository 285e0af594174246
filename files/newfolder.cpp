/*
 * Answers questions about the browser's paths and names: whether a path is a kit file, lies on a
 * mounted drive or holds the loaded project, and whether a typed name can become a folder. It also
 * reads the browser's folder text out of memory through a reader the caller supplies, and shortens
 * a name for display. The functions here keep no state between calls; answers come back as an int
 * or as text in the caller's buffer.
 */
#include "files/newfolder.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "core/safefile.h"
#include "core/utf8.h"
#include "files/hideauto.h"

namespace {

bool ends_with(const char* s, size_t n, const char* tail) {
  size_t t = strlen(tail);
  return n >= t && !strcasecmp(s + n - t, tail);
}

}  // namespace

int newfolder_is_kit_path(const char* path) {
  if (!path) return 0;
  size_t n = strnlen(path, 4096);
  if (n >= 5 && n <= 4094 && (ends_with(path, n, ".xpm") || ends_with(path, n, ".xtd"))) return 1;
  return n > 10 && n < 4096 && ends_with(path, n, ".vazsample");
}

int newfolder_on_drive(const char* folder) {
  return folder && !strncmp(folder, "/media/", 7) && strnlen(folder, 4095) < 4095;
}

void newfolder_folder_text(newfolder_read_fn read, uintptr_t at, char* out, size_t size) {
  constexpr size_t kMax = 4095, kBlock = 256;
  if (!size) return;
  size_t limit = size - 1 < kMax ? size - 1 : kMax;
  size_t have = 0;
  while (have < limit) {
    size_t n = limit - have < kBlock ? limit - have : kBlock;
    if (read(out + have, at + have, n) != 0) {
      // the text may end just before memory that cannot be read
      while (have < limit && read(out + have, at + have, 1) == 0) {
        if (!out[have]) return;
        have++;
      }
      break;
    }
    // The end lies in this block, so the text is complete.
    if (memchr(out + have, 0, n)) return;
    have += n;
  }
  // Reached when the text has no end within the limit or memory stops being readable. A cut path
  // could name another folder, so the result is empty.
  out[0] = 0;
}

int newfolder_name_check(const char* folder, const char* name) {
  if (!name || !name[0] || !strcmp(name, ".") || !strcmp(name, "..") || strpbrk(name, "/\\:*?\"<>|")) return 1;
  // The 1 is for the '/' between them.
  return strlen(folder) + 1 + strlen(name) > 4095 ? 2 : 0;
}

void newfolder_display_name(const char* path, char* out, size_t size) {
  const char* slash = strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  // 28 characters, never a split one
  size_t n = utf8_prefix(name, 28);
  snprintf(out, size, "%.*s%s", int(n), name, name[n] ? "..." : "");
}

int newfolder_holds_project(const char* folder, const char* path_file) {
  char bytes[8192];
  long n = path_file ? safefile_read(path_file, bytes, sizeof bytes - 1) : -1;
  if (n < 0) return 0;
  bytes[n] = 0;
  char* line = strchr(bytes, '\n');
  if (!line) return 0;
  line++;
  line[strcspn(line, "\r\n")] = 0;
  if (strlen(line) > 4095 || !line[0]) return 0;
  size_t f = strlen(folder);
  // The '/' test keeps "/media/a/Kit" from matching "/media/a/Kits/x.xpj".
  if (f && !strncasecmp(line, folder, f) && line[f] == '/') return 1;
  size_t p = strlen(line);
  if (!ends_with(line, p, ".xpj")) return 0;
  char data[4200];
  snprintf(data, sizeof data, "%.*s_[ProjectData]", int(p - 4), line);
  return !strcasecmp(data, folder);
}

int newfolder_is_autorun(const char* path) { return hideauto_is_autorun(path); }
