// The Split screen's rules and pages: duration and pad texts, the K1 halves, the stems' pads,
// the time left of a running job, and the chooser, running and result pages.
#include "sample/splitui.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "ui/text.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kGrey = 0x808080, kOrange = 0xFFBB00, kBlue = 0x36B2FF, kDim = 0x45454D;
constexpr uint32_t kBarFill = 0xF97316;
constexpr int kBig = 896, kSmall = 679;
// The columns' order from left to right, which differs from the bit order of the masks; a column's
// index serves this table, the names and the colours alike.
constexpr int kStemBits[4] = {2, 4, 1, 8};  // Drums, Bass, Vox, Other
const char* const kStemNames[4] = {"Drums", "Bass", "Vox", "Other"};
constexpr uint32_t kColumnColours[4] = {0xFF3B30, 0xFFFFFF, 0x30D158, 0xB04DFF};

// Set by splitui_draw for the length of one call, so the helpers below work only inside it and one
// page is drawn at a time.
uint32_t* frame;  // the page being drawn

// Positions are given in screen rows; the page starts at kSplituiTop, which is taken off here.
void text_at(int x, int screen_y, const char* text, uint32_t colour, int size = kBig) {
  text_draw(frame, kSplituiW, kSplituiH, x, screen_y - kSplituiTop, text, colour, size);
}
void centred(int cx, int screen_y, const char* text, uint32_t colour, int size = kBig) {
  text_at(cx - text_width(text, size) / 2, screen_y, text, colour, size);
}
// Clips to the page on all four sides, so a rectangle that is partly outside is drawn in part.
void fill(int x, int screen_y, int w, int h, uint32_t colour) {
  for (int y = std::max(screen_y, kSplituiTop); y < std::min(screen_y + h, kSplituiTop + kSplituiH); y++)
    for (int c = std::max(x, 0); c < std::min(x + w, kSplituiW); c++) frame[(y - kSplituiTop) * kSplituiW + c] = colour;
}

// Free memory is rounded down and the need up, so a refusal cannot show equal figures: 695 free of
// 696 needed reads 690 and 700.
int64_t round_down_tens(int64_t v) { return v < 0 ? 0 : v / 10 * 10; }
int64_t round_up_tens(int64_t v) { return v <= 0 ? 0 : (v + 9) / 10 * 10; }

// The stems' icons: 40 x 34 coverage masks (a drum, a string, a microphone, a star).
uint8_t icon_cover(int stem, int x, int y) {
  // Puts the origin in the middle of the 40 x 34 cells, between two pixels, so the shapes come out
  // symmetrical.
  const double cx = x - 19.5, cy = y - 16.5;
  switch (stem) {
    case 0: {  // a drum: an ellipse on a band
      double e = (cx * cx) / (18.0 * 18.0) + ((cy + 8) * (cy + 8)) / (6.0 * 6.0);
      bool body = fabs(cx) <= 16 && cy >= -8 && cy <= 12;
      return e <= 1 || body ? 255 : 0;
    }
    case 1:  // a string and a body
      return (fabs(cx) <= 1.5 && cy < 6) || ((cx * cx) / 100 + ((cy - 9) * (cy - 9)) / 49 <= 1) ? 255 : 0;
    case 2:  // a microphone on a stand
      return ((cx * cx) / 64 + ((cy + 6) * (cy + 6)) / 100 <= 1) || (fabs(cx) <= 1.5 && cy > 4) || (cy > 14 && fabs(cx) < 9)
                 ? 255
                 : 0;
    default: {  // a diamond
      return fabs(cx) / 16 + fabs(cy) / 15 <= 1 ? 255 : 0;
    }
  }
}

