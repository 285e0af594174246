// The EQ page's drawing: the analytic response of the per-voice filter bank over a log axis,
// the pad's spectrum behind it and the three knob cells. Pure drawing into a band buffer.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <complex>

#include "sample/eq/eq.h"
#include "ui/overlay.h"
#include "ui/text.h"

namespace {

using cplx = std::complex<double>;

// First-order allpass, where zi is one sample of delay as a complex number. With real coefficients
// these sections have magnitude 1 at any frequency and change the phase alone; the bands come from
// adding and subtracting them.
cplx ap1(double a, cplx zi) { return (a + zi) / (1.0 + a * zi); }
cplx ap2(double a1, double a2, cplx zi) { return (a2 + a1 * zi + zi * zi) / (1.0 + a1 * zi + a2 * zi * zi); }

// Drawing uses screen rows, and top is the screen row of the buffer's first row: with top 20, row
// 25 lands in buffer row 5. put drops what falls outside, so shapes may cross the band's edges.
struct band_buf {
  uint32_t* px;
  int width, height, top;
  void put(int x, int y, uint32_t c) const {
    int row = y - top;
    if (x >= 0 && x < width && row >= 0 && row < height) px[row * width + x] = c;
  }
  void vline(int x, int y0, int y1, uint32_t c) const {
    for (int y = std::min(y0, y1); y <= std::max(y0, y1); y++) put(x, y, c);
  }
};

// Log axis from 30 Hz at x 15 to 18 kHz at x 304. 1 kHz gives log(33.3) / log(600) * 289 = 158.4,
// so x 173.
int axis_x(double f) { return 15 + int(log(f / 30) / log(600.0) * 289); }

// The ranges overlap between 600 and 1000 Hz, so the low crossover is capped at the high one:
// knobs 1 and 0 give 1000 and 600 Hz, and low becomes 600.
void crossovers(const float* knobs, double* low, double* high) {
  double lo = eq_freq_from_knob(3, knobs[3]), hi = eq_freq_from_knob(4, knobs[4]);
  *low = std::min(lo, hi), *high = hi;
}

void freq_text(double f, char* out, size_t size) {
  if (f < 1000)
    snprintf(out, size, "%.0fHz", f);
  else
    snprintf(out, size, "%.1fk", f / 1000);
}

}  // namespace

// The upper crossover splits the signal into lo and hi, and the lower one splits lo again into low
// and mid. The high band is passed through a2, which is the sum of the other two bands' filters,
// so all three keep matching phase. With gains of 1 the sum is a * a2, of magnitude 1: a flat
// line.
double eq_response(const float* knobs, double hz) {
  double g[3], low, high;
  for (int i = 0; i < 3; i++) g[i] = eq_gain_from_knob(knobs[i]);
  crossovers(knobs, &low, &high);
  eq_coefs lc = eq_crossover_coefs(low), hc = eq_crossover_coefs(high);
  cplx zi = std::polar(1.0, -2 * M_PI * hz / 44100);
  cplx a = ap1(hc.a, zi) * ap2(hc.a1[0], hc.a2[0], zi), b = ap2(hc.a1[1], hc.a2[1], zi);
  cplx lo = (a + b) * 0.5, hi = (a - b) * 0.5;
  cplx a2 = ap1(lc.a, zi) * ap2(lc.a1[0], lc.a2[0], zi), b2 = ap2(lc.a1[1], lc.a2[1], zi);
  cplx h = g[0] * lo * (a2 + b2) * 0.5 + g[1] * lo * (a2 - b2) * 0.5 + g[2] * hi * a2;
  return std::abs(h);
}

