#include "mixer/fxdump.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/peek.h"
#include "ui/dialog.h"

namespace {

const fxcat_stock* stock;
// Plain words shared by every reader: a race costs one more locate or one more notice attempt.
std::atomic<uintptr_t> cached_manager;
std::atomic<bool> manager_cached, notice_shown;

char printable(unsigned char c) { return c >= 32 && c <= 126 ? char(c) : '.'; }

// Reads a group's entry pointer and unsigned count (-1 when unreadable).
void group_at(uintptr_t g, uintptr_t* entries, uint32_t* count) {
  *entries = peek_ptr(g + stock->group_entries);
  *count = peek_u32(g + stock->group_count, 0xFFFFFFFFu);
}

}  // namespace

void fxdump_use_stock(const fxcat_stock* s) { stock = s; }
const fxcat_stock* fxdump_stock() {
  if (!stock && fxdump_library_stock) stock = fxdump_library_stock();
  return stock;
}

void fxdump_reset_for_test() {
  cached_manager = 0;
  manager_cached = false;
  notice_shown = false;
}

void fxdump_text(uintptr_t text, char* out, size_t n) {
  if (!out || !n) return;
  char copy[64];
  size_t len = 0;
  bool done = text <= 0x10000;
  while (!done && len < 63) {
    unsigned char chunk[8];
    if (peek_bytes(chunk, text + len, 8) != 0) break;
    for (int i = 0; i < 8 && len < 63; i++) {
      if (!chunk[i]) {
        done = true;
        break;
      }
      copy[len++] = printable(chunk[i]);
    }
  }
  if (!len) std::strcpy(copy, "?"), len = 1;
  copy[len] = 0;
  size_t keep = len < n - 1 ? len : n - 1;  // every byte is printable ASCII: any cut is whole
  std::memcpy(out, copy, keep);
  out[keep] = 0;
}

void fxdump_uid_chars(uint32_t uid, char out[5]) {
  for (int i = 0; i < 4; i++) out[i] = printable((uid >> (24 - 8 * i)) & 0xFF);
  out[4] = 0;
}

long fxdump_table(uintptr_t kfx, uintptr_t* rows) {
  *rows = 0;
  if (!kfx || !fxdump_stock() || !stock->row_size) return 0;
  uintptr_t owner = stock->rows_in_object ? kfx : peek_ptr(kfx + stock->knobfx_owner);
  if (!owner) return 0;
  uintptr_t begin = peek_ptr(owner + stock->owner_rows), end = peek_ptr(owner + stock->owner_rows + 8);
  if (!begin || end <= begin) return 0;
  size_t len = end - begin;
  if (len % stock->row_size || len > stock->row_bound) return 0;
  *rows = begin;
  return long(len / stock->row_size);
}

uintptr_t fxdump_row(uintptr_t kfx, int row) {
  uintptr_t rows;
  long n = fxdump_table(kfx, &rows);
  return row >= 0 && row < n && row < kFxListRows ? rows + size_t(row) * stock->row_size : 0;
}

int fxdump_kfx_rows(uintptr_t kfx) {
  uintptr_t rows;
  long n = fxdump_table(kfx, &rows);
  return int(n < kFxListRows ? n : kFxListRows);
}

int fxdump_row_name(uintptr_t kfx, int row, char* buf, size_t size) {
  uintptr_t r = fxdump_row(kfx, row);
  if (!r || !buf || !size) return 0;
  fxdump_text(peek_ptr(r + kRowName), buf, size);
  return 1;
}

uintptr_t fxdump_groups(uintptr_t base, unsigned long* count) {
  if (count) *count = 0;
  if (!base) {
    bkn_log("fx: no base\n");
    return 0;
  }
  if (!fxdump_stock()) return 0;
  if (!manager_cached.load()) {
    cached_manager = stock->locate_manager ? stock->locate_manager(base) : 0;
    manager_cached = true;
  }
  uintptr_t manager = cached_manager.load();
  uintptr_t scanner = manager ? peek_ptr(manager + stock->manager_scanner) : 0;
  if (!manager || !scanner || peek_ptr(scanner) != stock->scanner_class) {
    bkn_log("fx: PluginManager %p / scanner %p not valid\n", (void*)manager, (void*)scanner);
    cached_manager = 0;
    manager_cached = false;
    return 0;
  }
  uintptr_t begin = peek_ptr(scanner + stock->scanner_groups), end = peek_ptr(scanner + stock->scanner_groups + 8);
  if (count && begin && begin <= end) *count = (end - begin) / kFxGroupRecord;
  if (!begin || begin > end || end - begin > kFxGroupBound || (end - begin) % kFxGroupRecord) {
    bkn_log("fx: bad group list %p..%p\n", (void*)begin, (void*)end);
    if (count) *count = 0;
    return 0;
  }
  return begin;
}

