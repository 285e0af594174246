/*
 * Works out where a pad's slices fall once its audio is rendered or split, as plain arithmetic on
 * frame numbers. rschops_clip trims slices to the played region, and rschops_map_onto takes that
 * trimmed list to the render by the length ratio. rschops_scale needs no region and goes from one
 * whole length to another. They fill the caller's array of 128 and drop slices that end up empty.
 */
#include "sample/rschops.h"

#include <math.h>

namespace {

int64_t rounded(double v) { return int64_t(v + 0.5); }  // trunc(x + 0.5)

}  // namespace

int rschops_clip(const rschops_slice* in, int n, int64_t start, int64_t end, rschops_slice out[128]) {
  int count = 0;
  for (int i = 0; i < n && count < 128; i++) {
    int64_t f = in[i].start, g = in[i].end, o = in[i].loop;
    if (!(f < end && start < g && f < g)) continue;
    int64_t a = f > start ? f : start, b = g < end ? g : end;
    int64_t loop = o < a ? a : o > b ? b : o;
    out[count++] = rschops_slice{a, b, loop};
  }
  return count;
}

int rschops_map_onto(const rschops_slice* snap, int n, int64_t start, int64_t end, int reverse, int64_t length,
                     int64_t rate, uint32_t tail, rschops_slice out[128], double* ratio,
                     void (*kept)(const rschops_slice& from, const rschops_slice& to)) {
  if (ratio) *ratio = 0;
  if (length <= 0 || rate <= 0 || end <= start) return 0;
  // The tail is not part of the region: 480000 frames at 48000 with a 2 s tail leave 384000, so a
  // region of 192000 gives a ratio of 2.
  int64_t l = length - int64_t(tail) * rate;
  if (l <= 0) return 0;
  double r = double(l) / double(end - start);
  if (ratio) *ratio = r;
  int count = 0;
  for (int i = 0; i < n && i < 128; i++) {
    int64_t s = snap[i].start, m = snap[i].end, o = snap[i].loop;
    // Reversed, start and end swap roles: in region [100, 200) the slice [120, 150) becomes 50 to
    // 80. This also turns the order round, hence the sort below.
    int64_t x0 = reverse ? end - m : s - start, x1 = reverse ? end - s : m - start, x2 = reverse ? end - o : o - start;
    int64_t a = rounded(r * double(x0)), b = rounded(r * double(x1)), c = rounded(r * double(x2));
    if (b > l) b = l;
    if (!(a < b)) continue;
    if (c < a || c > b) c = a;
    out[count] = rschops_slice{a, b, c};
    if (kept) kept(snap[i], out[count]);
    count++;
  }
  for (int i = 1; i < count; i++) {  // stable insertion sort by start
    rschops_slice v = out[i];
    int j = i;
    for (; j > 0 && out[j - 1].start > v.start; j--) out[j] = out[j - 1];
    out[j] = v;
  }
  return count;
}

int rschops_scale(const rschops_slice* in, int n, int64_t from_length, int64_t to_length, rschops_slice out[128]) {
  if (from_length <= 0 || to_length <= 0) return 0;
  double c = double(to_length) / double(from_length);
  int count = 0;
  for (int i = 0; i < n && i < 128; i++) {
    int64_t a = int64_t(fma(double(in[i].start), c, 0.5)), b = int64_t(fma(double(in[i].end), c, 0.5)),
            d = int64_t(fma(double(in[i].loop), c, 0.5));
    if (b > to_length) b = to_length;
    if (!(0 <= a && a < b)) continue;
    if (d < a || d > b) d = a;
    out[count++] = rschops_slice{a, b, d};
  }
  return count;
}
