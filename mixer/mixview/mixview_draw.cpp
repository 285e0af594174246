// The mixer views' picture: up to eight strips a page with labels, names, M/S boxes and meters,
// the top bar and the knob row, each region redrawn only when what it shows has changed.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/regions.h"
#include "core/utf8.h"
#include "mixer/mixmeter/mixmeter.h"
#include "mixer/mixview/mixview.h"
#include "mixer/padmix/padmix.h"
#include "mixer/padmix/padmix_texts.h"
#include "tracks/trkcolour.h"
#include "ui/a11y.h"
#include "ui/knobval.h"
#include "ui/overlay.h"
#include "ui/text.h"

namespace {

constexpr int kW = 320;
// Screen rows: the top bar has 9 to 39, the panel 40 to 199, the knob row 200 to 239. The meter
// buffer covers 70 to 175, inside the panel's rows, so moving levels repaint just that band. What
// crosses it (focus fill, frame sides, group lines) has to be drawn into both buffers at the same
// x.
constexpr int kTopY = 9, kTopH = 31, kPanelY = 40, kPanelH = 160, kMeterY = 70, kMeterH = 106, kKnobY = 200, kKnobH = 40;
// Eight strips of 38 pixels take 304 of the 320, which leaves room for two group gaps of 8; a
// third makes the row wider than the screen. kWait counts frames, not pixels.
constexpr int kPage = 8, kPitch = 38, kGap = 8, kWait = 6;
constexpr int kSize = 704, kA11ySlot = 32;
constexpr uint32_t kEdge = 0x17171A, kFocusBg = 0x2E2E33, kDim = 0x45454D, kGrey = 0x808080, kRule = 0xA6A6A6,
                   kRed = 0xE02020, kYellow = 0xFFC800, kWhite = 0xFFFFFF, kBlack = 0;
// +6 dB as a linear value, the top of the meter scale.
constexpr float kTop = 1.99526f;

// a region buffer at its screen origin
struct pen {
  uint32_t* px;
  int oy, h;
  // Takes screen coordinates with both ends included and skips what falls outside the buffer, so a
  // strip that starts left of the screen needs no check by its caller.
  void fill(int x0, int x1, int y0, int y1, uint32_t c) const {
    for (int y = y0; y <= y1; y++) {
      if (y < oy || y >= oy + h) continue;
      for (int x = x0; x <= x1; x++)
        if (x >= 0 && x < kW) px[(y - oy) * kW + x] = c;
    }
  }
  int width(const char* t) const { return text_width(t, kSize); }
  // base is a screen row like those of fill; the buffer's origin is taken off here. Text 30 pixels
  // wide centred at 54 starts at 39.
  void centred(int cx, int base, const char* t, uint32_t c, bool quiet) const {
    int x = cx - width(t) / 2;
    if (quiet) text_draw_quiet(px, kW, h, x, base - oy, t, c, kSize);
    else text_draw(px, kW, h, x, base - oy, t, c, kSize);
  }
};

// Each redraw clears its whole buffer before painting, so nothing of the previous picture has to
// be erased piece by piece.
uint32_t top_px[kW * kTopH], panel_px[kW * kPanelH], meter_px[kW * kMeterH], knob_px[kW * kKnobH];
const pen top_pen{top_px, kTopY, kTopH}, panel_pen{panel_px, kPanelY, kPanelH}, meter_pen{meter_px, kMeterY, kMeterH},
    knob_pen{knob_px, kKnobY, kKnobH};

mixer_snapshot frame_snap;
// Region 32 has its flag here, while the flags of the other three regions belong to the caller and
// arrive as shown.
bool meters_shown;
uint32_t frame_changes;  // the snapshot's change count frame_snap was copied at, 0: none
// wait_count is the number of frames spent waiting for a snapshot of the right view. carried_force
// keeps a force request from such a frame until one that really draws.
int wait_count, carried_force;
// What the last whole frame drew from besides the snapshot; a frame that finds the snapshot and
// all of it unchanged would redraw nothing, so it stops at the check.
struct still_key {
  int view, cover, shift;
  // Compared by address, not by text: a frame counts as still while the caller passes the same
  // pointer.
  const char* b1;
  bool shown[3];
  int knobval, arrows;
} last_still;
bool still_valid;

// Checks everything but the snapshot, which mixview_frame has compared by change count before it
// calls this.
bool frame_still(int view, int cover, const char* b1, int shift, const bool* shown) {
  const still_key& k = last_still;
  if (!still_valid || !meters_shown || k.view != view || k.cover != cover || k.shift != shift || k.b1 != b1 ||
      k.shown[0] != shown[0] || k.shown[1] != shown[1] || k.shown[2] != shown[2])
    return false;
  // Under Knob FX the knob row is hidden, so a change of its values or arrows is no reason to
  // draw.
  if (cover != 2 && (knobval_key() != k.knobval || padmix_arrow_key() != k.arrows)) return false;
  return mixview_focus_still(view);
}
// The strips the panel was last painted with. A count of -1 equals no page's count, so it forces a
// repaint.
mixer_strip last_strips[kPage];
int last_strip_count = -1;
// One int for the page and four for each strip; an empty place adds a single -1. Three strips give
// 1 + 12 + 5 = 18 ints. A length of -1 forces a repaint.
int meter_key[1 + kPage * 4], meter_key_len = -1;
// What the knob row was last drawn from. present is 0 or 1 for a drawn row, so -1 matches neither
// and forces a repaint.
struct knob_key {
  int present;
  float volume, gain, position, pan;
  int group;
  char out[12];
  int knobval, arrows;
} last_knob{-1, 0, 0, 0, 0, 0, "", 0, 0};

// Pads and tracks count as one group, so no gap or line separates them; each other kind is a group
// of its own.
int group_of(int kind) { return kind == 3 ? 0 : kind; }

// Silence wins over any colour. A track or pad with colour 0, or with no colour_scale to call,
// falls back to white; submixes share one fixed colour.
uint32_t label_colour(const mixer_strip& r) {
  if (r.silent) return kGrey;
  if (r.kind == 3 || r.kind == 0) return r.colour && colour_scale ? colour_scale(r.colour, 0.85f) : kWhite;
  if (r.kind == 1) return colour_scale ? colour_scale(0xA000FF, 0.85f) : 0xA000FF;
  return kWhite;
}

// A box of 14 by 14 pixels, filled when on and four edge lines when off. Its rows 180 to 193 lie
// below the meter band, so the panel alone draws it.
void button_box(int x0, const char* letter, int on, uint32_t fill, uint32_t letter_colour) {
  if (on) {
    panel_pen.fill(x0, x0 + 13, 180, 193, fill);
  } else {
    panel_pen.fill(x0, x0 + 13, 180, 180, kDim);
    panel_pen.fill(x0, x0 + 13, 193, 193, kDim);
    panel_pen.fill(x0, x0, 180, 193, kDim);
    panel_pen.fill(x0 + 13, x0 + 13, 180, 193, kDim);
  }
  panel_pen.centred(x0 + 7, 190, letter, on ? letter_colour : kGrey, true);
}

// Compares what the panel paints for a strip. Peaks, pan and output are left out, since they move
// often and are drawn by the meters and the knob row under their own keys.
bool same_strip_look(const mixer_strip& a, const mixer_strip& b) {
  return a.kind == b.kind && a.number == b.number && !strcmp(a.name, b.name) && a.mute == b.mute && a.solo == b.solo &&
         a.silent == b.silent && a.can_mute == b.can_mute && a.can_solo == b.can_solo && a.colour == b.colour;
}

// Shortens the name until it is at most 34 pixels wide, which keeps it inside the 38 pixel pitch.
// A name too wide down to its first character ends up empty.
void fit_name(char* out, size_t n, const char* name) {
  utf8_copy(out, n < 24 ? n : 24, name);
  while (out[0] && text_width(out, kSize) > 34) {
    size_t len = strlen(out);
    while (len > 0 && utf8_continuation(out[len - 1])) len--;
    // The loop has stepped back over the continuation bytes; this takes the lead byte too. "Bé"
    // has three bytes: the length goes from 3 to 2 in the loop and to 1 here, leaving "B".
    if (len > 0) len--;
    out[len] = 0;
  }
}

const char* view_name(int view) { return view == 1 ? "Ch. Mixer" : view == 2 ? "Pad Mixer" : "Mixer"; }

char last_a11y[96];

// Builds the focused strip's spoken text and passes it on with the view's name. With no focused
// strip an empty text goes out, which replaces that of the strip focused before.
void a11y_text(const mixer_strip* r, int view) {
  char* t = last_a11y;
  t[0] = 0;
  if (r) {
    size_t n = 0;
    constexpr size_t kT = sizeof last_a11y;
    auto put = [&](const char* fmt, auto... args) {
      if (n < kT - 1) {
        int w = snprintf(t + n, kT - n, fmt, args...);
        // snprintf returns the length it wanted, not what fitted. At n = 90 with 10 more
        // characters wanted, the sum 100 exceeds the buffer of 96, so n becomes 95 and later
        // pieces are skipped.
        n = w < 0 ? n : n + size_t(w) < kT ? n + size_t(w) : kT - 1;
      }
    };
    put("%s", r->label);
    if (r->name[0] && strcmp(r->name, r->label)) put(" %s", r->name);
    if (r->mute) put(", muted");
    if (r->solo) put(", solo");
    // A muted strip has already been announced as muted, so silence is mentioned just when
    // something else causes it.
    if (r->silent && !r->mute) put(", silent");
    // A gain of 0.5 reads "-6.0 dB". Zero has no logarithm and gets its own text; a negative gain
    // adds nothing.
    if (r->gain > 0) put(", %+.1f dB", 20.0 * log10(double(r->gain)));
    else if (r->gain == 0) put(", -inf dB");
    // The size limit above counts bytes and can stop inside a multi-byte character, hence this
    // last cut.
    t[utf8_cut(t, kT - 1)] = 0;
  }
  a11y_summary(kA11ySlot, t);
  a11y_screen(kA11ySlot, view_name(view));
}

// Paints labels, names, boxes and the focus frame, and returns true when it did. The top bar and
// the knob row take that as their sign to repaint, because the focused strip may be another one.
bool draw_panel(const mixer_snapshot& s, int view, int first, int n, int focus, int enc, bool* shown) {
  // first needs no comparison of its own, since it follows from focus. The last_ values are those
  // of the previous frame, so this must run before mixview_focus_end replaces them.
  bool same = focus == mixview_last_focus() && s.count == mixview_last_count() && enc == mixview_last_encoder() &&
              shown[1] && n == last_strip_count;
  for (int i = 0; i < n && same; i++) same = same_strip_look(s.rows[first + i], last_strips[i]);
  if (same) return false;
  memset(panel_px, 0, sizeof panel_px);
  const mixer_strip* focused = nullptr;
  for (int i = 0; i < n; i++) {
    const mixer_strip& r = s.rows[first + i];
    int x = mixview_strip_x(&s, first, i);
    if (first + i == focus) {
      focused = &r;
      panel_pen.fill(x + 1, x + 36, 42, 197, kEdge);
      panel_pen.fill(x + 2, x + 35, 42, 197, kFocusBg);
      // The yellow frame shows that the encoder sets the volume instead of moving the focus. Its
      // sides between rows 70 and 175 are repeated by draw_meters.
      if (enc) {
        panel_pen.fill(x + 1, x + 36, 41, 41, kYellow);
        panel_pen.fill(x + 1, x + 36, 198, 198, kYellow);
        panel_pen.fill(x + 1, x + 1, 41, 198, kYellow);
        panel_pen.fill(x + 36, x + 36, 41, 198, kYellow);
      }
    }
    uint32_t c = label_colour(r);
    panel_pen.centred(x + 19, 55, r.label, c, true);
    panel_pen.fill(x + 3, x + 34, 42, 44, c);
    // The gap before a new group covers x - 8 to x - 1, and the line stands near its middle. The
    // first strip of a page gets none, whatever ended the page before.
    if (i > 0 && group_of(r.kind) != group_of(s.rows[first + i - 1].kind)) panel_pen.fill(x - 5, x - 5, 46, 194, kDim);
    // A name equal to the label is not written a second time.
    if (r.name[0] && strcmp(r.name, r.label)) {
      char name[24];
      fit_name(name, sizeof name, r.name);
      panel_pen.centred(x + 19, 67, name, kGrey, true);
    }
    if (r.can_mute) button_box(x + 5, "M", r.mute, kRed, kWhite);
    if (r.can_solo) button_box(x + 21, "S", r.solo, kYellow, kBlack);
  }
  a11y_text(focused, view);
  overlay_update(REGION_mix_middle, panel_px, 1);
  shown[1] = true;
  for (int i = 0; i < n; i++) last_strips[i] = s.rows[first + i];
  last_strip_count = n;
  return true;
}

// Draws bars, hold lines and gain marks. Its key holds pixel rows rather than levels, so a level
// that moves by less than a row causes no repaint.
void draw_meters(const mixer_snapshot& s, int first, int n, int focus, int enc) {
  int key[1 + kPage * 4], len = 0;
  key[len++] = first + 65536 * enc;
  for (int i = 0; i < kPage; i++) {
    if (i >= n) {
      key[len++] = -1;
      continue;
    }
    const mixer_strip& r = s.rows[first + i];
    // Rows run from 72 to 171 and fit in a byte each: peak row 101 with hold row 90 gives 101 +
    // 256 * 90 = 23141. The extra bit marks a hold of 1.0 or more, where the colour changes
    // although the row may stay the same.
    key[len++] = mixview_meter_y(r.peak_l) + 256 * mixview_meter_y(r.hold_l) + (r.hold_l >= 1.0f ? 65536 : 0);
    key[len++] = mixview_meter_y(r.peak_r) + 256 * mixview_meter_y(r.hold_r) + (r.hold_r >= 1.0f ? 65536 : 0);
    key[len++] = r.gain < 0 ? -1 : mixview_meter_y(r.gain);
    // Packs silence, focus and kind: a silent, focused submix gives 1 + 2 + 4 = 7. The kind is
    // part of it because group changes move the strips and their lines.
    key[len++] = r.silent + 2 * (first + i == focus) + 4 * r.kind;
  }
  if (len == meter_key_len && !memcmp(key, meter_key, sizeof(int) * size_t(len)) && meters_shown) return;
  memset(meter_px, 0, sizeof meter_px);
  for (int i = 0; i < n; i++) {
    const mixer_strip& r = s.rows[first + i];
    int x = mixview_strip_x(&s, first, i);
    bool f = first + i == focus;
    meter_pen.fill(x + 2, x + 35, 70, 175, f ? kFocusBg : 0);
    if (f) {
      uint32_t c = enc ? kYellow : kEdge;
      meter_pen.fill(x + 1, x + 1, 70, 175, c);
      meter_pen.fill(x + 36, x + 36, 70, 175, c);
    }
    if (i > 0 && group_of(r.kind) != group_of(s.rows[first + i - 1].kind)) meter_pen.fill(x - 5, x - 5, 70, 175, kDim);
    uint32_t m = r.silent ? kGrey : kWhite;
    for (int ch = 0; ch < 2; ch++) {
      // Two bars of 5 pixels with one pixel between them, at x + 15 and x + 21.
      int X = x + 15 + 6 * ch;
      float peak = ch ? r.peak_r : r.peak_l, hold = ch ? r.hold_r : r.hold_l;
      int yp = mixview_meter_y(peak), yh = mixview_meter_y(hold);
      meter_pen.fill(X, X + 4, 72, 171, kDim);
      // Row 171 is the bottom of the scale and means no level, so nothing is drawn over the dim
      // track.
      if (yp < 171) {
        meter_pen.fill(X, X + 4, yp, 171, m);
        // A value of 1.0 falls on row 101, so the part of a bar above it is over 0 dB and painted
        // red, on a silent strip too.
        if (yp < 101) meter_pen.fill(X, X + 4, yp, 100, kRed);
      }
      if (yh < 171) meter_pen.fill(X, X + 4, yh, yh + 1, hold >= 1.0f ? kRed : m);
    }
    // The 0 dB tick, on the row where the bars turn red.
    meter_pen.fill(x + 27, x + 29, 101, 101, kGrey);
    // A negative gain stands for no value and gets no mark; a gain of 0 puts the mark at the
    // bottom row.
    if (r.gain >= 0) {
      int yg = mixview_meter_y(r.gain);
      meter_pen.fill(x + 8, x + 12, yg - 1, yg + 1, kWhite);
    }
  }
  // The left triangle tells of an earlier page, the right one of a later page. With 20 strips and
  // focus 11 the page starts at 8 and both show, since 11 >= 8 and 8 + 8 < 20.
  for (int c = 0; c < 4; c++) {
    // a triangle 4 columns wide, 7 rows high, its tip at y 120
    if (focus >= kPage) meter_pen.fill(c, c, 120 - c, 120 + c, kGrey);
    if (first + kPage < s.count) meter_pen.fill(319 - c, 319 - c, 120 - c, 120 + c, kGrey);
  }
  overlay_update(REGION_mix_strips, meter_px, 1);
  meters_shown = true;
  memcpy(meter_key, key, sizeof(int) * size_t(len));
  meter_key_len = len;
}

// Draws the labels of B1 to B3. They have to agree with what mixview_note does for the same shift
// state and strip, as the same can_mute and can_solo tests decide both.
void draw_top(int view, int cover, const char* b1, int shift, const mixer_strip* f, bool panel_drawn, bool* shown) {
  if (cover == 1) {
    // Hides the region once; the cleared flag makes the bar come back when the cover goes.
    if (shown[0]) overlay_update(REGION_mix_top, nullptr, 0);
    shown[0] = false;
    return;
  }
  if (!panel_drawn && shift == mixview_last_shift() && shown[0]) return;
  memset(top_px, 0, sizeof top_px);
  // "Inserts" needs a strip to act on, so without one B1 keeps its usual label even under shift.
  top_pen.centred(54, 23, shift && f ? "Inserts" : b1 ? b1 : "", kWhite, false);
  if (shift && f) {
    top_pen.centred(160, 23, "Clear M/S", kWhite, false);
  } else {
    for (int x0 : {34, 45, 56, 67}) top_pen.fill(x0, x0 + 6, 33, 35, kDim);
    if (shift) {
      top_pen.centred(160, 23, "Clear M/S", kWhite, false);
    } else {
      top_pen.fill(116, 203, 9, 28, kWhite);
      top_pen.fill(116, 203, 29, 29, kRule);
      top_pen.centred(160, 23, view_name(view), kBlack, false);
      // The wide white mark stands left for view 1 and right for view 2.
      if (view == 1) top_pen.fill(148, 160, 33, 35, kWhite), top_pen.fill(165, 170, 33, 35, kDim);
      else top_pen.fill(148, 154, 33, 35, kDim), top_pen.fill(159, 170, 33, 35, kWhite);
    }
  }
  if (f && !shift && f->can_mute) top_pen.centred(265, 23, "Mute", kWhite, false);
  if (f && shift && f->can_solo) top_pen.centred(265, 23, "Solo", kWhite, false);
  overlay_update(REGION_mix_top, top_px, 1);
  shown[0] = true;
}

// Draws the focused strip's three knobs; with no strip the row is shown empty. The choice between
// normal and shift functions matches mixview_cc.
void draw_knobs(int cover, int shift, const mixer_strip* f, bool panel_drawn, bool* shown) {
  if (cover == 2) {
    if (shown[2]) overlay_update(REGION_mix_bottom, nullptr, 0);
    shown[2] = false;
    return;
  }
  knob_key k{f != nullptr, 0, 0, 0, 0, 0, "", knobval_key(), padmix_arrow_key()};
  if (f) {
    k.volume = f->volume, k.gain = f->gain, k.position = f->out_position, k.pan = f->pan, k.group = f->group;
    // All bytes of the array are copied and compared, including those behind the terminator. A
    // difference there costs one extra repaint and does no other harm.
    memcpy(k.out, f->out_name, sizeof k.out);
  }
  bool same = k.present == last_knob.present && k.volume == last_knob.volume && k.gain == last_knob.gain &&
              k.position == last_knob.position && k.pan == last_knob.pan && k.group == last_knob.group &&
              !memcmp(k.out, last_knob.out, sizeof k.out) && k.knobval == last_knob.knobval &&
              k.arrows == last_knob.arrows;
  if (!panel_drawn && shown[2] && shift == mixview_last_shift() && same) return;
  last_knob = k;
  memset(knob_px, 0, sizeof knob_px);
  if (f) {
    char v[24];
    // A gain of 1.5 reads "+3.5". Zero reads "-inf" and a negative gain leaves the value blank.
    if (f->gain > 0) snprintf(v, sizeof v, "%+.1f", 20.0 * log10(double(f->gain)));
    else snprintf(v, sizeof v, "%s", f->gain == 0 ? "-inf" : "");
    text_knob(knob_px, kW, kKnobH, kKnobY, 0, "Vol", v, 0, f->volume, kWhite, kGrey);
    text_knob_arrow(knob_px, kW, kKnobH, kKnobY, 0, kWhite, padmix_pickup(0));
    // The master has no group, so its second knob stays Pan under shift.
    if (!shift || f->kind == 2) {
      if (f->pan >= 0) {
        // Pan runs from 0 to 1 with the centre at 0.5: 0.25 gives -25 and reads "L25". Values that
        // round to 0 read "C".
        long p = lroundf((f->pan - 0.5f) * 100.0f);
        if (p == 0) snprintf(v, sizeof v, "C");
        else snprintf(v, sizeof v, "%c%ld", p < 0 ? 'L' : 'R', p < 0 ? -p : p);
        text_knob(knob_px, kW, kKnobH, kKnobY, 1, "Pan", v, 1, f->pan, kWhite, kGrey);
        text_knob_arrow(knob_px, kW, kKnobH, kKnobY, 1, kWhite, padmix_pickup(1));
      }
    } else if (f->group >= 0 && f->group_count > 0) {
      // Group 0 is shown as "-", meaning none. The knob's position is the share of the count, so
      // group 2 of 8 stands at 0.25.
      if (f->group == 0) snprintf(v, sizeof v, "-");
      else snprintf(v, sizeof v, "%d", f->group);
      text_knob_info(knob_px, kW, kKnobH, kKnobY, 1, f->kind == 3 ? "Pad Grp" : f->kind == 0 ? "Trk Grp" : "Sub Grp", v,
                     0, float(f->group) / float(f->group_count), kWhite, kGrey);
      text_knob_arrow(knob_px, kW, kKnobH, kKnobY, 1, kWhite, padmix_pickup(1));
    }
    // Shift turns the third knob into the MIDI channel for tracks that have one; other strips keep
    // their output here.
    if (shift && f->kind == 0 && f->midi_channel >= 0) {
      float level = padmix_midich_text(f->midi_channel, v, sizeof v);
      text_knob_info(knob_px, kW, kKnobH, kKnobY, 2, "MIDI", v, 0, level, kWhite, kGrey);
      text_knob_arrow(knob_px, kW, kKnobH, kKnobY, 2, kWhite, padmix_pickup(2));
    } else if (f->out_name[0]) {
      // Shortens the word and keeps what follows it: "Track 12" becomes "Trk 12".
      if (!strncmp(f->out_name, "Track", 5)) snprintf(v, sizeof v, "Trk%s", f->out_name + 5);
      else snprintf(v, sizeof v, "%s", f->out_name);
      text_knob_info(knob_px, kW, kKnobH, kKnobY, 2, "Out", v, 0, f->out_position, kWhite, kGrey);
      text_knob_arrow(knob_px, kW, kKnobH, kKnobY, 2, kWhite, padmix_pickup(2));
    }
  }
  overlay_update(REGION_mix_bottom, knob_px, 1);
  shown[2] = true;
}

}  // namespace

