/*
 * Measures the undo history in the stock's memory and decides how much of it may go, and which
 * sample files with it. Lists and steps are read through the peek calls and checked for order and
 * size before use. For a free-space trim the kept steps are checked and the files of the leaving
 * ones collected first, and each file is judged after the trim. The RAM loop works through the
 * calls it is handed instead. The limits, the last trimmed size and the level reader are atomics,
 * so they can be set on one thread and read on another.
 */
#include "files/undotrim.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"

namespace {
constexpr long kEntry = 24, kPerBlock = 21, kMaxSteps = 4096, kMinKept = 10;
// The list's iterators: {current, first, last, block} for its start and its end, after the block
// table and its size.
constexpr uintptr_t kStart = 16, kFinish = 48, kCur = 0, kFirst = 8, kLast = 16, kNode = 24;
}  // namespace

namespace {
std::atomic<long> limit_mib{550}, last_trimmed{-1};
std::atomic<int> ram_percent{70};
std::atomic<double (*)()> level_reader{nullptr};
}  // namespace

int undotrim_limit_set(long mib) {
  if (mib < 1 || mib > 65536) {
    bkn_log("undotrim: limit %ld MiB refused (1-65536)\n", mib);
    return -1;
  }
  limit_mib.store(mib);
  // Forgets the last trim's size, so the history counts as grown again under the new limit.
  last_trimmed.store(-1);
  bkn_log("undotrim: limit %ld MiB (test)\n", mib);
  return 0;
}

int undotrim_ramlevel_set(long percent) {
  if (percent < 1 || percent > 100) {
    bkn_log("undotrim: RAM level %ld%% refused (1-100)\n", percent);
    return -1;
  }
  ram_percent.store(int(percent));
  bkn_log("undotrim: RAM level %ld%% (test), now %.1f%%\n", percent, undotrim_ram_level() * 100.0);
  return 0;
}

long undotrim_limit() { return limit_mib.load(); }
int undotrim_ram_percent() { return ram_percent.load(); }
long undotrim_last_trimmed() { return last_trimmed.load(); }
void undotrim_set_last_trimmed(long size) { last_trimmed.store(size); }
void undotrim_use_level(double (*level)()) { level_reader.store(level); }
double undotrim_ram_level() {
  double (*read)() = level_reader.load();
  double v = read ? read() : -1;
  // A NaN fails both comparisons and so comes out as -1 too.
  return v >= 0 && v <= 1 ? v : -1;
}

undotrim_ram_result undotrim_ram_loop(const undotrim_ram_ops& ops, uintptr_t manager, double threshold, double level,
                                      long size, long index) {
  undotrim_ram_result r{level, size, index, 0};
  // The bound on r.gone ends the loop even if the calls leave level, size and index as they were.
  while (r.level >= threshold && r.index > 1 && r.gone < size) {
    // a monitor no longer located is never handed to the stock
    uintptr_t monitor = ops.monitor();
    if (!monitor) break;
    // One step less each round, so the level is measured again before another step goes.
    ops.trim_to(manager, r.size - 1);
    ops.measure(monitor);
    r.gone++;
    r.level = ops.level();
    r.size = ops.size(manager);
    r.index = ops.index(manager);
    if (r.level < 0 || r.size < 0 || r.index < 0 || r.size < r.index) break;
  }
  return r;
}

// size - index + 1 covers the redo steps and the current one. 100 steps at index 95 keep max(50,
// 10, 6) = 50, and at index 20 they keep 81. 8 steps at index 8 give 10, which means nothing to
// trim.
long undotrim_keep(long size, long index) { return std::max({size / 2, kMinKept, size - index + 1}); }

