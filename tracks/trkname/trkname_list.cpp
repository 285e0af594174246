// What the rename draws over the name entry: the preset list's soft-key row and rows, and the
// K1 colour swatch.
#include <cstring>

#include "tracks/trkname/trkname_names.h"
#include "ui/text.h"

namespace {

constexpr int kW = 320;
constexpr uint32_t kWhite = 0xffffff, kBar = 0x2e2e33, kBarEdge = 0x17171a, kNoColour = 0x45454d;

// x1 and y1 are exclusive and nothing is clipped, so a rectangle must lie inside the buffer.
void fill(uint32_t* px, int stride, int x0, int y0, int x1, int y1, uint32_t colour) {
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) px[y * stride + x] = colour;
}

}  // namespace

void trkname_paint_keys(uint32_t* px, int kind, int abbreviate) {
  fill(px, kW, 0, 0, kW, kListKeysH, 0);
  text_draw(px, kW, kListKeysH, 32, 15, "Cancel", kWhite, 768);
  // Sequence presets use one table for both the full and the short names, so the toggle would
  // change nothing there.
  if (kind != kNameSequence) text_toggle_b2(px, kW, kListKeysH, 0, 13, "Abbreviate", abbreviate);
  text_draw(px, kW, kListKeysH, 284 - text_width("Select", 768), 15, "Select", kWhite, 768);
}

void trkname_paint_rows(uint32_t* px, const char* const* names, int count, int selected) {
  fill(px, kW, 0, 0, kW, kListRowsH, 0);
  // With 12 names and selected 8, first is 5: rows 5 to 11 are drawn and the bar falls on k = 3,
  // at top 82. With fewer than 7 names the loop stops at count.
  int first = trkname_first_shown(selected, count);
  for (int k = 0; k < 7 && first + k < count; k++) {
    int top = 4 + 26 * k;  // screen row 44 + 26k
    if (first + k == selected) {
      fill(px, kW, 4, top, 296, top + 26, kBar);
      fill(px, kW, 4, top, 5, top + 26, kBarEdge);
      fill(px, kW, 295, top, 296, top + 26, kBarEdge);
    }
    text_draw(px, kW, kListRowsH, 16, 21 + 26 * k, names[first + k], kWhite, 679);
  }
}

void trkname_paint_swatch(uint32_t* px, uint32_t colour) {
  fill(px, kSwatchW, 0, 0, kSwatchW, kSwatchH, 0);
  text_knob(px, kSwatchW, kSwatchH, 206, 0, "Color", "", 0, -1.0f, kWhite, kWhite);
  // Colour 0 stands for no colour, so black cannot be shown as a choice and the grey is drawn
  // instead.
  fill(px, kSwatchW, 15, 24, 89, 28, colour ? colour : kNoColour);  // screen rows 230 to 233
}