int mixview_meter_y(float v) {
  // Written as a negation so that NaN lands at the bottom together with zero and negative values.
  if (!(v > 0)) return 171;
  if (v >= kTop) return 72;
  // The square root gives low levels more rows than a linear scale would. For 0.5: sqrt(0.5 /
  // 1.99526) is about 0.5006, times 99 plus 0.5 is 50.06, so the row is 171 - 50 = 121.
  return 171 - int(std::sqrt(v / kTop) * 99.0f + 0.5f);
}

// Centres the page's strips with their group gaps. With eight strips and a new group at the
// fourth, 320 - 304 - 8 leaves 8, so the row starts at 4 and strip 3 stands at 114 + 8 + 4 = 126.
int mixview_strip_x(const mixer_snapshot* s, int first, int i) {
  int n = s->count - first < kPage ? s->count - first : kPage;
  int sum = 0, before = 0;
  for (int k = 1; k < n; k++) {
    int d = group_of(s->rows[first + k].kind) != group_of(s->rows[first + k - 1].kind);
    sum += d;
    if (k <= i) before += d;
  }
  int rest = kW - kPitch * n - kGap * sum;
  // A row wider than the screen starts at a negative x and is cut on both sides: three gaps leave
  // -8 and start at -4.
  return kPitch * i + kGap * before + (rest >= 0 ? rest / 2 : -((-rest + 1) / 2));
}

