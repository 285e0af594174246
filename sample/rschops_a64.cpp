// Chops kept in the stock: the source pad's slices read, the new slices written into a work
// holder and given to the sample, its file saved, the pad frozen to Manual.
#include <string.h>

#include <atomic>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "sample/chop.h"
#include "sample/rschops.h"
#include "sequencer/tempofix.h"

namespace L = stock_layout;

namespace {

// Stock functions that build and store slices, resolved by rschops_init. The `void*` results are
// built in raw buffers of the caller, which must release them with the matching free call.
struct stock_calls {
  uintptr_t (*layer_region)(uintptr_t layer);  // {start, loop}
  // The loop comes before the end here, unlike the field order of rschops_slice.
  void (*make_slice)(void* out, int64_t start, int64_t loop, int64_t end, int64_t, int64_t);
  void (*holder_copy)(void* out, uintptr_t from);
  void (*holder_append)(void* holder, const void* slice);
  void (*slice_free)(void* slice);
  void (*set_slices)(uintptr_t sample, const void* holder);
  void (*holder_free)(void* holder);
  tempofix_result (*write_file)(uintptr_t file, uintptr_t sample, int64_t zero);
  void (*string_free)(void* text);
};
stock_calls S;
// Set after the last pointer in S, so a thread that sees true also sees the whole table.
std::atomic<bool> ready;

// The snapshot (UI thread)
bool have_snapshot;
// These and `reverse` mean something only while have_snapshot is true; rschops_clear leaves their
// old values in place.
int64_t region_start, region_end;
int reverse;
int snap_count;
rschops_slice snap[128], mapped[128], copied[128];

int read_slices(uintptr_t sample, rschops_slice out[128], int* total) { return rschops_read_slices(sample, out, total); }
int64_t length_of(uintptr_t sample) { return rschops_length(sample); }
uintptr_t first_sample(uintptr_t instr) { return rschops_first_sample(instr); }

void write_slices(uintptr_t dest, uintptr_t sample, const rschops_slice* slices, int n) {
  uintptr_t layer = first_sample(dest);
  // The new sample must be the one in the destination's first layer, or the chops would go to a
  // sample that the pad does not hold there.
  if (!sample || layer != sample || !rschops_has_info(sample)) {
    bkn_log("rschops: no write (dest layer sample %p, new %p)\n", reinterpret_cast<void*>(layer),
            reinterpret_cast<void*>(sample));
    return;
  }
  alignas(16) uint8_t holder[L::slice_holder_size];
  alignas(16) uint8_t slice[32];
  // Work starts from a copy of the sample's own holder, whose first two words are the begin and
  // end of its slice vector. From here on each way out has to free the holder.
  S.holder_copy(holder, sample + L::sample_slices);
  uintptr_t begin, end;
  memcpy(&begin, holder, 8);
  memcpy(&end, holder + 8, 8);
  if (end > begin) {
    bkn_log("rschops: new sample has %d chops already -- not changed\n", int((end - begin) / L::slice_size));
    S.holder_free(holder);
    return;
  }
  for (int i = 0; i < n; i++) {
    // The slice is freed in each round because the next make_slice builds into the same buffer.
    S.make_slice(slice, slices[i].start, slices[i].loop, slices[i].end, 0, 0);
    S.holder_append(holder, slice);
    S.slice_free(slice);
  }
  // write_file is given the sample itself, so the slices are set on it first.
  S.set_slices(sample, holder);
  tempofix_result r = S.write_file(sample + L::sample_path, sample, 0);
  char text[128] = "";
  // The result carries a string 8 bytes in, after the code. It is copied out for the log before
  // string_free releases it; a text of 120 bytes or more is logged as empty.
  size_t len = peek_string(uintptr_t(&r) + 8, text, sizeof text);
  bkn_log("rschops: WAV write code %lld \"%.*s\"\n", (long long)r.code, len < 120 ? int(len) : 0, text);
  S.string_free(reinterpret_cast<uint8_t*>(&r) + 8);
  S.holder_free(holder);
  if (chop_set_manual) chop_set_manual(dest);
  int total = 0;
  rschops_slice now[128];
  read_slices(sample, now, &total);
  bkn_log("rschops: %d chops set, the sample has %d now\n", n, total);
}

}  // namespace

