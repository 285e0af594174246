/*
 * Reads the stock's effect data out of memory for logs, lists and lookups. Two structures are
 * walked: the effect catalogue, from the plugin manager through its scanner to groups of entries,
 * and a Knob FX table of fixed-size rows. fxdump_groups and fxdump_table check a list's bounds
 * before handing it out, and the other functions step through what these return. Both need the
 * offsets of the stock description, set by fxdump_use_stock or fetched on first use; without it
 * they report nothing.
 */
#include "mixer/fxdump.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "ui/dialog.h"

namespace {

// Published complete: the readers run on several threads.
std::atomic<const fxcat_stock*> stock;
// Plain words shared by every reader: a race costs one more locate or one more notice attempt.
std::atomic<uintptr_t> cached_manager;
std::atomic<bool> manager_cached, notice_shown;

char printable(unsigned char c) { return c >= 32 && c <= 126 ? char(c) : '.'; }

// Reads a group's entry pointer and unsigned count (-1 when unreadable).
void group_at(const fxcat_stock* s, uintptr_t g, uintptr_t* entries, uint32_t* count) {
  *entries = peek_ptr(g + s->group_entries);
  *count = peek_u32(g + s->group_count, 0xFFFFFFFFu);
}

// The uid of entry i of a group, from a block read when there is one, else read alone (0 when
// unreadable).
uint32_t entry_uid(uintptr_t entries, uint32_t i, const unsigned char* block, uint32_t first) {
  uint32_t u;
  // The block starts at entry `first`: entry 37 of a block read from 32 lies 5 entries in.
  if (block) return memcpy(&u, block + (i - first) * kFxEntrySize + kFxEntryUid, sizeof u), u;
  return peek_u32(entries + i * kFxEntrySize + kFxEntryUid, 0);
}

}  // namespace

void fxdump_use_stock(const fxcat_stock* s) { stock.store(s, std::memory_order_release); }

