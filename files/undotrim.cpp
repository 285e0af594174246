#include "files/undotrim.h"

#include <algorithm>
#include <atomic>

#include "core/bklog.h"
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
void undotrim_use_level(double (*level)()) { level_reader.store(level); }
double undotrim_ram_level() {
  double (*read)() = level_reader.load();
  double v = read ? read() : -1;
  return v >= 0 && v <= 1 ? v : -1;
}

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
  long size = (blocks - 1) * kPerBlock + long(end_cur - end_first) / kEntry + long(start_last - start_cur) / kEntry;
  return size < 0 || size > kMaxSteps ? -1 : size;
}