// Mixes the three colour channels one by one: cover 0 keeps what is under, 255 gives the colour.
// The difference is signed because a channel may also get darker.
uint32_t blend(uint32_t under, uint32_t colour, int cover) {
  uint32_t out = 0;
  for (int s = 0; s <= 16; s += 8) {
    int a = (under >> s) & 255, b = (colour >> s) & 255;
    out |= uint32_t(a + (b - a) * cover / 255) << s;
  }
  return out;
}

void draw_icon(int stem, int x0, int screen_y0, uint32_t colour) {
  for (int y = 0; y < 34; y++)
    for (int x = 0; x < 40; x++)
      if (int c = icon_cover(stem, x, y)) {
        // There is no clipping here as in fill, so the caller must place the whole icon inside the
        // page.
        uint32_t& px = frame[(screen_y0 + y - kSplituiTop) * kSplituiW + x0 + x];
        px = blend(px, colour, c);
      }
}

// The output of a check that makes this stem, or -1.
int output_of(const split_check& c, int stem_bit) {
  // In a merged check one output holds all the chosen bits, so each chosen stem finds output 0.
  for (int i = 0; i < c.outputs && i < 4; i++)
    if (c.masks[i] & stem_bit) return i;
  return -1;
}

void stem_columns(const splitui_view& v, const split_check& c, bool chooser, bool pads) {
  for (int i = 0; i < 4; i++) {
    const bool picked = v.stems & kStemBits[i];
    const int x = 80 * i;
    draw_icon(i, x + 20, 70, picked ? kWhite : kDim);
    centred(x + 40, 120, kStemNames[i], picked ? kWhite : kDim);
    if (chooser && i == v.cursor) {
      // The cursor is two nested outlines one pixel wide, white outside and grey inside, within
      // the 80 pixel column.
      fill(x + 4, 64, 73, 1, kWhite), fill(x + 4, 141, 73, 1, kWhite);
      fill(x + 4, 64, 1, 78, kWhite), fill(x + 76, 64, 1, 78, kWhite);
      fill(x + 5, 65, 71, 1, kGrey), fill(x + 5, 140, 71, 1, kGrey);
      fill(x + 5, 65, 1, 76, kGrey), fill(x + 75, 65, 1, 76, kGrey);
    }
    // A merged split has one pad for all the stems, so no column shows its own; ready() names it
    // instead.
    if (!picked || v.merge || !pads) continue;
    int out = output_of(c, kStemBits[i]);
    if (out < 0) continue;
    char name[16];
    // A new track comes right after the source's track, so its number is one higher.
    splitui_pad_name(c.pads[out], c.new_track ? c.track + 1 : 0, name, sizeof name);
    centred(x + 40, 138, name, kColumnColours[i], kSmall);
    fill(x + 30, 125, 20, 2, kColumnColours[i]);
  }
}

void source_line(const split_check& c, bool length) {
  char label[32], name[64];
  splitui_pad_name(c.pad, c.track, label, sizeof label);
  const int lw = text_width(label, kBig);
  text_at(14, 54, label, kOrange);
  // The name gets the width the pad label leaves, so a long one is shortened before it reaches the
  // length at the right edge.
  text_fit(name, sizeof name, c.name, 246 - lw, kBig);
  text_at(14 + lw + 18, 54, name, kOrange);
  if (!length) return;
  char len[24];
  snprintf(len, sizeof len, "%ld:%02ld", long(c.seconds / 60), long(c.seconds % 60));
  text_at(312 - text_width(len, kBig), 54, len, kGrey);
}

void back_header(const char* label) {
  text_chevron_left_wide(frame, kSplituiW, kSplituiH, kSplituiTop, 14, 17, 7, kWhite);
  text_at(30, 28, label, kWhite);
}

