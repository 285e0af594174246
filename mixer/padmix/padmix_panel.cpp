// The effect detail panel in the Pad Mix's body band (screen rows 40 to 199) from the page's
// snapshot: the header, the gain-reduction readout, the title, then the filter curve over the
// spectrum, the compressor's three bars or the six knob rows. It only draws.
#include "mixer/padmix/padmix_panel.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/utf8.h"
#include "mixer/padmix/padmix_page.h"
#include "sample/eq/eq.h"
#include "ui/text.h"

namespace {

constexpr uint32_t kBarBack = 0x45454D, kHeader = 0x2E2E33, kOrange = 0xFF7F00,
                   kWhite = 0xFFFFFF, kGrey = 0x808080;
constexpr int kBody = 679, kLocation = 704, kName = 896;
constexpr int kW = 320, kH = 160, kTop = 40;  // the band and its first screen row
constexpr int kLeft = 15, kRight = 304;
constexpr int kNameY = 22, kTitleY = 46;
// The curve area is rows 100 to 194. kZeroRow is where curve_row puts a gain of 1: 12 / 36 * 94 =
// 31 rows below the top. Change one of these and the others must follow; kCurveCols is likewise
// kRight - kLeft.
constexpr int kCurveTop = 100, kCurveRows = 94, kZeroRow = 131, kCurveCols = 289;
// Top and bottom both belong to the bar: 182 - 104 + 1 = 79 rows, which is kBarFill.
constexpr int kBarTop = 104, kBarBottom = 182, kBarFill = 79, kBarHalf = 12, kLabelY = 156;
constexpr int kGrBar = 40, kGrRows = 5;
constexpr double kQ0 = 0.707, kQ0Squared = 0.49984902;
constexpr const char* kSlot = "  Slot ";

// The compressor meter's block keeps its own forms: a level v is (v - 1) x 100 dB, a gain
// reduction value x -100 dB.
double meter_db(float v) { return (double(v) - 1) * 100; }
// A reading of -0.12 gives 12 dB of reduction.
double meter_reduction(float v) { return double(v) * -100; }

// Screen rows in, band rows out.
void fill(uint32_t* px, int x0, int y0, int x1, int y1, uint32_t c) {
  // Both corners are included, and pixels outside the band are skipped. Screen row 44 is band row
  // 4 and starts at index 4 * 320.
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++)
      if (x >= 0 && x < kW && y - kTop >= 0 && y - kTop < kH) px[(y - kTop) * kW + x] = c;
}
// Unlike fill, y is a band row here. Mixing both in one place needs kTop, as the bar in
// reduction() shows.
void text(uint32_t* px, int x, int y, const char* t, uint32_t c, int size) { text_draw(px, kW, kH, x, y, t, c, size); }
void right(uint32_t* px, int y, const char* t, uint32_t c, int size) { text(px, kRight - text_width(t, size), y, t, c, size); }
void centred(uint32_t* px, int cx, int y, const char* t, uint32_t c) { text(px, cx - text_width(t, kBody) / 2, y, t, c, kBody); }
double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

bool shift_rows(const padmix_page_snapshot& p) {
  for (int i = 3; i < kPageKnobs; i++)
    if (p.cells[i].shown) return true;
  return false;
}

void cut_end(char* s) {
  size_t n = strlen(s);
  if (!n) return;
  // Steps back over continuation bytes to the first byte of the last character, so a multi-byte
  // character goes as a whole and the text stays valid UTF-8.
  do n--;
  while (n && utf8_continuation(s[n]));
  s[n] = 0;
}

void header(uint32_t* px, const padmix_page_snapshot& p) {
  fill(px, 5, 44, 316, 70, kHeader);
  char name[sizeof p.name], loc[sizeof p.location];
  utf8_copy(name, sizeof name, p.name);
  utf8_copy(loc, sizeof loc, p.location);
  int name_w = text_width(name, kName);
  // the strip's name gives way first, down to "Slot N"; then the effect's name
  if (char* slot = strstr(loc, kSlot)) {
    char head[sizeof loc];
    size_t head_n = size_t(slot - loc);
    memcpy(head, loc, head_n), head[head_n] = 0;
    const char* tail = slot;
    char tmp[sizeof loc];
    // Takes one character at a time off the strip's name. Once it is used up, tail + 2 skips the
    // two leading spaces and leaves "Slot N". The limit equals the one of the loop below: 305 - 27
    // = 278.
    while (text_width(loc, kLocation) > 278 - name_w && head[0]) {
      cut_end(head);
      snprintf(tmp, sizeof tmp, "%s%s", head, tail);
      utf8_copy(loc, sizeof loc, head[0] ? tmp : tail + 2);
    }
  }
  while (name[0] && name_w + text_width(loc, kLocation) + 27 > 305) name_w = text_width((cut_end(name), name), kName);
  text(px, kLeft, kNameY, name, kOrange, kName);
  text(px, name_w + 27, kNameY, loc, kGrey, kLocation);
}

