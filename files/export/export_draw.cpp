/*
 * Repaints the whole buffer for each call: black first, then the header, then the main list or the
 * template page, with the cursor box laid down before the text that goes over it. Rows are 26
 * pixels apart and are reckoned in screen coordinates; the text helper subtracts the buffer's top
 * itself, while fill works in buffer coordinates and its callers subtract it. The soft-key painter
 * stands apart and writes into a frame whose stride and height the caller gives.
 */
#include "files/export/export_draw.h"

#include <cstdio>
#include <cstring>

#include "files/export/export_names.h"
#include "ui/text.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0, kCursor = 0x2E2E33, kCursorEdge = 0x17171A;
constexpr int kHeadSize = 704, kRowSize = 679, kW = kExportBufWidth, kH = kExportBufHeight, kTop = kExportBufTop;
constexpr int kValueRight = 286, kSoftKeyX = 265;
constexpr int kSequenceRoom = 262, kPreviewRoom = 280;

// Clips pixel by pixel, so a box that hangs over an edge is cut off and does not write outside the
// buffer.
void fill(uint32_t* px, int x, int y, int w, int h, uint32_t colour) {
  for (int r = y; r < y + h; r++)
    for (int c = x; c < x + w; c++)
      if (r >= 0 && r < kH && c >= 0 && c < kW) px[r * kW + c] = colour;
}

// Screen coordinates from here on: rows are moved by the buffer's top.
void text(uint32_t* px, int x, int baseline, const char* t, uint32_t colour, int size) {
  text_draw(px, kW, kH, x, baseline - kTop, t, colour, size);
}

void centred(uint32_t* px, int cx, int baseline, const char* t, int size) {
  text(px, cx - text_width(t, size) / 2, baseline, t, kWhite, size);
}

void header(uint32_t* px, const char* b3) {
  text_chevron_left_wide(px, kW, kH, kTop, 14, 17, 7, kWhite);
  text(px, 44, 27, "Back", kWhite, kHeadSize);
  centred(px, kSoftKeyX, 27, b3, kHeadSize);
}

void cursor_box(uint32_t* px, int i) {
  // For row 1 this is 50 + 26 - 9 = 67, which is screen row 76; the row's text baseline at 67 + 26
  // = 93 falls inside the 26 rows of the box.
  int y = 50 + 26 * i - kTop;
  fill(px, 4, y, 292, 26, kCursor);
  fill(px, 4, y, 1, 26, kCursorEdge);
  fill(px, 295, y, 1, 26, kCursorEdge);
}

void row(uint32_t* px, int i, const char* label, const char* value) {
  int baseline = 67 + 26 * i;
  text(px, 16, baseline, label, kWhite, kRowSize);
  text(px, kValueRight - text_width(value, kRowSize), baseline, value, kWhite, kRowSize);
}

int row_width(const char* t) { return text_width(t, kRowSize); }
int head_width(const char* t) { return text_width(t, kHeadSize); }

void main_page(uint32_t* px, const export_ui* s, const export_draw_in* in) {
  int rows[kRowKinds];
  int n = export_shown_rows(rows);
  int first = s->first.load(), cursor = s->cursor.load();
  // Here i is the place on the screen and first + i the place in the shown rows, so the cursor is
  // compared with the second.
  for (int i = 0; i < kExportVisibleRows && first + i < n; i++) {
    int kind = rows[first + i];
    if (first + i == cursor) cursor_box(px, i);
    char value[128];
    int r = s->selected.load();
    // The selection is checked against the entry count before it indexes the list; until the list
    // is loaded the row takes the general value below.
    if (kind == kRowSequence && s->loaded.load() && r >= 0 && r < s->entries.load()) {
      char label[72];
      export_seq_label(label, sizeof label, s->list[r].index, s->list[r].name);
      // The value may use what the row label leaves of the 262 pixels, measured with the same font
      // size that draws it.
      export_sequence_value(value, sizeof value, label, s->list[r].bars, kSequenceRoom - row_width("Sequence"),
                            row_width);
    } else {
      export_row_value(kind, value, sizeof value, s, in->folder_text);
    }
    row(px, i, kExportRowLabel[kind], value);
  }
}

void template_page(uint32_t* px, const export_ui* s, const export_draw_in* in) {
  int kinds[kExportSlots];
  export_template_now(kinds);
  int cursor = s->tcursor.load();
  for (int i = 0; i < kExportSlots; i++) {
    if (i == cursor) cursor_box(px, i);
    char label[16];
    snprintf(label, sizeof label, "Block %d", i + 1);
    const char* value = kExportSlotLong[kinds[i]];
    if (i == cursor && s->tedit.load()) {
      int x = kValueRight - row_width(value);
      // The block being edited is shown inverted. The box runs from 4 pixels left of the value to
      // column 289 inclusive: with x at 250 it covers 246 to 289, 44 pixels.
      fill(px, x - 4, 52 + 26 * i - kTop, 289 - (x - 4) + 1, 22, kWhite);
      text(px, 16, 67 + 26 * i, label, kWhite, kRowSize);
      text(px, x, 67 + 26 * i, value, kBlack, kRowSize);
    } else {
      row(px, i, label, value);
    }
  }
  int r = s->selected.load();
  bool listed = s->loaded.load() && r >= 0 && r < s->entries.load();
  char label[72] = "";
  if (listed) {
    export_seq_label(label, sizeof label, s->list[r].index, s->list[r].name);
    export_sanitize(label);
  }
  char name[kExportPathSize], shown[kExportPathSize + 8];
  // The preview works without a saved project or a listed sequence: "Project", an empty label and
  // tempo 0 then take their places. The finished name is sanitized before it is trimmed, and only
  // then fitted to the preview's width.
  export_name_template(name, sizeof name, in->project[0] ? in->project : "Project", label, export_separator(), in->now,
                       listed ? s->list[r].tempo : 0);
  export_sanitize(name);
  export_trim_name(name, kExportBaseChars);
  export_preview(shown, sizeof shown, name, kPreviewRoom, head_width);
  text(px, 16, 202, shown, kWhite, kHeadSize);
  if (s->loaded.load() && !in->project[0]) text(px, 16, 220, "Save the project first", kWhite, kHeadSize);
}

}  // namespace

void export_draw_page(uint32_t* pixels, const export_ui* s, const export_draw_in* in) {
  fill(pixels, 0, 0, kW, kH, kBlack);
  int page = s->page.load();
  header(pixels, page == kPageTemplate ? "Done" : "Export");
  if (page == kPageTemplate)
    template_page(pixels, s, in);
  else
    main_page(pixels, s, in);
}

void export_b3_paint(uint32_t* pixels, int stride, int height) {
  // The loops below write up to column 319 and row 29, so a narrower or lower frame is left
  // untouched.
  if (!pixels || stride < kW || height < 30) return;
  for (int r = 9; r <= 29; r++)
    for (int c = 214; c <= 319; c++) pixels[r * stride + c] = kBlack;
  int w = text_width("Export", kHeadSize);
  text_draw(pixels, stride, height, kSoftKeyX - w / 2, 27, "Export", kWhite, kHeadSize);
}
