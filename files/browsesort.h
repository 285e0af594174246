// The browsers' sort orders: Name, Date (newer first) and Type (by extension), folders first,
// one order for Sample Select and one for Load Project.
#pragma once
#include "core/common.h"
#include "core/peek.h"

// What an order says of two entries: -1 a first, 1 b first, 0 the stock's name order decides.
// order 0 Name, 1 Date, 2 Type.
struct browsesort_entry {
  int folder;
  const char* path;  // the entry's path or name
  int64_t date;      // larger is newer
};
int browsesort_order(int order, const browsesort_entry& a, const browsesort_entry& b);
// How the comparator reads the n ranges of a listed entry: at[i] is the range's bytes, read in
// place (len bytes at src) or copied to dst, or null when they do not read.
using browsesort_read_fn = void(const peek_range* ranges, int n, const unsigned char** at);
// Copies the ranges in one batched safe read (for addresses that may be no entry).
void browsesort_read_safe(const peek_range* ranges, int n, const unsigned char** at);
// Reads the ranges in place: only for entries the stock's own sort hands over, live while it reads.
void browsesort_read_direct(const peek_range* ranges, int n, const unsigned char** at);
// The order of two listed entries (the stock's records at a and b), read through `read` in two
// calls at most: the records, then for Type both names. A record that does not read counts as a
// file of date 0 with no name, so the order stays consistent. As browsesort_order.
int browsesort_compare_entries(int order, uintptr_t a, uintptr_t b, browsesort_read_fn* read = browsesort_read_safe);
// The extension of a path's last part: after its last ".", empty without one or when the only
// "." is the first character.
const char* browsesort_extension(const char* path);
// "Sort: Name", "Sort: Date", "Sort: Type".
const char* browsesort_order_name(int order);

BKN_EXPORT void browsesort_init(uintptr_t base) BKN_WEAK;
// A browser is shown: its list's comparator is registered for the browser's kind.
void browsesort_attach(uintptr_t screen) BKN_WEAK;
// Puts the order on the screen's B1 label (on), or gives it "Back" again (UI thread).
void browsesort_label(uintptr_t screen, int on) BKN_WEAK;