// Fills the offsets and sizes only; the manager lookup and the scanner class are left as the
// caller has them.
void fxdump_layout(fxcat_stock* s, const stock_layout::build_traits& t) {
  s->manager_scanner = stock_layout::plugins_list;
  s->scanner_groups = stock_layout::scanner_groups;
  s->group_entries = stock_layout::group_entries;
  s->group_count = stock_layout::group_count;
  s->knobfx_owner = t.kfx_owner;
  s->rows_in_object = t.kfx_rows_in_object;
  s->owner_rows = t.kfx_rows;
  s->row_size = t.kfx_row_size;
  s->row_bound = t.kfx_row_bound;
}
const fxcat_stock* fxdump_stock() {
  const fxcat_stock* s = stock.load(std::memory_order_acquire);
  // The function's own address is tested before the call, so a build without it simply has no
  // description. A null answer is not stored, and the next call asks again.
  if (s || !fxdump_library_stock) return s;
  s = fxdump_library_stock();
  if (s) stock.store(s, std::memory_order_release);
  return s;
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
  // Addresses up to 0x10000 are taken as no text and give "?", as does an empty string.
  bool done = text <= 0x10000;
  while (!done && len < 63) {
    unsigned char chunk[8];
    // A chunk that cannot be read ends the text, keeping the characters copied before it.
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
  // Highest byte first: 0x43434d50 becomes "CCMP".
  for (int i = 0; i < 4; i++) out[i] = printable((uid >> (24 - 8 * i)) & 0xFF);
  out[4] = 0;
}

// Returns the full row count, which can exceed what the lists show. Both outputs are zeroed first,
// so a refused table leaves no old address behind; row_size may be null, rows may not.
long fxdump_table(uintptr_t kfx, uintptr_t* rows, size_t* row_size) {
  *rows = 0;
  if (row_size) *row_size = 0;
  const fxcat_stock* s = kfx ? fxdump_stock() : nullptr;
  if (!s || !s->row_size) return 0;
  uintptr_t owner = s->rows_in_object ? kfx : peek_ptr(kfx + s->knobfx_owner);
  if (!owner) return 0;
  uintptr_t begin = peek_ptr(owner + s->owner_rows), end = peek_ptr(owner + s->owner_rows + 8);
  if (!begin || end <= begin) return 0;
  size_t len = end - begin;
  // A length that is not a whole number of rows means the pointers or the row size do not fit:
  // with rows of 100 bytes, 300 gives 3 rows and 250 is refused.
  if (len % s->row_size || len > s->row_bound) return 0;
  *rows = begin;
  if (row_size) *row_size = s->row_size;
  return long(len / s->row_size);
}

fx_rows fxdump_rows(uintptr_t kfx) {
  fx_rows r{};
  long n = fxdump_table(kfx, &r.first, &r.size);
  // Capped here, so the row functions below do not go past the list limit, while fxdump_table
  // keeps the real count.
  r.count = int(n < kFxListRows ? n : kFxListRows);
  return r;
}

uintptr_t fxdump_row(uintptr_t kfx, int row) { return fxdump_rows(kfx).at(row); }

int fxdump_kfx_rows(uintptr_t kfx) { return fxdump_rows(kfx).count; }

int fxdump_row_name(uintptr_t kfx, int row, char* buf, size_t size) {
  uintptr_t r = fxdump_row(kfx, row);
  // Without a row the buffer is left untouched, so the caller must look at the result before using
  // it.
  if (!r || !buf || !size) return 0;
  fxdump_text(peek_ptr(r + kRowName), buf, size);
  return 1;
}

uintptr_t fxdump_label_text(uintptr_t row, int k) {
  return peek_ptr(row + kRowLabel + kRowSlotStride * size_t(k) + stock_layout::string_data);
}

uintptr_t fxdump_groups(uintptr_t base, unsigned long* count) {
  if (count) *count = 0;
  if (!base) {
    bkn_log("fx: no base\n");
    return 0;
  }
  const fxcat_stock* s = fxdump_stock();
  if (!s) return 0;
  if (!manager_cached.load()) {
    // The address is stored before the flag, so a reader that sees the flag finds the address set.
    cached_manager = s->locate_manager ? s->locate_manager(base) : 0;
    manager_cached = true;
  }
  uintptr_t manager = cached_manager.load();
  uintptr_t scanner = manager ? peek_ptr(manager + s->manager_scanner) : 0;
  // The cached manager is checked again at each call. When the scanner does not have the expected
  // class the cache is dropped, so the next call locates the manager anew.
  if (!manager || !scanner || peek_ptr(scanner) != s->scanner_class) {
    bkn_log("fx: PluginManager %p / scanner %p not valid\n", (void*)manager, (void*)scanner);
    cached_manager = 0;
    manager_cached = false;
    return 0;
  }
  uintptr_t begin = peek_ptr(scanner + s->scanner_groups), end = peek_ptr(scanner + s->scanner_groups + 8);
  if (count && begin && begin <= end) *count = (end - begin) / kFxGroupRecord;  // handed out even when refused
  if (!begin || begin > end || end - begin > kFxGroupBound || (end - begin) % kFxGroupRecord) {
    bkn_log("fx: bad group list %p..%p\n", (void*)begin, (void*)end);
    return 0;
  }
  return begin;
}

// The id is the entry's position over all groups, counted from 1: with groups of 10 and 5 entries,
// the third of the second group is 10 + 2 + 1 = 13. 0 means not found.
uint32_t fxdump_effect_id(uintptr_t base, uint32_t uid) {
  unsigned long groups;
  uintptr_t g = fxdump_groups(base, &groups);
  if (!g) return 0;
  const fxcat_stock* s = fxdump_stock();
  uint32_t passed = 0;
  for (unsigned long i = 0; i < groups; i++) {
    uintptr_t entries;
    uint32_t count;
    group_at(s, g + i * kFxGroupRecord, &entries, &count);
    // A group that cannot be counted ends the search, since ids in the groups after it would come
    // out wrong.
    if (!entries || count > kFxMaxEntries) return 0;
    // a block of entries per read: each read is a system call, and a list can hold thousands;
    // a block that cannot be read whole is read entry by entry
    constexpr uint32_t kBlock = 32;
    unsigned char block[kBlock * kFxEntrySize];
    for (uint32_t k = 0; k < count; k += kBlock) {
      // The last block is shorter: 70 entries are read as 32, 32 and 6.
      uint32_t n = count - k < kBlock ? count - k : kBlock;
      bool whole = peek_bytes(block, entries + k * kFxEntrySize, n * kFxEntrySize) == 0;
      for (uint32_t j = k; j < k + n; j++)
        if (entry_uid(entries, j, whole ? block : nullptr, k) == uid) return passed + j + 1;
    }
    passed += count;
  }
  return 0;
}

void fxdump_limit_notice(uintptr_t kfx) {
  uintptr_t rows;
  // Takes the table's own count, because fxdump_rows is capped and could never exceed the limit.
  long n = fxdump_table(kfx, &rows, nullptr);
  if (n <= kFxListRows || notice_shown.load()) return;
  if (dialog_notice(kNoticeLit | kNoticeCancel, "TOO MANY EFFECTS", "The FX lists show only 64.",
                    "Remove the plugins you do", "not use from VST2 Plugins.") != 0)
    return;  // another dialog is open: the next showing tries again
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
  const fxcat_stock* s = fxdump_stock();
  bkn_log("fx: PluginManager %p groups %lu\n", (void*)cached_manager.load(), groups);
  long total = 0;
  for (unsigned long i = 0; i < groups; i++) {
    uintptr_t entries;
    uint32_t count;
    group_at(s, g + i * kFxGroupRecord, &entries, &count);
    bkn_log("fx: group %lu entries %p count %d\n", i, (void*)entries, int(count));
    // A bad group is only skipped here, unlike in fxdump_effect_id, as no numbering depends on it.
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
  size_t size;
  long n = fxdump_table(kfx, &rows, &size);
  if (n < 1) {
    bkn_log("kfx: no table\n");
    return;
  }
  for (long r = 0; r < n; r++) {
    uintptr_t row = rows + size_t(r) * size;
    uint32_t uid = peek_u32(row + kRowUid, 0);
    char four[5], name[64], shrt[64];
    fxdump_uid_chars(uid, four);
    fxdump_text(peek_ptr(row + kRowName), name, sizeof name);
    fxdump_text(peek_ptr(row + kRowShort), shrt, sizeof shrt);
    bkn_log("kfx: row %ld uid=0x%08x '%s' id=%u name=\"%s\" short=\"%s\"\n", r, uid, four,
            fxdump_effect_id(base, uid), name, shrt);
    for (int k = 0; k < kFxKnobSlots; k++) {
      int param = int(peek_u32(row + kRowParam + kRowSlotStride * k, 0xFFFFFFFFu));
      // An unreadable parameter also comes out as -1 and is skipped like an unused slot.
      if (param < 0) continue;
      char label[64];
      fxdump_text(fxdump_label_text(row, k), label, sizeof label);
      // Slots 0 to 2 are the plain knobs and those from 3 on the shifted ones: k = 4 prints
      // "SHIFT+K2".
      bkn_log("kfx:   %sK%d param %d \"%s\"\n", k >= 3 ? "SHIFT+" : "", k % 3 + 1, param, label);
    }
    uintptr_t pb = peek_ptr(row + kRowPresets), pe = peek_ptr(row + kRowPresetsEnd);
    if (!pb || pe < pb || pe - pb > kPresetListBound) continue;
    // counted, not compared: an end near the top of the address space would wrap p + 8
    for (uintptr_t p = pb, left = (pe - pb) / 8; left; p += 8, left--) {
      // Each preset entry is 8 bytes, a parameter number followed by its float value, so a 24-byte
      // list holds 3.
      int param = int(peek_u32(p, 0xFFFFFFFFu));
      float v = 0;
      peek_bytes(&v, p + 4, 4);
      bkn_log("kfx:   preset param %d = %g\n", param, double(v));
    }
  }
  bkn_log("kfx: done, %ld rows\n", n);
}
