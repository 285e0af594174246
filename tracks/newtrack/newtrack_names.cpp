// Default track names that follow positions, and names made unique with a numbered suffix.
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/utf8.h"
#include "tracks/newtrack/newtrack.h"

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

void default_name(int index, char out[32]) { snprintf(out, 32, "Track %d", index + 1); }

// Another drum track than `index` carries `name`.
bool carried_by_other(const char (*names)[32], int count, int index, const char* name) {
  for (int j = 0; j < count; j++)
    if (j != index && strcmp(names[j], name) == 0) return true;
  return false;
}

// Updates the local copy after the callback, so later collision checks in the same run see the new
// name.
void set_name(char (*names)[32], int index, const char* name, newtrack_rename_fn rename, void* ctx) {
  rename(ctx, index, name);
  snprintf(names[index], 32, "%s", name);
}

}  // namespace

// Accepts "Track 7" and "Track 12-3"; rejects "Track 0", "Track 07", "Track 12345" and "Track 3-".
// A name that fails counts as the user's own and is not renumbered.
bool newtrack_default_like(const char* name) {
  if (strncmp(name, "Track ", 6) != 0) return false;
  const char* p = name + 6;
  int n = 0;
  while (digit(p[n])) n++;
  if (n < 1 || n > 4 || p[0] == '0') return false;
  p += n;
  if (*p == '-') {
    if (!digit(*++p)) return false;
    while (digit(*p)) p++;
  }
  return *p == 0;
}

// Lists the default-like names that no longer match their position, then renames each once its
// wanted name is free. With "Track 2", "Track 1" both block each other: the first is parked, the
// second becomes "Track 2", and the next pass gives the first "Track 1".
void newtrack_renumber_names(char (*names)[32], int count, newtrack_rename_fn rename, void* ctx) {
  bool listed[kNewtrackMax] = {};
  int left = 0;
  count = count < kNewtrackMax ? count : kNewtrackMax;
  for (int i = 0; i < count; i++) {
    char want[32];
    default_name(i, want);
    listed[i] = newtrack_default_like(names[i]) && strcmp(names[i], want) != 0;
    left += listed[i];
  }
  for (int pass = 0; pass < kNewtrackMax + 1 && left > 0; pass++) {
    bool named = false;
    for (int i = 0; i < count; i++) {
      char want[32];
      default_name(i, want);
      if (!listed[i] || carried_by_other(names, count, i, want)) continue;
      bkn_log("newtrack: renumber track %d \"%s\" -> \"%s\"\n", i + 1, names[i], want);
      set_name(names, i, want, rename, ctx);
      listed[i] = false;
      left--;
      named = true;
    }
    if (named) continue;
    for (int i = 0; i < count; i++) {
      if (!listed[i]) continue;
      bkn_log("newtrack: renumber ring, track %d parked\n", i + 1);
      // "Track 0" is no position's default, so it blocks nobody. The entry stays listed and gets
      // its real name in a later pass.
      set_name(names, i, "Track 0", rename, ctx);
      break;
    }
  }
}

// Returns the suffix number used, or 0 when -2 to -17 are all taken. A skip of -1 compares against
// every name.
int newtrack_free_suffix(const char* base, const char (*names)[128], int count, int skip, char* out, size_t size) {
  for (int k = 2; k <= 17; k++) {
    char suffix[8];
    size_t n = size_t(snprintf(suffix, sizeof suffix, "-%d", k));
    // Leaves room for suffix and terminator: with size 128 and "-2", at most 125 bytes of base
    // remain.
    size_t cut = size > n ? utf8_cut(base, size - 1 - n) : 0;
    snprintf(out, size, "%.*s%s", int(cut), base, suffix);
    bool used = false;
    for (int j = 0; j < count && !used; j++) used = j != skip && strcmp(names[j], out) == 0;
    if (!used) return k;
  }
  return 0;
}

// The first holder keeps its name: Kit, Kit, Kit becomes Kit, Kit-2, Kit-3. A repeat with no free
// suffix stays as it is.
int newtrack_unique_names_of(char (*names)[128], int count, newtrack_rename_fn write, void* ctx) {
  int changed = 0;
  for (int i = 1; i < count; i++) {
    bool repeated = false;
    for (int j = 0; j < i && !repeated; j++) repeated = strcmp(names[j], names[i]) == 0;
    char fresh[128];
    if (!repeated || !newtrack_free_suffix(names[i], names, count, -1, fresh, sizeof fresh)) continue;
    bkn_log("newtrack: load: track %d \"%s\" -> \"%s\"\n", i + 1, names[i], fresh);
    write(ctx, i, fresh);
    // The next search must see this name as taken.
    memcpy(names[i], fresh, sizeof fresh);
    changed++;
  }
  return changed;
}