// The gain readout and its bar; the title's limit.
int reduction(uint32_t* px, const padmix_page_snapshot& p) {
  double red = 0, scale = 0;
  // The sources differ in form: the ducker and the detector give negative dB, the meter a factor.
  // With gr_meter and no shift knobs, the three bars show the reduction instead, so that case
  // needs no readout here.
  if (p.ducker_dsp) red = -p.gr, scale = 60;
  else if (p.gr_meter && shift_rows(p)) red = meter_reduction(p.gr), scale = 24;
  else if (p.comp_detector) red = p.active ? -p.gr : 0, scale = 24;
  else return kRight;
  char t[16];
  padmix_gr_text(red, t, sizeof t);
  uint32_t c = p.active ? kWhite : kGrey;
  right(px, kTitleY, t, c, kBody);
  // Room is kept for the widest text the readout can have, so the bar stays in place while the
  // digits change.
  int x1 = kRight - text_width("GR -999", kBody) - 4, x0 = x1 - kGrBar + 1;
  int y1 = kTop + kTitleY - 4, y0 = y1 - kGrRows + 1;
  fill(px, x0, y0, x1, y1, kBarBack);
  // 12 dB on the 24 dB scale fills 20 of the 40 pixels. Values past either end of the scale are
  // clamped.
  int part = int(clamp01(red / scale) * kGrBar);
  if (part > 0) fill(px, x0, y0, x0 + part - 1, y1, p.active ? kOrange : kGrey);
  return x0 - 8;
}

void title(uint32_t* px, const padmix_page_snapshot& p, int limit) {
  if (!p.title[0]) return;
  char t[sizeof p.title];
  padmix_title_fit(p.title, limit, kBody, t, sizeof t);
  text(px, kLeft, kTitleY, t, p.has_partner && p.active ? kWhite : kGrey, kBody);
}

int curve_row(double g) {
  // g is a power gain, hence 10 * log10. The 94 rows span +12 dB at the top to -24 dB at the
  // bottom, and results outside are held at the edge. The tiny addend keeps the logarithm finite
  // when g is 0.
  int r = int((12 - 10 * std::log10(g + 1e-12)) / 36 * kCurveRows);
  return kCurveTop + (r < 0 ? 0 : r > kCurveRows ? kCurveRows : r);
}

// 1 when the filter case applies (the curve, drawn or given up, is all the panel shows then).
bool curve(uint32_t* px, const padmix_page_snapshot& p) {
  const char* type = !strcmp(p.name, "LP Filter")   ? "LP2"
                     : !strcmp(p.name, "HP Filter") ? "HP2"
                     : !strcmp(p.name, "BP Filter") && p.second[0] ? p.second
                                                                   : nullptr;
  // An effect with knobs in the shift bank gets the six rows, because the curve would leave those
  // values without a place.
  if (!type || !p.cells[0].shown || shift_rows(p)) return false;
  // Resonance 0 gives a Q of 0.707 and resonance 1 gives 10.007.
  double fc = padmix_cutoff_hz(p.cells[0].text), q = double(p.resonance) * 9.3 + kQ0;
  // An unreadable cutoff or type still counts as the filter case, so the body stays empty below
  // the title. The gain at w = 1 serves only as a test of the type text.
  if (fc <= 0 || padmix_filter_gain(type, 1, q) < 0) return true;
  // Drawn first so that the zero line, the cutoff mark and the curve lie on top of it.
  if (eq_spectrum_draw) eq_spectrum_draw(px, kW, kH, kTop, kLeft, kRight, kCurveTop, kCurveTop + kCurveRows, 20, 20000);
  fill(px, kLeft, kZeroRow, kLeft + 289, kZeroRow, kBarBack);
  // Three decades from 20 Hz over 289 columns: 1000 Hz gives log10(50) / 3 * 289 = 163. The loop
  // below uses the inverse of this mapping.
  int at = int(std::log10(fc / 20) / 3 * kCurveCols);
  if (at >= 0 && at < 290)
    for (int y = kCurveTop; y <= kCurveTop + kCurveRows; y += 2) fill(px, kLeft + at, y, kLeft + at, y, kGrey);
  uint32_t c = p.active ? kOrange : kGrey;
  int last = -1;
  for (int x = kLeft; x <= kRight; x++) {
    double f = 20 * std::pow(10.0, (x - kLeft) * 3.0 / kCurveCols);
    int row = curve_row(padmix_filter_gain(type, f / fc, q));
    int a = last < 0 ? row : last;
    // Each column is filled from the last row to the new one, which keeps steep slopes joined. The
    // first column has no last row and draws one pixel.
    fill(px, x, a < row ? a : row, x, a < row ? row : a, c);
    last = row;
  }
  return true;
}

