// The Tail page's rules: the times its knobs show, the render time of a pad's tail, where the
// marker and the shade go on the waveform, how they are painted, and the knob row.
#include "sample/tail.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "ui/text.h"

namespace {

constexpr uint32_t kBlue = 0x36B2FF, kShade = 0xFFBB00, kBarBack = 0x45454D, kWhite = 0xFFFFFF;
constexpr int kPaintTop = 82, kPaintBottom = 195, kPaintLeft = 14, kPaintRight = 306;
constexpr int kKnobX[2] = {15, 121};
constexpr int kBarW = 74, kTextY = 22, kBarTop = 30, kBarRows = 4;
const char* const kNames[2] = {"Start", "Length"};

// Each channel moved a/256 of the way from c to t.
uint32_t blend(uint32_t c, uint32_t t, uint32_t a) {
  // The result has zero in bits 24 to 31, whatever c held there. An a of 256 would give t exactly;
  // the sums stay within 255 * 256, so no channel spills into the next.
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    uint32_t from = (c >> shift) & 0xFF, to = (t >> shift) & 0xFF;
    out |= ((from * (256 - a) + to * a) >> 8) << shift;
  }
  return out;
}

// Frames outside the sample land on the view's edges through the clamp. The division needs
// g.frames above 0, which tail_marker_of checks before it calls.
int frame_x(const tail_geometry& g, int64_t frame) {
  double f = std::clamp(double(frame) / double(g.frames), 0.0, 1.0);
  return g.view_x + int(lrint(f * g.view_w));
}

}  // namespace

double tail_ms(int knob, float v) {
  double d = double(v);
  // The square gives the low end of the knob finer steps: at v 0.5 Start is 4 + 996 * 0.25 = 253
  // ms and Length 4 + 4996 * 0.25 = 1253 ms.
  return 4 + (knob == kTailStart ? 996 : 4996) * d * d;
}

void tail_value_text(int knob, float v, char* out, size_t size) {
  if (v < 0) return void(snprintf(out, size, "%s", ""));
  if (knob == kTailLength && v == 0) return void(snprintf(out, size, "Off"));
  double ms = tail_ms(knob, v);
  if (ms < 1000) snprintf(out, size, "%.0f ms", ms);
  else snprintf(out, size, "%.2f s", ms / 1000);
}

// The exchange stores now even when the answer is 0, so a steady turn erases once. After an erase
// at 5000, calls at 5600 and 6200 both give 0, and one at 7200 gives 1.
int tail_erase_take(std::atomic<int64_t>* last, int64_t now) { return now - last->exchange(now) >= kTailEraseMs; }

unsigned tail_seconds_of(const float* lengths, int count) {
  double longest = 0;
  for (int i = 0; i < count; i++)
    if (lengths[i] > 0) longest = std::max(longest, tail_ms(kTailLength, lengths[i]));
  return longest > 0 ? unsigned(ceil(longest / 1000)) : 0;
}

tail_marker tail_marker_of(const tail_geometry& g, float s, float l) {
  tail_marker m{-1, 0, -1, g.view_y, g.view_h, g.area_left * 1000 + g.area_right};
  // The negated tests turn away NaN as well as the -1 that stands for no region. A Length of 0 is
  // "Off" and has no marker.
  if (!(s >= 0) || !(l > 0) || g.rate <= 0 || g.frames <= 0 || g.view_w <= 0 || g.region_start >= g.region_end) return m;
  auto offset = int64_t(tail_ms(kTailStart, s) * double(g.rate) / 1000);
  int64_t from, to;
  // The offset counts forward from the region's start or back from its end, and is cut where it
  // would leave the region.
  if (g.start_relative) from = g.region_start, to = std::min(g.region_start + offset, g.region_end);
  else from = std::max(g.region_end - offset, g.region_start), to = g.region_end;
  m.shade_from = frame_x(g, from), m.shade_to = frame_x(g, to);
  // The marker is four columns wide and its line takes the middle two, so starting 2 to the left
  // puts the boundary column on the line.
  m.x = (g.start_relative ? m.shade_to : m.shade_from) - 2;
  return m;
}

void tail_paint(uint32_t* pixels, int stride, int rows, const tail_marker& m) {
  if (m.x < 0 || !pixels) return;
  const int left = std::max(kPaintLeft, m.area / 1000);
  // The stride bound keeps a wide content area from painting into the next row.
  const int right = std::min({kPaintRight, m.area % 1000, stride});
  const int b = m.x, h = m.height;
  for (int row = kPaintTop; row <= kPaintBottom && row < rows; row++) {
    const int d = row - m.top;
    const bool tick = (d >= 2 && d <= 5) || (d >= h - 6 && d <= h - 3);
    const bool line = d >= 7 && d <= h - 8;
    const bool shade = d >= 6 && d <= h - 7;
    uint32_t* px = pixels + size_t(row) * size_t(stride);
    for (int col = left; col < right; col++) {
      // Ticks win over the line and the line over the shade. The blends mix with the pixel already
      // there, so a second pass over the same frame would tint it twice.
      if (tick && col >= b && col <= b + 3) px[col] = kBlue;
      else if (line && (col == b + 1 || col == b + 2)) px[col] = blend(px[col], kBlue, 189);
      else if (shade && col >= m.shade_from && col <= m.shade_to) px[col] = blend(px[col], kShade, 36);
    }
  }
}

void tail_draw_row(uint32_t* px, int focus, const float values[2], const char* const texts[2], const int recent[2],
                   const float indicators[2]) {
  constexpr int kW = 320, kH = 40, kTop = 200;
  memset(px, 0, sizeof(uint32_t) * kW * kH);
  text_knob_focus(px, kW, kH, kTop, focus, kWhite, 0x808080);
  for (int k = 0; k < 2; k++) {
    const int x = kKnobX[k];
    const char* shown = recent[k] && texts[k][0] ? texts[k] : kNames[k];
    text_draw_quiet(px, kW, kH, x, kTextY, shown, kWhite, 768);
    text_knob_say(px, kW, x, kTextY, kNames[k], texts[k]);
    // A value above 0 lights at least one column and 1.0 all 74; 0.5 gives 37 + 1 = 38. Zero and
    // the -1 of no region light none.
    const int fill = values[k] > 0 ? int(lroundf(73 * std::min(values[k], 1.0f))) + 1 : 0;
    for (int r = kBarTop; r < kBarTop + kBarRows; r++)
      for (int c = 0; c < kBarW; c++) px[r * kW + x + c] = c < fill ? kWhite : kBarBack;
    text_knob_arrow(px, kW, kH, kTop, k, kWhite, indicators[k]);
  }
}