// Order matters here: the snapshot comes first, then the focus is settled against it, then the
// regions are drawn from both, and last the drawn state is recorded for the next frame's
// comparisons.
void mixview_frame(int view, int cover, const char* b1_label, int shift, int force, bool* shown) {
  if (view != 1 && view != 2) return;
  uint32_t changes = mixmeter_snapshot_since(&frame_snap, frame_changes);
  bool same = changes == frame_changes;
  frame_changes = changes;
  carried_force |= force;
  if (same && !carried_force && frame_still(view, cover, b1_label, shift, shown)) return;
  // Cleared before any early return below, so an unfinished frame can't pass for a still one.
  still_valid = false;
  if (frame_snap.view != view) {
    // After a view change the snapshot may still be the other view's. The old picture stays for up
    // to six frames instead of flashing empty; after that an empty page is drawn.
    if (shown[1] && wait_count < kWait) {
      wait_count++;
      return;
    }
    frame_snap.count = 0;
    frame_snap.mark = -1;
    frame_changes = 0;  // no longer the published copy
  }
  int forced = carried_force;
  wait_count = carried_force = 0;
  // This can move the focus and reset the last_ values, so nothing may read either before it.
  mixview_focus_begin(view, forced, &frame_snap);
  // After a reset the private keys must fail too, or a region would keep its old picture.
  if (mixview_frame_reset()) meter_key_len = -1, last_strip_count = -1, last_knob.present = -1;
  const mixer_snapshot& s = frame_snap;
  int focus = mixview_focus(view);
  const mixer_strip* f = focus >= 0 && focus < s.count ? &s.rows[focus] : nullptr;
  // The page is the block of eight around the focus: focus 11 gives first 8, and with 13 strips n
  // is 5.
  int first = focus >= 0 ? focus / kPage * kPage : 0;
  int n = s.count - first < kPage ? s.count - first : kPage;
  // The focus can lie beyond the list until it is restored for this view, which would make n
  // negative.
  if (n < 0) n = 0;
  int enc = f ? mixview_encoder_volume(view) : 0;
  bool panel = draw_panel(s, view, first, n, focus, enc, shown);
  draw_meters(s, first, n, focus, enc);
  draw_top(view, cover, b1_label, shift, f, panel, shown);
  draw_knobs(cover, shift, f, panel, shown);
  mixview_focus_end(view, &s, shift);
  // The snapshot was emptied above and matches no published one, so the next frame has to look
  // again.
  if (!frame_changes) return;
  // the knob keys the row was drawn with, not newer ones
  last_still = {view, cover, shift, b1_label, {shown[0], shown[1], shown[2]}, last_knob.knobval, last_knob.arrows};
  still_valid = true;
}

void mixview_hide() {
  // Otherwise a later frame with the same inputs could stop at the check and leave region 32
  // hidden.
  still_valid = false;
  if (!meters_shown) return;
  overlay_update(REGION_mix_strips, nullptr, 0);
  meters_shown = false;
}

const uint32_t* mixview_pixels(int region) {
  return region == REGION_mix_top      ? top_px
         : region == REGION_mix_middle ? panel_px
         : region == REGION_mix_strips ? meter_px
                                       : knob_px;
}
const char* mixview_a11y_text() { return last_a11y; }

namespace mixview_draw_internal {
// The -1 values and cleared flags make the next frame redraw everything; the pixel buffers keep
// their content until then.
void forget() {
  wait_count = carried_force = 0;
  frame_changes = 0;
  still_valid = false;
  meters_shown = false;
  meter_key_len = last_strip_count = -1;
  last_knob.present = -1;
}
}  // namespace mixview_draw_internal
