// Slices kept across a resample and a split: clipped to what the pad plays, mapped onto the
// render by the length ratio (mirrored when reversed), and scaled onto a stem.
#include <gtest/gtest.h>

#include <vector>

#include "sample/rschops.h"

namespace {

using slices = std::vector<rschops_slice>;

bool same(const rschops_slice* got, int n, const slices& want) {
  if (n != int(want.size())) return false;
  for (int i = 0; i < n; i++)
    if (got[i].start != want[size_t(i)].start || got[i].end != want[size_t(i)].end || got[i].loop != want[size_t(i)].loop)
      return false;
  return true;
}

std::string text(const rschops_slice* s, int n) {
  std::string t;
  for (int i = 0; i < n; i++)
    t += "[" + std::to_string(s[i].start) + "," + std::to_string(s[i].end) + " loop " + std::to_string(s[i].loop) + "] ";
  return t;
}

TEST(Rschops, ClippedToTheRegion) {
  slices in = {{0, 2000, 0}, {2000, 4000, 2500}, {4000, 9000, 8000}, {6000, 7000, 6000}, {3000, 3000, 3000}};
  rschops_slice out[128];
  int n = rschops_clip(in.data(), int(in.size()), 1000, 5000, out);
  // the first's loop lay before its clipped start, the third's beyond its clipped end
  EXPECT_TRUE(same(out, n, {{1000, 2000, 1000}, {2000, 4000, 2500}, {4000, 5000, 5000}})) << text(out, n);
  slices many(200, rschops_slice{0, 10, 0});
  EXPECT_EQ(rschops_clip(many.data(), 200, 0, 100, out), 128);
}

TEST(Rschops, MappedOntoTheRender) {
  rschops_slice out[128];
  double r;
  slices region_1000 = {{1000, 2000, 1000}, {2000, 4000, 2000}, {4000, 5000, 4000}};
  int n = rschops_map_onto(region_1000.data(), 3, 1000, 5000, 0, 8000, 48000, 0, out, &r);
  EXPECT_DOUBLE_EQ(r, 2.0);
  EXPECT_TRUE(same(out, n, {{0, 2000, 0}, {2000, 6000, 2000}, {6000, 8000, 6000}})) << text(out, n);

  slices two = {{0, 1000, 0}, {1000, 4000, 1000}};
  n = rschops_map_onto(two.data(), 2, 0, 4000, 0, 4000, 44100, 0, out, &r);
  EXPECT_TRUE(same(out, n, {{0, 1000, 0}, {1000, 4000, 1000}})) << text(out, n);
  n = rschops_map_onto(two.data(), 2, 0, 4000, 1, 4000, 44100, 0, out, &r);
  // mirrored about the region end, then sorted: each loop mirrored with it
  EXPECT_TRUE(same(out, n, {{0, 3000, 3000}, {3000, 4000, 4000}})) << text(out, n);

  // a tail longer than the render maps nothing
  EXPECT_EQ(rschops_map_onto(two.data(), 2, 0, 4000, 0, 44100, 44100, 2, out, &r), 0);
  // with a tail the length left is what the slices spread over
  n = rschops_map_onto(two.data(), 2, 0, 4000, 0, 44100 + 8000, 44100, 1, out, &r);
  EXPECT_TRUE(same(out, n, {{0, 2000, 0}, {2000, 8000, 2000}})) << text(out, n);
}

TEST(Rschops, ScaledOntoAStem) {
  rschops_slice out[128];
  // 48 kHz source of 96,000 frames onto a 44.1 kHz stem of 88,200
  slices in = {{0, 48000, 24000}, {48000, 96000, 100000}, {96000, 96001, 96000}};
  int n = rschops_scale(in.data(), 3, 96000, 88200, out);
  EXPECT_TRUE(same(out, n, {{0, 44100, 22050}, {44100, 88200, 44100}})) << text(out, n);
  EXPECT_EQ(rschops_scale(in.data(), 3, 0, 88200, out), 0);
  EXPECT_EQ(rschops_scale(in.data(), 3, 96000, 0, out), 0);
}

}  // namespace