uint32_t fxdump_effect_id(uintptr_t base, uint32_t uid) {
  unsigned long groups;
  uintptr_t g = fxdump_groups(base, &groups);
  if (!g) return 0;
  uint32_t passed = 0;
  for (unsigned long i = 0; i < groups; i++) {
    uintptr_t entries;
    uint32_t count;
    group_at(g + i * kFxGroupRecord, &entries, &count);
    if (!entries || count > kFxMaxEntries) return 0;
    // a block of entries per read: each read is a system call, and a list can hold thousands
    constexpr uint32_t kBlock = 32;
    unsigned char block[kBlock * kFxEntrySize];
    for (uint32_t k = 0; k < count; k += kBlock) {
      uint32_t n = count - k < kBlock ? count - k : kBlock;
      if (peek_bytes(block, entries + k * kFxEntrySize, n * kFxEntrySize) != 0) return 0;
      for (uint32_t j = 0; j < n; j++) {
        uint32_t u;
        memcpy(&u, block + j * kFxEntrySize + kFxEntryUid, sizeof u);
        if (u == uid) return passed + k + j + 1;
      }
    }
    passed += count;
  }
  return 0;
}

void fxdump_limit_notice(uintptr_t kfx) {
  uintptr_t rows;
  long n = fxdump_table(kfx, &rows);
  if (n <= kFxListRows || notice_shown.load()) return;
  dialog_spec d{};
  d.title = "TOO MANY EFFECTS";
  d.lines[0] = "The FX lists show only 64.";
  d.lines[1] = "Remove the plugins you do";
  d.lines[2] = "not use from VST2 Plugins.";
  d.b3_label = "OK";
  d.b3_highlight = 1;
  if (dialog_ask(&d) != 0) return;  // another dialog is open: the next showing tries again
  notice_shown = true;
  bkn_log("fx: %ld Knob FX rows, lists show %d: notice\n", n, kFxListRows);
}

void fxdump_run(uintptr_t base) {
  unsigned long groups;
  uintptr_t g = fxdump_groups(base, &groups);
  if (!g) {
    bkn_log("fx: no dump\n");
    return;
  }
  bkn_log("fx: PluginManager %p groups %lu\n", (void*)cached_manager.load(), groups);
  long total = 0;
  for (unsigned long i = 0; i < groups; i++) {
    uintptr_t entries;
    uint32_t count;
    group_at(g + i * kFxGroupRecord, &entries, &count);
    bkn_log("fx: group %lu entries %p count %d\n", i, (void*)entries, int(count));
    if (!entries || count < 1 || count > kFxMaxEntries) continue;
    total += count;
    for (uint32_t k = 0; k < count; k++) {
      uintptr_t e = entries + k * kFxEntrySize;
      uint32_t uid = peek_u32(e + kFxEntryUid, 0);
      char four[5], name[64], format[64];
      fxdump_uid_chars(uid, four);
      fxdump_text(peek_ptr(e + kFxEntryName), name, sizeof name);
      fxdump_text(peek_ptr(e + kFxEntryFormat), format, sizeof format);
      bkn_log("fx: g=%lu i=%d uid=0x%08x '%s' name=\"%s\" format=\"%s\"\n", i, int(k), uid, four, name, format);
    }
  }
  bkn_log("fx: done, %ld entries\n", total);
}

void fxdump_kfx(uintptr_t base, uintptr_t kfx) {
  uintptr_t rows;
  long n = fxdump_table(kfx, &rows);
  if (n < 1) {
    bkn_log("kfx: no table\n");
    return;
  }
  for (long r = 0; r < n; r++) {
    uintptr_t row = rows + size_t(r) * stock->row_size;
    uint32_t uid = peek_u32(row + kRowUid, 0);
    char four[5], name[64], shrt[64];
    fxdump_uid_chars(uid, four);
    fxdump_text(peek_ptr(row + kRowName), name, sizeof name);
    fxdump_text(peek_ptr(row + kRowShort), shrt, sizeof shrt);
    bkn_log("kfx: row %ld uid=0x%08x '%s' id=%u name=\"%s\" short=\"%s\"\n", r, uid, four,
            fxdump_effect_id(base, uid), name, shrt);
    for (int k = 0; k < kFxKnobSlots; k++) {
      int param = int(peek_u32(row + kRowParam + kRowSlotStride * k, 0xFFFFFFFFu));
      if (param < 0) continue;
      char label[64];
      fxdump_text(peek_ptr(row + kRowLabel + kRowSlotStride * k), label, sizeof label);
      bkn_log("kfx:   %sK%d param %d \"%s\"\n", k >= 3 ? "SHIFT+" : "", k % 3 + 1, param, label);
    }
    uintptr_t pb = peek_ptr(row + kRowPresets), pe = peek_ptr(row + kRowPresetsEnd);
    if (!pb || pe < pb || pe - pb > kPresetListBound) continue;
    // counted, not compared: an end near the top of the address space would wrap p + 8
    for (uintptr_t p = pb, left = (pe - pb) / 8; left; p += 8, left--) {
      int param = int(peek_u32(p, 0xFFFFFFFFu));
      float v = 0;
      peek_bytes(&v, p + 4, 4);
      bkn_log("kfx:   preset param %d = %g\n", param, double(v));
    }
  }
  bkn_log("kfx: done, %ld rows\n", n);
}