// The codes are those split_estimate_with stores in check->why. Lines that a case leaves empty are
// still drawn, as empty text.
void reason(const splitui_view& v, const split_check& c) {
  // Declared outside the switch because lines[2] points into it until the drawing at the end.
  char third[64] = "";
  const char* lines[3] = {"", "", ""};
  switch (c.why) {
    case 1: lines[0] = "A split runs"; break;
    case 2: lines[0] = "Stop the sequencer first"; break;
    case 3: lines[0] = "No sample on this pad"; break;
    case 4: lines[0] = "Turn on one stem or more"; break;
    case 5:
      lines[0] = "Sample too long";
      lines[1] = v.quality ? "High: max 0:45, trim sample" : "Fast: max 3:00, trim sample";
      break;
    case 6:
      // fast_fits is worked out for High only, so in Fast this always gives the general advice.
      lines[0] = c.fast_fits ? "High: not enough memory (RAM)" : "Not enough memory (RAM)";
      lines[1] = c.fast_fits ? "Turn K1 to Fast" : "Save, restart VAZ, load project";
      snprintf(third, sizeof third, "Free %ld MB, needs %ld MB", long(round_down_tens(c.free_ram)),
               long(round_up_tens(c.ram_need)));
      lines[2] = third;
      break;
    case 7: lines[0] = "Internal storage full", lines[1] = "Save project to SD, then load it"; break;
    case 8: lines[0] = "SD card missing or full"; break;
    case 9: lines[0] = "No empty pads, 16 tracks"; break;
    case 10: lines[0] = "Split files missing", lines[1] = "Put the Brakken card in", lines[2] = "or copy autorun/split to it again"; break;
    default: break;
  }
  centred(160, 158, lines[0], kWhite);
  centred(160, 176, lines[1], kGrey);
  centred(160, 194, lines[2], kGrey, kSmall);
}

void ready(const splitui_view& v, const split_check& c) {
  char line[96] = "";
  // The new track is announced before the merged pad, since it matters more that the project will
  // grow.
  if (c.new_track) snprintf(line, sizeof line, "No empty pads: new track T%02d", c.track + 1);
  else if (v.merge) {
    char pads[64];
    splitui_pad_list(c, pads, sizeof pads);
    snprintf(line, sizeof line, "One pad: %s", pads);
  }
  if (line[0]) centred(160, 158, line, kWhite);
  char time[48], mem[64];
  splitui_duration(c.estimate, 0, time, sizeof time);
  // Without a line above them, the time and memory lines move up by 9 pixels to stay centred in
  // the space.
  const int y = line[0] ? 176 : 167;
  centred(160, y, time, c.estimate > 300 ? kOrange : kGrey);
  snprintf(mem, sizeof mem, "Free %ld MB / needs %ld MB", long(round_down_tens(c.free_ram)), long(round_up_tens(c.ram_need)));
  centred(160, y + 18, mem, kGrey);
}

void chooser(const splitui_view& v) {
  back_header("Back");
  text_toggle_b2(frame, kSplituiW, kSplituiH, 0, kSplituiTop, "Merge", v.merge);
  const bool go = v.valid && v.estimate.why == 0;
  centred(267, 28, "Do It!", go ? kBlue : kGrey);
  text_knob_info(frame, kSplituiW, kSplituiH, kSplituiTop, 0, "Qual", v.quality ? "High" : "Fast", 0, v.quality ? 1.0f : 0.0f,
                 kWhite, kWhite);
  // Until there is an estimate, only the header and the quality knob are drawn.
  if (!v.valid) return;
  source_line(v.estimate, true);
  stem_columns(v, v.estimate, true, go);
  if (go) ready(v, v.estimate);
  else reason(v, v.estimate);
}