void level_label(char* out, size_t n, const char* what, double db) {
  if (db <= -60) snprintf(out, n, "%s -inf", what);
  else snprintf(out, n, "%s %.1f", what, db);
}

void meters(uint32_t* px, const padmix_page_snapshot& p) {
  uint32_t c = p.active ? kWhite : kGrey;
  const int xs[3] = {80, 160, 240};
  char t[24];
  for (int i = 0; i < 3; i++) fill(px, xs[i] - kBarHalf, kBarTop, xs[i] + kBarHalf - 1, kBarBottom, kBarBack);
  for (int i = 0; i < 2; i++) {
    double db = meter_db(p.levels[i]);
    // -30 dB is half of the 60 dB range and fills 39 of the 79 rows.
    int h = int(clamp01((db + 60) / 60) * kBarFill);
    int x = xs[i * 2];
    if (h > 0) fill(px, x - kBarHalf, kBarBottom - h + 1, x + kBarHalf - 1, kBarBottom, c);
    level_label(t, sizeof t, i ? "Out" : "In", db);
    centred(px, x, kLabelY, t, c);
  }
  double red = meter_reduction(p.gr);
  int h = int(clamp01(red / 24) * kBarFill);
  // Grows down from the top, unlike the level bars: 12 dB of 24 fills 39 rows.
  if (h > 0) fill(px, 160 - kBarHalf, kBarTop, 160 + kBarHalf - 1, kBarTop + h - 1, p.active ? kOrange : kGrey);
  fill(px, 160 - 15, kBarTop - 1, 160 + 14, kBarTop - 1, kWhite);
  snprintf(t, sizeof t, "GR %.1f", red < 0.05 ? 0.0 : red);
  centred(px, 160, kLabelY, t, c);
}

void knob_rows(uint32_t* px, const padmix_page_snapshot& p, int shift) {
  static const char* labels[kPageKnobs] = {"K1", "K2", "K3", "SK1", "SK2", "SK3"};
  static const int ys[kPageKnobs] = {68, 84, 100, 120, 136, 152};
  for (int i = 0; i < kPageKnobs; i++) {
    text(px, kLeft, ys[i], labels[i], kGrey, kBody);
    const padmix_page_cell& cell = p.cells[i];
    if (!cell.shown) continue;
    // The bank that the knobs act on now is white: the first three rows without shift, the last
    // three with it.
    uint32_t c = (i < 3) == !shift ? kWhite : kGrey;
    text(px, 52, ys[i], cell.name, c, kBody);
    right(px, ys[i], cell.text, c, kBody);
  }
}

// The factor of one second-order section.
double second_order(char kind, double a, double d, double q2) {
  // Here a is the squared frequency ratio, d is 1 - a and q2 is Q squared, so the results are
  // power gains. At the cutoff, a = 1 and d = 0, a low-pass gives q2, which for Q 0.707 is about
  // 0.5 or -3 dB.
  double t = d * d + a / q2;
  switch (kind) {
    case 'L': return 1 / t;
    case 'H': return a * a / t;
    case 'P': return a / q2 / t;
    case 'R': return d * d / t;
    default: return 1;
  }
}

}  // namespace