long undotrim_list_size(uintptr_t list) {
  uintptr_t start_cur = peek_ptr(list + kStart + kCur), start_last = peek_ptr(list + kStart + kLast);
  uintptr_t start_node = peek_ptr(list + kStart + kNode);
  uintptr_t end_cur = peek_ptr(list + kFinish + kCur), end_first = peek_ptr(list + kFinish + kFirst);
  uintptr_t end_node = peek_ptr(list + kFinish + kNode);
  if (!start_cur || !start_last || !start_node || !end_cur || !end_first || !end_node) return -1;
  if (end_node < start_node || (end_node - start_node) % 8 || start_last < start_cur || end_cur < end_first ||
      (start_last - start_cur) % kEntry || (end_cur - end_first) % kEntry)
    return -1;
  long blocks = long((end_node - start_node) / 8);
  if (blocks > kMaxSteps) return -1;
  // The first block counts from its current entry to its end, the last one up to the end position,
  // and those between count 21 each. Five entries at the start of a single block give -21 + 5 + 21
  // = 5.
  long size = (blocks - 1) * kPerBlock + long(end_cur - end_first) / kEntry + long(start_last - start_cur) / kEntry;
  return size < 0 || size > kMaxSteps ? -1 : size;
}

namespace L = stock_layout;

long undotrim_history_size(uintptr_t manager) { return manager ? undotrim_list_size(manager + L::cmdmgr_history) : -1; }

long undotrim_history_index(uintptr_t manager) {
  int64_t v;
  if (!manager || peek_bytes(&v, manager + L::cmdmgr_position, sizeof v) != 0) return -1;
  return v < 0 || v > kMaxSteps ? -1 : long(v);
}

namespace {

// The address of the i-th entry of the history, 0 when unreadable.
uintptr_t entry_at(uintptr_t manager, long i) {
  uintptr_t list = manager + L::cmdmgr_history;
  uintptr_t cur = peek_ptr(list + kStart + kCur), first = peek_ptr(list + kStart + kFirst);
  uintptr_t node = peek_ptr(list + kStart + kNode);
  if (!cur || !first || !node || cur < first || (cur - first) % kEntry || i < 0) return 0;
  // Counts from the start of the first block, as the oldest entry need not sit in its first slot.
  // With that entry in slot 20, i = 3 gives 23: the second block, slot 2.
  long at = long((cur - first) / kEntry) + i;
  uintptr_t block = peek_ptr(node + uintptr_t(at / kPerBlock) * 8);
  return block ? block + uintptr_t(at % kPerBlock) * kEntry : 0;
}

bool is_path_class(const undotrim_classes& c, uintptr_t vt) {
  for (uintptr_t p : c.path)
    if (p && p == vt) return true;
  return false;
}

// A compound step's children {begin, end} of 16-byte entries; false when unreadable or too many.
bool children_of(uintptr_t group, uintptr_t* begin, long* n) {
  uintptr_t b = peek_ptr(group + L::group_children), e = peek_ptr(group + L::group_children + 8);
  // Two null pointers are an empty group, with n = 0; just one null is refused.
  if ((!b) != (!e) || e < b || (e - b) % L::group_child_size || (e - b) / L::group_child_size > 4096) return false;
  *begin = b;
  *n = long((e - b) / L::group_child_size);
  return true;
}

}  // namespace

uintptr_t undotrim_history_step(uintptr_t manager, long i, uintptr_t group_vt) {
  long size = undotrim_history_size(manager);
  if (i < 0 || i >= size) return 0;
  uintptr_t e = entry_at(manager, i), command = e ? peek_ptr(e) : 0;
  // A group_vt of 0 matches no step.
  return command && group_vt && peek_ptr(command) == group_vt ? command : 0;
}

int undotrim_kept_ok(uintptr_t manager, long from, long to, const undotrim_classes& c, uintptr_t* offender) {
  *offender = 0;
  for (long i = from; i < to; i++) {
    uintptr_t g = undotrim_history_step(manager, i, c.group), begin;
    long n;
    // One step that can't be read is enough for 0, and free_space_trim then deletes no file at
    // all.
    if (!g || !children_of(g, &begin, &n)) return 0;
    for (long k = 0; k < n; k++) {
      uintptr_t child = peek_ptr(begin + uintptr_t(k) * L::group_child_size), vt = child ? peek_ptr(child) : 0;
      if (!vt) return 0;
      // A nested compound is refused because its own children are not looked into here.
      if (vt == c.group || is_path_class(c, vt)) {
        *offender = vt;
        return 0;
      }
    }
  }
  return 1;
}