void running(const splitui_view& v) {
  // Uses the check the job was started with, so moving to another pad meanwhile does not change
  // what the page says.
  const split_check& c = v.started;
  const int phase = v.phase;
  // Loading has no header label because split_load_stems does not look at the cancel flag. Earlier
  // phases offer Cancel, finished ones Back.
  if (phase != kSplitLoading) back_header(phase <= kSplitSplitting ? "Cancel" : "Back");
  source_line(c, false);
  stem_columns(v, c, false, true);
  if (phase == kSplitDone) {
    char pads[64], line[80];
    splitui_pad_list(c, pads, sizeof pads);
    snprintf(line, sizeof line, "Done: %s", pads);
    centred(160, 168, line, kWhite);
    return;
  }
  if (phase == kSplitMessage) {
    // For low memory the page has its own words; any other message shows the status text,
    // shortened to 300 pixels.
    const bool memory = v.progress.memory_low;
    centred(160, 168, memory ? "Not enough memory (RAM)" : "Split failed", kWhite);
    char text[64];
    if (memory) snprintf(text, sizeof text, "Stopped early, nothing changed");
    else text_fit(text, sizeof text, v.progress.text, 300, kBig);
    centred(160, 186, text, kGrey);
    if (memory) centred(160, 204, "Save, restart VAZ, try again", kGrey);
    return;
  }
  static const char* const kTitles[3] = {"Preparing...", "Splitting...", "Loading the stems..."};
  // The titles are indexed by phase, so this relies on the three running phases being 1 to 3 in
  // order; the clamp keeps the index in the array.
  centred(160, 168, kTitles[std::clamp(phase, 1, 3) - 1], kWhite);
  fill(40, 178, 240, 6, kDim);
  fill(40, 178, std::clamp(v.bar, 0, 240), 6, kBarFill);
  if (phase == kSplitLoading) return;
  char left[48];
  splitui_duration(v.left_s, 1, left, sizeof left);
  centred(160, 202, left, kGrey);
  centred(160, 222, "Only Cancel works during a split", kGrey, kSmall);
}

}  // namespace

// The heads end in "a" or "A" and the formats add "bout". 0 reads as 1 s, 120 as 2 min and 125 as
// 2 min 5 s; from 600 on the time is rounded to whole minutes, so 629 gives 10 min and 630 gives
// 11.
void splitui_duration(int64_t s, int left, char* out, size_t size) {
  const char* head = left ? "A" : "Takes a";
  const char* tail = left ? " left" : "";
  if (s < 60) snprintf(out, size, "%sbout %ld s%s", head, long(std::max<int64_t>(s, 1)), tail);
  else if (s < 600 && s % 60) snprintf(out, size, "%sbout %ld min %ld s%s", head, long(s / 60), long(s % 60), tail);
  else snprintf(out, size, "%sbout %ld min%s", head, long((s + 30) / 60), tail);
}

// 16 pads make a bank: pad 17 is B02, and on track 3 it is T03 B02. The double modulo keeps the
// bank within A to H and the number within 1 to 16.
void splitui_pad_name(int pad, int track, char* out, size_t size) {
  const char bank = char('A' + (pad / 16 % 8 + 8) % 8);
  const int number = (pad % 16 + 16) % 16 + 1;
  if (track > 0) snprintf(out, size, "T%02d %c%02d", track % 100, bank, number);
  else snprintf(out, size, "%c%02d", bank, number);
}

void splitui_pad_list(const split_check& c, char* out, size_t size) {
  int n = std::clamp(c.outputs, 0, 4);
  int pads[4];
  // Sorted in a copy, because the check's own pads must stay matched to its masks.
  std::copy(c.pads, c.pads + n, pads);
  std::sort(pads, pads + n);
  if (size) out[0] = 0;
  if (!n) return;
  const int track = c.new_track ? c.track + 1 : 0;
  bool run = n >= 2;
  // Only an unbroken row is shortened: pads 4, 5, 6, 7 give A05-A08, while 4, 5, 7 give A05 A06
  // A08. The track is named once, on the first pad.
  for (int i = 1; i < n; i++) run = run && pads[i] == pads[i - 1] + 1;
  char first[16], name[16];
  splitui_pad_name(pads[0], track, first, sizeof first);
  if (run) {
    splitui_pad_name(pads[n - 1], 0, name, sizeof name);
    snprintf(out, size, "%s-%s", first, name);
    return;
  }
  snprintf(out, size, "%s", first);
  for (int i = 1; i < n; i++) {
    if (strlen(out) > 51) break;
    splitui_pad_name(pads[i], 0, name, sizeof name);
    size_t at = strlen(out);
    snprintf(out + at, size - at, " %s", name);
  }
}

