// Scale mode's page: the pad grid, the "Grid" label over B2, the knob panel, and the encoder's
// one-step rule.
#include <stdio.h>
#include <string.h>

#include "sample/scale.h"
#include "ui/a11y.h"
#include "ui/text.h"

namespace {
// Drawing for scale mode. Each draw function repaints its whole pixel buffer from the values
// passed in and keeps nothing between calls, so the caller redraws after a change. The grid is
// built pad by pad in a scratch cell, while the label and knob panel go straight into their
// buffers. Colours are 0xRRGGBB.
constexpr uint32_t kOrange = 0xFF7F00, kKeyCell = 0x804000, kCell = 0x2E2E33, kWhite = 0xFFFFFF;
// Works for an 80-pixel cell. A 40-wide text starts at 20; one of 76 or more starts at 2, the left
// edge of the pad's fill, and loses its tail rather than its head.
int centred(const char* text, int size) {
  int w = text_width(text, size);
  return w < 76 ? (80 - w) / 2 : 2;
}
// Does no clipping: the caller must keep the rectangle inside the buffer.
void fill(uint32_t* px, int width, int x, int y, int w, int h, uint32_t colour) {
  for (int r = y; r < y + h; r++)
    for (int c = x; c < x + w; c++) px[r * width + c] = colour;
}
}  // namespace

// Takes only the direction from the encoder value: 1 to 63 is one step up, 64 and above one step
// down, so 5 moves no further than 1. The result is -1 for no move, which covers value 0 and a
// step past either end; there is no wrap.
int scale_page_step(int current, int count, int value) {
  if (value == 0) return -1;
  int next = current + (value >= 64 ? -1 : 1);
  return next < 0 || next >= count ? -1 : next;
}

void scale_draw_grid(uint32_t* px, const scale_params& p) {
  memset(px, 0, sizeof(uint32_t) * kScaleGridW * kScaleGridH);
  const int base = p.root < 0 ? 60 : p.root;
  // Each cell is drawn in a buffer of its own, so a text wider than the cell ends at its edge.
  constexpr int kCellW = 80, kCellH = 31;
  uint32_t cell[kCellW * kCellH];
  for (int i = 0; i < 16; i++) {
    // Pad 0 is bottom left and pad 15 top right: i = 0 gives (0, 93), i = 15 gives (240, 0).
    int ox = kCellW * (i % 4), oy = kCellH * (3 - i / 4);
    for (int r = 0; r < kCellH; r++) memcpy(cell + r * kCellW, px + (oy + r) * kScaleGridW + ox, sizeof(uint32_t) * kCellW);
    int note = base + scale_clamp_tune(scale_tune(p, i));
    // The clamp keeps note % 12 a valid name index; a negative note would give a negative
    // remainder.
    note = note < 0 ? 0 : note > 127 ? 127 : note;
    fill(cell, kCellW, 2, 1, 76, 29, note % 12 == p.key ? kKeyCell : kCell);
    char text[8];
    // Note 60 takes name 0 and octave 60 / 12 - 2 = 3.
    snprintf(text, sizeof text, "%s%d", kScaleNoteNames[note % 12], note / 12 - 2);
    // The page text places each text where it lies in the grid.
    auto say = [&](const char* t, int y, int size) {
      int x = centred(t, size);
      text_draw_quiet(cell, kCellW, kCellH, x, y, t, kWhite, size);
      if (a11y_own_text) a11y_own_text(px, kScaleGridW, ox + x, oy + y, t, size);
    };
    if (p.chord <= 0) {
      say(text, 20, 768);
    } else {
      char name[32];
      scale_chord_name(p, i, name, sizeof name);
      say(name, 14, 768);
      say(text, 26, 704);
    }
    for (int r = 0; r < kCellH; r++) memcpy(px + (oy + r) * kScaleGridW + ox, cell + r * kCellW, sizeof(uint32_t) * kCellW);
  }
}

void scale_draw_label(uint32_t* px, int grid_on) {
  memset(px, 0, sizeof(uint32_t) * kScaleLabelW * kScaleLabelH);
  if (grid_on) fill(px, kScaleLabelW, 10, 4, 86, 19, kOrange);
  int x = (86 - text_width("Grid", 768)) / 2 + 10;
  text_draw(px, kScaleLabelW, kScaleLabelH, x, 18, "Grid", grid_on ? 0x000000 : kOrange, 768);
}

void scale_draw_panel(uint32_t* px, const scale_params& p, int arp, int arp_octaves, int shift, int focus,
                      const float* arrows) {
  for (int r = 0; r < 40; r++)
    for (int c = 0; c < 320; c++) px[r * 320 + c] = r < 2 ? 0 : kOrange;
  text_knob_focus(px, 320, 40, 200, focus, 0x000000, 0x803F00);
  char value[3][24] = {};
  const char* names[3];
  float levels[3];
  int bipolar[3] = {0, 0, 0};
  if (!shift) {
    if (p.root >= 0)
      snprintf(value[0], sizeof value[0], "%s (%s%d)", kScaleNoteNames[p.key % 12], kScaleNoteNames[p.root % 12],
               p.root / 12 - 2);
    else
      snprintf(value[0], sizeof value[0], "%s", kScaleNoteNames[p.key % 12]);
    // Octave 2 is the centre and shown as a bare 0, since %+d would print +0; 3 gives +1 and 0
    // gives -2.
    if (p.octave == 2) snprintf(value[2], sizeof value[2], "0");
    else snprintf(value[2], sizeof value[2], "%+d", p.octave - 2);
    names[0] = "Key", names[1] = kScaleDefs[p.type % 10].name, names[2] = "Octave";
    levels[0] = p.key / 11.0f, levels[1] = p.type / 9.0f, levels[2] = p.octave / 4.0f;
    bipolar[2] = 1;
  } else {
    // arp_octaves counts from 0: 3 shows as 4 and fills the knob, 3 / 3.0.
    snprintf(value[2], sizeof value[2], "%d", arp_octaves + 1);
    names[0] = kChordShapes[p.chord % 10].name, names[1] = kArpModeNames[arp % 9], names[2] = "Arp Oct";
    levels[0] = p.chord / 9.0f, levels[1] = arp / 8.0f, levels[2] = arp_octaves / 3.0f;
  }
  for (int k = 0; k < 3; k++) {
    text_knob(px, 320, 40, 200, k, names[k], value[k], bipolar[k], levels[k], 0x000000, 0x000000);
    text_knob_arrow(px, 320, 40, 200, k, 0, arrows ? arrows[k] : 0);
  }
}
