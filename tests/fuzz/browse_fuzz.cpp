// The browsers' entry readers over listings of any words: arrays whose ends point anywhere, entries
// whose path and name records point into texts, past them or anywhere. Every read ends, the names
// and paths end inside their buffers, and the sort orders of two entries agree both ways round.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/builds/layout.h"
#include "files/browse.h"
#include "files/browsesort.h"
#include "tests/fuzz/fuzz_input.h"

namespace L = stock_layout;

namespace {

constexpr int kEntries = 8, kTexts = 4;
// An entry's bytes stop after its eight-byte date; a field put beyond that would write into the
// next entry.
constexpr size_t kEntrySize = L::entry_date + 8;

alignas(8) uint8_t entries[kEntries][kEntrySize];
alignas(8) uintptr_t refs[kEntries + 2];
alignas(8) char texts[kTexts][48];
alignas(8) uintptr_t array[2];
char names[kEntries + 2][kBrowseNameSize];

// Gives null, an entry's start, a pointer slot shifted by 0 to 3 bytes, a place inside a text or
// an entry, or any word at all. The last may be unmapped, so the readers have to survive addresses
// that can't be read.
uintptr_t address(fuzz_input& in) {
  switch (in.byte() % 6) {
    case 0: return 0;
    case 1: return uintptr_t(entries[in.byte() % kEntries]);
    case 2: return uintptr_t(&refs[in.byte() % (kEntries + 2)]) + in.byte() % 4;
    case 3: return uintptr_t(texts[in.byte() % kTexts]) + in.byte() % 48;
    case 4: return uintptr_t(entries[in.byte() % kEntries]) + in.byte() % kEntrySize;
    default: return in.take<uintptr_t>();
  }
}

bool ends_inside(const char* s, size_t size) { return strnlen(s, size) < size; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in{data, size};
  for (auto& t : texts) in.raw(t, sizeof t);
  for (auto& e : entries) {
    put(e, L::entry_path + L::string_data, address(in));
    // Two times in three the size is 0 to 63, which can already run past a 48-byte text; otherwise
    // it is any 64-bit value.
    put(e, L::entry_path + L::string_size, uint64_t(in.byte() % 3 ? in.byte() % 64 : in.take<uint64_t>()));
    put(e, L::entry_name + L::string_data, address(in));
    put(e, L::entry_name + L::string_size, uint64_t(in.byte() % 3 ? in.byte() % 64 : in.take<uint64_t>()));
    put(e, L::entry_folder, in.byte());
    put(e, L::entry_date, in.take<int64_t>());
  }
  for (auto& r : refs) r = in.byte() % 4 ? uintptr_t(entries[in.byte() % kEntries]) : address(in);
  array[0] = in.byte() % 2 ? uintptr_t(refs) : address(in);
  // The end lies 0 to 10 slots of 8 bytes after the start, and 10 is exactly the end of `refs`
  // when the array starts there.
  array[1] = in.byte() % 2 ? array[0] + 8 * (in.byte() % (kEntries + 3)) : address(in);
  uintptr_t at = in.byte() % 8 ? uintptr_t(array) : address(in);

  long n = browse_entry_count(at);
  if (n < -1 || n > kBrowseMaxEntries) __builtin_trap();
  int got = browse_entry_names(at, names, kEntries + 2);
  // A count of -1 passes through, and a larger one is capped at the room given: 37 entries fill 10
  // names.
  if (got != (n < 0 ? -1 : n > kEntries + 2 ? kEntries + 2 : n)) __builtin_trap();
  for (int i = 0; i < got; i++)
    if (!ends_inside(names[i], sizeof names[i])) __builtin_trap();

  char pa[32], pb[32];
  browse_entry_fields fa, fb;
  uintptr_t a = browse_entry_at(at, long(in.byte()) - 2), b = browse_entry_at(at, in.byte());
  if (n <= 0 && (a || b)) __builtin_trap();
  // fa and fb start uninitialised and are compared below, so the read must fill them for a null
  // entry too.
  size_t la = browse_entry_read(a, pa, sizeof pa, &fa), lb = browse_entry_read(b, pb, sizeof pb, &fb);
  if (!ends_inside(pa, sizeof pa) || !ends_inside(pb, sizeof pb)) __builtin_trap();
  // The string may be shorter than the returned length, as a zero byte inside the path ends it
  // early, but not longer. A null entry gives length 0 and an empty path.
  if ((la < sizeof pa && strlen(pa) > la) || (!a && (la || pa[0]))) __builtin_trap();
  for (int order = 0; order < 3; order++) {
    browsesort_entry ea{fa.folder, pa, fa.date}, eb{fb.folder, pb, fb.date};
    // Swapped arguments must give the exact negative, not just the other sign; a sort relies on
    // the two directions agreeing.
    if (browsesort_order(order, ea, eb) != -browsesort_order(order, eb, ea)) __builtin_trap();
    if (browsesort_order(order, ea, ea) != 0) __builtin_trap();
    // the comparator's own reads of the records, also of addresses that are no entries
    uintptr_t x = in.byte() % 4 ? a : address(in), y = in.byte() % 4 ? b : address(in);
    if (browsesort_compare_entries(order, x, y) != -browsesort_compare_entries(order, y, x)) __builtin_trap();
    if (browsesort_compare_entries(order, x, x) != 0) __builtin_trap();
  }
  return 0;
}