// Reports a half only when the knob crosses the middle: from 50 to 70 with Fast chosen gives 1,
// then 80 gives -1. The last half is stored even when nothing is reported, so the next crossing is
// measured from the knob's real position.
int splitui_k1(int value, int* last_half, int quality) {
  const int half = value >= 64 ? 1 : 0;
  const int before = *last_half;
  *last_half = half;
  return half != before && half != quality ? half : -1;
}

// Targets are stored one-based, 0 for none, so pad 5 becomes 6. Another row that had the same pad
// loses it, which keeps two stems off one pad.
void splitui_take_pad(int32_t targets[4], int row, int pad) {
  if (row < 0 || row > 3 || pad < 0 || pad > 127) return;
  for (int i = 0; i < 4; i++)
    if (i != row && targets[i] == pad + 1) targets[i] = 0;
  targets[row] = pad + 1;
}

// Times are in milliseconds, the estimate and the shown time in seconds. Until two different
// progress values have come in, the time left is the estimate minus the time gone; after that it
// follows the measured speed.
void splitui_model_step(splitui_model* m, int64_t start, int64_t now, int64_t estimate, int64_t done, int64_t total) {
  // A different start time means a new job. Replacing the whole model is what lets the bar fall
  // back, as it otherwise only grows.
  if (start != m->start) *m = splitui_model{start, 0, 0, 0, -1, 0, estimate, 0};
  const int64_t elapsed = std::max<int64_t>(now - start, 0);
  double remaining = double(estimate) - double(elapsed) / 1000;
  if (done > 0 && total > 0 && done != m->last_done) {
    // The first progress is the baseline, so the slow start before it does not count towards the
    // speed. With 10 of 100 done at 20 s and 30 at 40 s, 20 units took 20 s and 70 s are left.
    if (!m->has_first) m->has_first = 1, m->first_done = done, m->first_ms = elapsed;
    m->last_done = done, m->last_ms = elapsed;
    if (m->first_done < done)
      remaining = double(total - done) * double(elapsed - m->first_ms) / double(done - m->first_done) / 1000;
  } else if (m->has_first && m->first_done < m->last_done) {
    // Between progress values the end worked out at the last one stays fixed and the time gone is
    // taken off: in the same example, 40 + 70 - 45 leaves 65 s at 45 s.
    remaining = (double(m->last_ms) +
                 double(total - m->last_done) * double(m->last_ms - m->first_ms) / double(m->last_done - m->first_done) -
                 double(elapsed)) /
                1000;
  }
  // The shown time only goes down, so a slower stretch makes it stand still instead of jump up,
  // and it stops at 1 s.
  if (remaining < double(m->shown)) m->shown = std::max<int64_t>(1, int64_t(remaining));
  m->shown = std::max<int64_t>(m->shown, 1);
  // The bar is the share of time gone in the expected whole: 30 s gone and 30 s left give 119 of
  // 240. The limit of 238 keeps it from looking full before the job ends.
  int bar = int(std::min<int64_t>(238, 240 * elapsed / (elapsed + m->shown * 1000 + 1)));
  m->bar = std::max(m->bar, bar);
}

void splitui_draw(uint32_t* pixels, const splitui_view& v) {
  frame = pixels;
  memset(pixels, 0, sizeof(uint32_t) * kSplituiW * kSplituiH);
  // Finished and failed jobs stay on the running page until the phase is set back to idle, for
  // example by split_ack.
  if (v.phase >= kSplitPreparing && v.phase <= kSplitMessage) running(v);
  else chooser(v);
  frame = nullptr;
}