// Reads a type such as "LP2" or "LP2_HP2" part by part and multiplies the power gains. w is the
// frequency divided by the cutoff. An unknown two-letter kind gives -1, which no real gain can be;
// a null or empty type gives 1.
double padmix_filter_gain(const char* type, double w, double q) {
  double a = w * w, d = 1 - a, g = 1;
  bool first_second = true;
  for (const char* s = type; s && *s;) {
    char kind;
    if (!strncmp(s, "LP", 2)) kind = 'L';
    else if (!strncmp(s, "HP", 2)) kind = 'H';
    else if (!strncmp(s, "BP", 2)) kind = 'P';
    else if (!strncmp(s, "BR", 2)) kind = 'R';
    else if (!strncmp(s, "AP", 2)) kind = 'A';
    else if (s[0] && s[1]) return -1;
    else break;
    if (s[2] < '1' || s[2] > '9') break;
    int n = s[2] - '0';
    double first = kind == 'L' ? 1 / (a + 1) : kind == 'H' ? a / (a + 1) : 1;
    if (n == 1) {
      g *= first;
    } else {
      // The given Q shapes the first second-order section of the whole type; the others use 0.707,
      // so resonance is not applied twice.
      g *= second_order(kind, a, d, first_second ? q * q : kQ0Squared);
      first_second = false;
      // The order is made of pairs plus a single section when odd: order 4 adds one more pair
      // here, and order 5 adds that pair and the first-order factor.
      for (int i = 0; i < (n - 2) / 2; i++) g *= second_order(kind, a, d, kQ0Squared);
      if (n % 2) g *= first;
    }
    s += 3;
    if (*s == '_') s++;
    else if (*s) break;
  }
  return g;
}

double padmix_cutoff_hz(const char* t) {
  if (!t) return 0;
  // digits and a point only: strtod would take "inf", "nan" and exponents
  double v = 0, scale = 1;
  bool digits = false, point = false;
  const char* end = t;
  for (; (*end >= '0' && *end <= '9') || (*end == '.' && !point); end++) {
    if (*end == '.') {
      point = true;
      continue;
    }
    digits = true;
    // Each digit after the point weighs a tenth of the one before, so "1.25 kHz" gives 1.25 and
    // then 1250.
    if (point) v += (scale /= 10) * (*end - '0');
    else v = v * 10 + (*end - '0');
  }
  // 0 stands for text without a usable number or with a unit other than Hz or kHz. The curve is
  // not drawn then.
  if (!digits) return 0;
  while (*end == ' ') end++;
  if (!strcmp(end, "kHz")) v *= 1000;
  else if (*end && strcmp(end, "Hz")) return 0;
  return v > 0 ? v : 0;
}

void padmix_gr_text(double r, char* out, size_t n) {
  // From 9.95 one decimal would round to 10.0, so whole numbers start there: 9.9 and then 10. The
  // cap at 999 keeps the text within the width reduction() reserves.
  if (r >= 9.95) snprintf(out, n, "GR -%d", r >= 999 ? 999 : int(std::lround(r)));
  else if (r < 0.05) snprintf(out, n, "GR 0.0");
  else snprintf(out, n, "GR %.1f", -r);
}

void padmix_title_fit(const char* title, int limit, int size, char* out, size_t n) {
  utf8_copy(out, n, title);
  // limit is a screen column, not a width; the 15 is the left edge where the title starts.
  if (text_width(out, size) + 15 <= limit) return;
  const char* space = strrchr(title, ' ');
  const char* last = space ? space + 1 : title;
  // A last word that starts with '+' or is "(Bypass)" is kept with its space, and the text before
  // it is cut instead.
  const char* tail = *last == '+' || !strcmp(last, "(Bypass)") ? (space ? space : last) : "";
  int chars = utf8_chars(title) - utf8_chars(tail);
  char head[256];
  // Starts three characters short because the two dots take room. "Channel Strip (Bypass)" has 13
  // characters before the tail, so the first try is "Channel St.. (Bypass)". If no try fits, the
  // shortest one stays in out.
  for (int keep = chars - 3; keep >= 0; keep--) {
    size_t bytes = utf8_prefix(title, keep);
    if (bytes >= sizeof head) continue;
    memcpy(head, title, bytes), head[bytes] = 0;
    snprintf(out, n, "%s..%s", head, tail);
    if (text_width(out, size) + 15 <= limit) return;
  }
}

void padmix_draw_title(const padmix_page_snapshot* p, uint32_t* px) {
  if (!p || !px || !p->valid) return;
  header(px, *p);
  // reduction() runs first, since its result is the column where the title must end.
  title(px, *p, reduction(px, *p));
}

void padmix_draw_page(const padmix_page_snapshot* p, int shift, uint32_t* px, uint32_t*) {
  if (!px) return;
  // Cleared before the snapshot is tested, so a missing or invalid one leaves an empty band and
  // not the last picture.
  memset(px, 0, sizeof(uint32_t) * kW * kH);
  if (!p || !p->valid) return;
  padmix_draw_title(p, px);
  if (curve(px, *p)) return;
  if (p->gr_meter && !shift_rows(*p)) meters(px, *p);
  else knob_rows(px, *p, shift);
}