int undotrim_collect(uintptr_t manager, long count, const undotrim_classes& c, undotrim_file* out, int max,
                     void (*weak_add)(uintptr_t control)) {
  int got = 0;
  for (long i = 0; i < count && got < max; i++) {
    uintptr_t g = undotrim_history_step(manager, i, c.group), begin;
    long n;
    // Skipping a step only means that its files are not collected and so stay where they are.
    if (!g || !children_of(g, &begin, &n)) continue;
    for (long k = 0; k < n && got < max; k++) {
      uintptr_t child = peek_ptr(begin + uintptr_t(k) * L::group_child_size);
      if (!child || !c.sample_file || peek_ptr(child) != c.sample_file) continue;
      uintptr_t sample = peek_ptr(child + L::samplecmd_sample), control = peek_ptr(child + L::samplecmd_control);
      uint64_t len = 0;
      uintptr_t text = sample ? peek_ptr(sample + L::sample_path) : 0;
      // 511 bytes and the closing zero fill `path` exactly.
      if (!control || !text || peek_bytes(&len, sample + L::sample_path + 8, 8) != 0 || len == 0 || len > 511) continue;
      bool seen = false;
      // Several commands can share one control block. A second entry for it would have the same
      // file judged twice.
      for (int j = 0; j < got; j++) seen = seen || out[j].control == control;
      if (seen || peek_bytes(out[got].path, text, len) != 0) continue;
      out[got].path[len] = 0;
      // A zero byte inside the text would end the path early and make it name another file.
      if (strlen(out[got].path) != len) continue;
      out[got].control = control;
      // Taken once the entry is complete, so each counted entry holds exactly one reference for
      // the caller to drop.
      weak_add(control);
      got++;
    }
  }
  return got;
}

int undotrim_in_folder(const char* folder, const char* path) {
  size_t n = strlen(folder);
  // For the folder /a/b, the path /a/b/c passes, while /a/bc/d, /a/b/ and /a/b/c/d do not. An
  // empty folder gives 0.
  return n && !strncmp(path, folder, n) && path[n] == '/' && path[n + 1] && !strchr(path + n + 1, '/');
}

int undotrim_pooled(uintptr_t pool, const char* path) {
  uint64_t ends[2];
  if (peek_bytes(ends, pool, sizeof ends) != 0) return -1;
  uintptr_t b = ends[0], e = ends[1];
  if (!b && !e) return 0;
  if (!b || e < b || (e - b) % L::pool_entry_size || (e - b) / L::pool_entry_size > 4096) return -1;
  size_t want = strlen(path);
  char name[512];
  for (uintptr_t at = b; at < e; at += L::pool_entry_size) {
    uint64_t entry[2];  // text, length
    if (peek_bytes(entry, at, sizeof entry) != 0) return -1;
    // Only an entry of the same length can match, so the text of the others is not read and can't
    // cause a -1.
    if (entry[1] != want) continue;
    if (!entry[0] || want >= sizeof name || peek_bytes(name, entry[0], want) != 0) return -1;
    if (!strncasecmp(name, path, want)) return 1;
  }
  return 0;
}

int undotrim_keeps(const char* folder, const char* path, int use, int pooled) {
  // Any count but 0 keeps the file, a negative one included.
  if (use != 0) return 1;
  if (!undotrim_in_folder(folder, path)) return 2;
  struct stat st;
  // A file that is already gone ends here too, so the caller does not try to unlink it.
  if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 3;
  return pooled ? 4 : 0;
}
