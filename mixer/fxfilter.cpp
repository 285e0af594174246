/*
 * Maps a row of the Knob FX table to a name and an effect group, and blends that group's icon into
 * a pixel buffer. Rows past the built-in ones all belong to group 7. The icons are computed, not
 * stored: each pixel's coverage comes from rectangles or from its distance to a curve or circle.
 * The first icon call fills one shared set of masks and later calls only read it, so no set-up
 * call is needed.
 */
#include "mixer/fxfilter.h"

#include <cmath>

namespace {

struct row_name {
  const char* name;
  int group;
};

// The position is the row number in the Knob FX table, so the order must match it. An entry
// dropped here would still compile and leave a null name at the end.
constexpr row_name kRows[kFxBuiltinRows] = {
    {"Delay", 1},          {"Diff Delay", 1},     {"Tape Delay", 1},    {"Sample Delay", 1},
    {"Reverb Small", 1},   {"Reverb Medium", 1},  {"Reverb Large", 1},  {"Spring Reverb", 1},
    {"HP Filter", 3},      {"LP Filter", 3},      {"BP Filter", 3},     {"Bus Compressor", 2},
    {"Limiter", 2},        {"Pumper", 2},         {"Transient", 2},     {"Noise Gate", 2},
    {"Amp Sim", 4},        {"Tube Drive", 4},     {"Soft Clipper", 4},  {"Ensemble", 5},
    {"Multi-Chorus", 5},   {"Phaser", 5},         {"Flanger", 5},       {"Auto-Wah", 5},
    {"Auto-Pan", 5},       {"Vintage Emulator", 6}, {"Vinyl Emulator", 6}, {"Tape Emulator", 6},
};

// Entry 0 is a filler so that groups 1..7 index the array directly.
constexpr const char* kGroupNames[kFxGroups + 1] = {"",         "Delay/Reverb", "Dynamics", "EQ/Filter",
                                                    "Harmonic", "Modulation",   "Vintage",  "Plugins"};

// Coverage of a stroke of half-width 1 at distance d: full inside, a one-pixel soft edge.
uint8_t stroke(double d) {
  if (d <= 0.75) return 255;
  if (d >= 1.75) return 0;
  // The edge fades over one pixel: d = 1 gives 255 * 0.75, stored as 191.
  return uint8_t(255 * (1.75 - d));
}

bool in_rect(int x, int y, int x0, int y0, int x1, int y1) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }

// Finds the nearest of 121 points on the curve, a quarter pixel apart. The walk runs two pixels
// past both sides so that strokes reach the icon's edge without a rounded end.
double dist_to_curve(double (*f)(double), int x, int y) {
  double best = 1e9;
  for (double t = -2; t <= kFxIconW + 2; t += 0.25) {
    double dx = t - x, dy = f(t) - y;
    double d = std::sqrt(dx * dx + dy * dy);
    if (d < best) best = d;
  }
  return best;
}

constexpr double kPi = 3.14159265358979;
double wave(double t) { return 11 - 7 * std::sin(2 * kPi * t / 26); }
double wave_inv(double t) { return 11 + 7 * std::sin(2 * kPi * t / 26); }
// Pixel y grows downwards, so this line climbs from y = 20 to 8 at t = 12, then flattens to 5 at t
// = 24. Both branches give 8 at the knee.
double comp(double t) { return t < 12 ? 20 - t : 8 - (t - 12) / 4; }
double slope(double t) { return t < 11 ? 5 : 5 + (t - 11) * 15 / 14; }

uint8_t ring(int x, int y, double cx, double cy, double r) {
  double d = std::fabs(std::hypot(x - cx, y - cy) - r);
  return stroke(d);
}