void rschops_init(uintptr_t base) {
  if (ready.load()) return;
  S.layer_region = stock_fn<decltype(S.layer_region)>(base, SYM_stock_layer_region);
  S.make_slice = stock_fn<decltype(S.make_slice)>(base, SYM_stock_make_slice);
  S.holder_copy = stock_fn<decltype(S.holder_copy)>(base, SYM_stock_slice_holder_copy);
  S.holder_append = stock_fn<decltype(S.holder_append)>(base, SYM_stock_slice_holder_append);
  S.slice_free = stock_fn<decltype(S.slice_free)>(base, SYM_stock_slice_free);
  S.set_slices = stock_fn<decltype(S.set_slices)>(base, SYM_stock_sample_set_slices);
  S.holder_free = stock_fn<decltype(S.holder_free)>(base, SYM_stock_slice_holder_free);
  S.write_file = stock_fn<decltype(S.write_file)>(base, SYM_stock_write_sample_file);
  S.string_free = stock_fn<decltype(S.string_free)>(base, SYM_stock_string_free);
  ready.store(true);
  bkn_log("rschops: init\n");
}

// The old snapshot is dropped first, so each early return leaves none and a later rschops_map
// gives 0 instead of using another pad's slices.
void rschops_snapshot(uintptr_t instr) {
  have_snapshot = false;
  snap_count = 0;
  rschops_pad pad;
  rschops_read_pad(instr, &pad);
  if (!ready.load() || !pad.sample) return;
  // Only a layer known to hold a sample stops the snapshot; -1, unreadable, lets it go on.
  if (pad.other_layer > 0) {
    bkn_log("rschops: layer %d has a sample -- chops not kept\n", pad.other_layer);
    return;
  }
  // An index from 0 to 127 means a single chop is played; -1 and values above 127 pass.
  if (pad.chop >= 0 && pad.chop <= 127) {
    bkn_log("rschops: pad plays chop %d only -- no chops to keep\n", pad.chop);
    return;
  }
  // the region: layer 1's play range, its loop from the stock's region record
  if (!S.layer_region(instr + L::instr_layer1)) return;
  int total;
  rschops_slice all[128];
  // `n` stops at 128 while `total` is the full vector length, so the log can show more chops than
  // were looked at.
  int n = read_slices(pad.sample, all, &total);
  if (!n || pad.start >= pad.end) return;
  region_start = pad.start;
  region_end = pad.end;
  reverse = pad.reverse;
  snap_count = rschops_clip(all, n, region_start, region_end, snap);
  have_snapshot = snap_count > 0;
  bkn_log("rschops: snapshot %d of %d chops, region [%lld..%lld) reverse %d\n", snap_count, total,
          (long long)region_start, (long long)region_end, reverse);
}

void rschops_clear() {
  have_snapshot = false;
  snap_count = 0;
}

int rschops_map(uintptr_t sample, uint32_t tail, rschops_slice out[128]) {
  if (!have_snapshot || !sample) return 0;
  // An unreadable rate becomes 0, for which rschops_map_onto returns no slices. Mapping does not
  // use up the snapshot; it stays until rschops_clear or the next rschops_snapshot.
  int64_t length = length_of(sample), rate = peek_u32(sample + L::sample_rate, 0);
  double r = 0;
  int n = rschops_map_onto(snap, snap_count, region_start, region_end, reverse, length, rate, tail, out, &r,
                           [](const rschops_slice& from, const rschops_slice& to) {
                             bkn_log("rschops:   [%lld..%lld) -> [%lld..%lld)\n", (long long)from.start,
                                     (long long)from.end, (long long)to.start, (long long)to.end);
                           });
  bkn_log("rschops: new sample %p frames %lld rate %lld tail %u s -> %d chops (r %.5f)\n", reinterpret_cast<void*>(sample),
          (long long)length, (long long)rate, tail, n, r);
  return n;
}

// Needs no check of `ready`: a snapshot exists only if rschops_snapshot found it set, and without
// one the map is empty and the destination is left as it is.
void rschops_write(uintptr_t dest, uintptr_t sample, uint32_t tail) {
  int n = rschops_map(sample, tail, mapped);
  if (n > 0) write_slices(dest, sample, mapped, n);
}

// Independent of the snapshot, using the two sample lengths alone: from 480000 to 240000 frames,
// the slice [96000, 192000) becomes [48000, 96000). A destination that already holds the source
// sample is skipped.
void rschops_copy(uintptr_t source, uintptr_t dest) {
  uintptr_t sample = first_sample(dest);
  if (!ready.load() || !source || !sample || sample == source) return;
  int total;
  rschops_slice from[128];
  int n = read_slices(source, from, &total);
  int64_t a = length_of(source), b = length_of(sample);
  if (!n || a <= 0 || b <= 0) return;
  int kept = rschops_scale(from, n, a, b, copied);
  bkn_log("rschops: split copy %d of %d chops, %lld -> %lld frames\n", kept, total, (long long)a, (long long)b);
  if (kept) write_slices(dest, sample, copied, kept);
}