// Paints back to front, so the order of the steps decides what stays visible: grid, spectrum,
// curve, then knob cells. c is the plot's top screen row, and its bottom row is fixed at 189.
void eq_draw(uint32_t* px, int width, int height, int band_top, int c, const float* knobs, int shift_view,
             int grey) {
  const band_buf b{px, width, height, band_top};
  memset(px, 0, sizeof(uint32_t) * size_t(width) * size_t(height));
  text_knob_focus(px, width, height, band_top, eq_knob_focus(), 0xFFFFFF, 0x808080);
  for (int y = c; y <= 189; y++)
    for (int x = 14; x <= 305; x++) b.put(x, y, 0x0B0B0D);
  b.vline(14, c + 1, 188, 0x523E0D);
  b.vline(305, c + 1, 188, 0x523E0D);
  for (double f : {100.0, 1000.0, 10000.0}) {
    int x = axis_x(f);
    b.vline(x, c + 1, 188, 0x2E2E33);
    for (int dx = 0; dx < 2; dx++) b.vline(x + dx, c - 10, c - 8, 0xFFFFFF), b.vline(x + dx, 196, 198, 0xFFFFFF);
  }
  // The 0 dB line. The plot spans +6 to -36 dB, so 0 dB lies 6 / 42 = 1/7 of the way down: with c
  // 46 that is row 47 + 141 / 7 = 67.
  for (int x = 15; x <= 304; x++) b.put(x, c + 1 + (187 - c) / 7, 0x2E2E33);
  double low, high;
  crossovers(knobs, &low, &high);
  for (double f : {low, high})
    for (int y = c + 1; y <= 188; y += 3) b.put(axis_x(f), y, 0x45454D);
  float level[72], peak[72];
  eq_spectrum_levels(level, peak);
  for (int k = 0; k < 72; k++) {
    // Maps -66 to 0 dB onto 0 to 1, so -33 dB gives half height. Louder values are capped, and
    // those at or below -66 dB are not drawn.
    float v = std::min(1.0f, (level[k] + 66) / 66), p = std::min(1.0f, (peak[k] + 66) / 66);
    // Three columns per band and one of gap: band 0 takes x 16 to 18, band 71 takes 300 to 302.
    for (int x = 16 + 4 * k; x <= 18 + 4 * k; x++) {
      if (v > 0) {
        int n = int(v * float(187 - c));
        b.vline(x, 189 - n, 188, 0x8B690D);
        b.put(x, 188 - n, 0xFFBB00);
      }
      if (p > 0) b.put(x, 188 - int(p * float(187 - c)), 0xFFBB00);
    }
  }
  const uint32_t curve = grey ? 0x808080 : 0xFFFFFF;
  int prev = -1;
  for (int x = 15; x <= 304; x++) {
    double f = 30 * pow(600.0, (x - 15) / 289.0);
    // The small addend keeps the logarithm finite when the response is zero: it gives -180 dB,
    // which the clamp below puts on the curve's lowest row.
    double d = 20 * log10(eq_response(knobs, f) + 1e-9);
    // a flat response lands on the 0 dB line, not a row above it
    int y = c + 1 + int(std::clamp((6 - d) / 42, 0.0, 1.0) * (186 - c) + 1e-6);
    // Joins this column to the previous one's row, so steep slopes stay unbroken; the first column
    // has no predecessor and draws a single point.
    b.vline(x, prev < 0 ? y : prev, y, curve);
    prev = y;
  }
  const uint32_t name = grey ? 0x808080 : 0xFFFFFF;
  char value[16];
  if (!shift_view) {
    const char* names[3] = {"Low", "Mid", "High"};
    for (int k = 0; k < 3; k++) {
      float g = eq_gain_from_knob(knobs[k]);
      // A gain of 0 has no decibel value, so it is named instead. Knob 0.25 has gain 0.25 and
      // shows -12.0.
      if (g < 1e-6f)
        snprintf(value, sizeof value, "Kill");
      else
        snprintf(value, sizeof value, "%+.1f", 20 * log10(double(g)));
      text_knob(px, width, height, band_top, k, names[k], value, 1, knobs[k], name, 0x808080);
    }
  } else {
    // The text shows the capped low crossover, while the knob is drawn at its own uncapped
    // position.
    freq_text(low, value, sizeof value);
    text_knob(px, width, height, band_top, 0, "Lo X", value, 0, knobs[3], name, 0x808080);
    text_knob(px, width, height, band_top, 1, "Shift", "", 0, (knobs[3] + knobs[4]) / 2, name, 0x808080);
    freq_text(high, value, sizeof value);
    text_knob(px, width, height, band_top, 2, "Hi X", value, 0, knobs[4], name, 0x808080);
  }
  for (int k = 0; k < 3; k++) text_knob_arrow(px, width, height, band_top, k, 0xFFFFFF, eq_knob_indicator(k));
  overlay_shift_arrow(px, width, height, 309, 230 - band_top);
}
