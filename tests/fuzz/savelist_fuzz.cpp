// Pool vectors and sample sets in any shape (repeated, null and foreign samples, looped node
// lists, like names): the kept entries are the old ones in order, and every other one is
// released exactly once.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "files/savelist.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

constexpr int kSamples = 16, kEntries = 64, kNodes = 32;
// A sample is known only by the address of its names slot, which sample_index turns back into an
// index; null and foreign addresses give -1.
char names[kSamples][4], files[kSamples][4];
uint64_t sample_addr(int i) { return reinterpret_cast<uint64_t>(&names[i]); }
int sample_index(uint64_t p) {
  for (int i = 0; i < kSamples; i++)
    if (sample_addr(i) == p) return i;
  return -1;
}
savelist_entry entries[kEntries], before[kEntries];
int entry_count;
struct node {
  uint64_t next, sample;
} nodes[2][kNodes];
savelist_set sets[2];
int released[kEntries];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in{data, size};
  for (int i = 0; i < kSamples; i++) {
    // Sixteen samples share four letters, so some names are bound to be equal.
    snprintf(names[i], sizeof names[i], "%c", 'a' + in.small(0, 3));
    snprintf(files[i], sizeof files[i], "%c", 'A' + in.small(0, 3));
  }
  entry_count = in.small(0, kEntries);
  for (int i = 0; i < entry_count; i++) {
    int s = in.small(0, kSamples);  // kSamples: a null sample
    // The control is the index plus one, never zero and unique, so a release tells which entry it
    // was even when samples repeat.
    entries[i] = {s < kSamples ? sample_addr(s) : 0, uint64_t(i + 1)};
    before[i] = entries[i];
    released[i] = 0;
  }
  for (int k = 0; k < 2; k++) {
    int n = in.small(0, kNodes);
    for (int i = 0; i < n; i++) {
      int s = in.small(0, kSamples);
      // Any node may follow, itself included, so a chain can loop or end before the n nodes its
      // set claims.
      int next = in.small(0, n);  // n: the end; earlier: a loop
      nodes[k][i] = {next < n ? reinterpret_cast<uint64_t>(&nodes[k][next]) : 0, s < kSamples ? sample_addr(s) : 0};
    }
    sets[k] = {n ? reinterpret_cast<uint64_t>(&nodes[k][0]) : 0, uint64_t(n)};
  }
  savelist_stock s{};
  s.purge = [](uint64_t) { return sets[0]; };
  s.used = [](uint64_t) { return sets[1]; };
  s.set_free = [](savelist_set*) {};
  s.release = [](uint64_t control) {
    // Only controls handed out above are accepted; the count then shows a double release.
    if (control < 1 || control > uint64_t(entry_count)) abort();
    released[control - 1]++;
  };
  s.text = [](uint64_t p, int which, char* out, size_t size) {
    int i = sample_index(p);
    snprintf(out, size, "%s", i < 0 ? "" : which ? files[i] : names[i]);
  };
  savelist_use(s);
  // The third pointer is the capacity end, past the entries in use.
  savelist_vec v{entries, entries + entry_count, entries + kEntries};
  savelist_filter(&v, in.byte() & 7 ? 1 : 0);
  if (v.begin != entries || v.end < v.begin || v.end > entries + entry_count) abort();
  int kept = 0;
  // Replays the filter from the copy: with controls 1, 2, 3 and 2 released, slots 0 and 1 must
  // hold 1 and 3.
  for (int i = 0; i < entry_count; i++) {
    if (released[i] > 1) abort();
    if (released[i]) continue;
    if (kept >= v.end - v.begin || entries[kept].control != before[i].control || entries[kept].sample != before[i].sample)
      abort();
    kept++;
  }
  // Catches extra entries left behind the last kept one.
  if (kept != v.end - v.begin) abort();
  return 0;
}