uint8_t paint(int group, int x, int y) {
  switch (group) {
    case 1: {  // echoes: four bars of falling height
      static constexpr int kTop[4] = {1, 6, 11, 16};
      for (int b = 0; b < 4; b++)
        if (in_rect(x, y, 1 + 7 * b, kTop[b], 3 + 7 * b, 21)) return 255;
      return 0;
    }
    case 2:
      return stroke(dist_to_curve(comp, x, y));
    case 3:
      return stroke(dist_to_curve(slope, x, y));
    case 4:
      return stroke(dist_to_curve(wave, x, y));
    case 5: {
      uint8_t a = stroke(dist_to_curve(wave, x, y)), b = stroke(dist_to_curve(wave_inv, x, y));
      // The larger coverage wins where the waves cross; a sum could pass 255 and wrap in the byte.
      return a > b ? a : b;
    }
    case 6: {  // cassette: the shell, two reels and the tape window
      bool shell = in_rect(x, y, 0, 2, 25, 19) && !in_rect(x, y, 2, 4, 23, 17);
      bool window = in_rect(x, y, 6, 14, 19, 15);
      if (shell || window) return 255;
      uint8_t a = ring(x, y, 7.5, 9.5, 2.5), b = ring(x, y, 17.5, 9.5, 2.5);
      return a > b ? a : b;
    }
    case 7:  // mains plug: two prongs, the body, the cable
      if (in_rect(x, y, 8, 0, 9, 6) || in_rect(x, y, 16, 0, 17, 6)) return 255;
      if (in_rect(x, y, 5, 7, 20, 15)) return 255;
      if (in_rect(x, y, 8, 16, 17, 17) || in_rect(x, y, 12, 18, 13, 21)) return 255;
      return 0;
    default:
      return 0;
  }
}

// The masks are drawn once: the curves take a hundred distance samples a pixel.
struct icon_masks {
  uint8_t cover[kFxGroups][kFxIconH][kFxIconW];
};

const icon_masks& masks() {
  static const icon_masks m = [] {
    icon_masks t{};
    for (int g = 1; g <= kFxGroups; g++)
      for (int y = 0; y < kFxIconH; y++)
        for (int x = 0; x < kFxIconW; x++) t.cover[g - 1][y][x] = paint(g, x, y);
    return t;
  }();
  return m;
}

}  // namespace

const char* fxfilter_name(int row) { return row >= 0 && row < kFxBuiltinRows ? kRows[row].name : "?"; }

int fxfilter_group(int row) {
  if (row < 0) return 0;
  // A row is not checked against the real table length: 28 and 500 both give 7.
  return row < kFxBuiltinRows ? kRows[row].group : 7;
}

const char* fxfilter_group_name(int group) { return group >= 1 && group <= kFxGroups ? kGroupNames[group] : ""; }

uint8_t fxfilter_icon_cover(int group, int x, int y) {
  if (group < 1 || group > kFxGroups || x < 0 || y < 0 || x >= kFxIconW || y >= kFxIconH) return 0;
  return masks().cover[group - 1][y][x];
}

void fxfilter_icon(uint32_t* px, int w, int h, int rx, int ry, int group, int x, int y, uint32_t rgb) {
  if (!px || w <= 0 || h <= 0 || group < 1 || group > kFxGroups) return;
  const auto& cover_of = masks().cover[group - 1];
  for (int iy = 0; iy < kFxIconH; iy++) {
    // Clipping is done per pixel, so an icon partly outside the buffer is drawn in part.
    int by = y + 2 + iy - ry;
    if (by < 0 || by >= h) continue;
    for (int ix = 0; ix < kFxIconW; ix++) {
      int bx = x + 12 + ix - rx;
      if (bx < 0 || bx >= w) continue;
      int cover = cover_of[iy][ix];
      if (!cover) continue;
      uint32_t& p = px[size_t(by) * size_t(w) + size_t(bx)];
      uint32_t out = 0;
      for (int sh = 0; sh <= 16; sh += 8) {
        int c = int((p >> sh) & 0xFF), t = int((rgb >> sh) & 0xFF);
        // Coverage 255 lands exactly on the target colour. From 255 towards 0 with coverage 191
        // the step is -191, leaving 64. The result stays between both values, so no channel spills
        // into the next; the top byte ends as zero.
        c += (t - c) * cover / 255;  // C++ division truncates towards zero
        out |= uint32_t(c) << sh;
      }
      p = out;
    }
  }
}
