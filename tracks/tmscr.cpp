/*
 * Renders a track_grid record into a 320 x 240 pixel buffer and turns the same record into a
 * sentence for a screen reader. tmscr_draw clears the area below the top nine rows, then draws the
 * tab and the 16 cells over it. tmscr_say builds its text piece by piece, cut to the caller's
 * buffer. No state is kept between calls, and the caller owns both the pixels and the text.
 */
#include "tracks/tmscr.h"

#include <cstdio>
#include <cstring>

#include "core/utf8.h"
#include "ui/text.h"

namespace {

// Text sizes are in 1/64 px: 704 / 64 = 11 and 896 / 64 = 14.
constexpr int kSmall = 704, kLarge = 896;  // 11 px, 14 px
constexpr int kCellW = 79, kCellH = 49, kNameRoom = 70;
constexpr uint32_t kWhite = 0xFFFFFF, kRed = 0xFF0000, kTabLine = 0xA6A6A6;

// Both ends of each range are included, and pixels off the screen are skipped, so callers need not
// clip.
void fill(uint32_t* p, int x0, int x1, int y0, int y1, uint32_t c) {
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++)
      if (x >= 0 && x < kGridWidth && y >= 0 && y < kGridHeight) p[y * kGridWidth + x] = c;
}

void outline(uint32_t* p, int x0, int x1, int y0, int y1, uint32_t c) {
  fill(p, x0, x1, y0, y0, c);
  fill(p, x0, x1, y1, y1, c);
  fill(p, x0, x0, y0, y1, c);
  fill(p, x1, x1, y0, y1, c);
}

// Three nested one-pixel outlines, each a pixel further in, make a 3 px border that stays inside
// the cell's box.
void triple(uint32_t* p, int x0, int dy, uint32_t c) {
  for (int k = 0; k < 3; k++) outline(p, x0 + 3 + k, x0 + 78 - k, 189 + dy + k, 234 + dy - k, c);
}

void quiet(uint32_t* p, int x, int y, const char* text, uint32_t c, int size) {
  text_draw_quiet(p, kGridWidth, kGridHeight, x, y, text, c, size);
}
void centred(uint32_t* p, int cx, int y, const char* text, uint32_t c, int size) {
  quiet(p, cx - text_width(text, size) / 2, y, text, c, size);
}

// Cell 0 is at the bottom left and rows go upward, hence the negative dy. Cell 5 has x0 = 79 and
// dy = -49, so its box spans x 82..157 and y 140..185.
void cell(uint32_t* p, const track_grid& g, int i) {
  int x0 = kCellW * (i % 4), dy = -kCellH * (i / 4);
  char number[16];
  snprintf(number, sizeof number, "%d", g.number_offset + i + 1);
  // Cells from count on have no track: they show a dim number, or the new-track mark when picked,
  // and return before any per-track field is read.
  if (i >= g.count) {
    outline(p, x0 + 3, x0 + 78, 189 + dy, 234 + dy, kGridOutline);
    if (g.white_mark == i + 1) {
      triple(p, x0, dy, kWhite);
      centred(p, x0 + 41, 209 + dy, "+", kWhite, kLarge);
      centred(p, x0 + 41, 227 + dy, "New track", kWhite, kSmall);
    } else {
      centred(p, x0 + 41, 209 + dy, number, kGridUnusedText, kSmall);
    }
    return;
  }
  uint32_t text = g.colour[i] ? kWhite : kGridDimText;
  if (g.colour[i])
    fill(p, x0 + 3, x0 + 78, 189 + dy, 234 + dy, g.colour[i]);
  else
    outline(p, x0 + 3, x0 + 78, 189 + dy, 234 + dy, kGridOutline);
  // Later marks paint over earlier ones: on a cell that is current, queued and picked at once, the
  // white border is what remains.
  if (g.current == i) outline(p, x0 + 3, x0 + 78, 189 + dy, 234 + dy, kWhite);
  if (g.red_mark == i + 1) triple(p, x0, dy, kRed);
  if (g.white_mark == i + 1) triple(p, x0, dy, kWhite);
  // Channels outside 1..16, such as 17 for Off, are not drawn. A drawn channel moves the number 8
  // px left to make room at the right edge.
  bool channel = g.midi_ch[i] >= 1 && g.midi_ch[i] <= 16;
  centred(p, x0 + 41 - (channel ? 8 : 0), 209 + dy, number, text, kLarge);
  if (channel) {
    char ch[8];
    snprintf(ch, sizeof ch, "Ch %d", g.midi_ch[i]);
    quiet(p, x0 + 75 - text_width(ch, kSmall), 202 + dy, ch, text, kSmall);
  }
  if (g.mutegrp[i]) {
    char grp[8];
    snprintf(grp, sizeof grp, "G%d", g.mutegrp[i]);
    quiet(p, x0 + 7, 202 + dy, grp, text, kSmall);
  }
  char name[24], shown[24];
  if (g.name[i][0])
    utf8_copy(name, sizeof name, g.name[i]);
  else
    snprintf(name, sizeof name, "Track %d", i + 1);
  tmscr_fit_name(name, kNameRoom, kSmall, text_width, shown, sizeof shown);
  centred(p, x0 + 41, 227 + dy, shown, text, kSmall);
}

// ", " between cells; `more` appended when it fits whole.
void append(char* out, size_t size, size_t& n, const char* more) {
  // Text too long for the buffer is cut to at most size - 1 - n bytes, which leaves one for the
  // terminator. n must be below size, or the unsigned subtraction wraps.
  size_t m = strlen(more);
  if (n + m >= size) m = utf8_cut(more, size - 1 - n);
  memcpy(out + n, more, m);
  n += m;
  out[n] = 0;
}

}  // namespace

// Cuts from the end and measures again after each cut, since glyph widths differ. Blanks go last,
// so a name cut just after a space does not end in one.
void tmscr_fit_name(const char* name, int room, int size, int (*width)(const char*, int), char* out, size_t out_size) {
  utf8_copy(out, out_size, name);
  size_t n = strlen(out);
  while (n > 0 && width(out, size) > room) {
    n = utf8_cut(out, n - 1);
    out[n] = 0;
  }
  while (n > 0 && out[n - 1] == ' ') out[--n] = 0;
}

// The area cleared is wider and taller than the white box, so a filled tab leaves no trace when it
// is redrawn unfilled. Text is black on the white box and white without it.
void tmscr_tab(uint32_t* p, const char* text, int filled) {
  fill(p, 106, 212, 9, 39, 0);
  if (filled) {
    fill(p, 116, 203, 9, 28, kWhite);
    fill(p, 116, 203, 29, 29, kTabLine);
  }
  if (text && *text)
    text_draw(p, kGridWidth, kGridHeight, 160 - text_width(text, kSmall) / 2, 23, text, filled ? 0 : kWhite, kSmall);
}

void tmscr_draw(uint32_t* p, const track_grid* g) {
  fill(p, 0, kGridWidth - 1, 9, kGridHeight - 1, 0);
  tmscr_tab(p, g->title[0] ? g->title : "Track Mute", 1);
  for (int i = 0; i < 16; i++) cell(p, *g, i);
}

int tmscr_say(const track_grid* g, int sequences, char* out, size_t size) {
  if (!out || !size) return 0;
  out[0] = 0;
  size_t n = 0;
  char part[64];
  // Clamped because the record's arrays hold 16 entries; the count is used below to bound reads of
  // them.
  int count = g->count < 0 ? 0 : g->count > 16 ? 16 : g->count;
  // Without a pick the muted tracks are listed: tracks 1 (Kick) and 3 (unnamed) give "Muted: T01
  // Kick, T03".
  if (g->white_mark < 1) {
    append(out, size, n, "Muted:");
    int muted = 0;
    for (int i = 0; i < count; i++) {
      if (!g->muted[i]) continue;
      int k = snprintf(part, sizeof part, "%s T%02d", muted ? "," : "", g->number_offset + i + 1);
      if (g->name[i][0]) snprintf(part + k, sizeof part - size_t(k), " %.23s", g->name[i]);
      append(out, size, n, part);
      muted++;
    }
    if (!muted) {
      // Rewinds over the "Muted:" already written, so the replacement sentence starts at the
      // beginning of the buffer.
      n = 0;
      out[0] = 0;
      append(out, size, n, "No track muted");
    }
    return int(n);
  }
  // The index comes from the mark alone, while the spoken number also has the offset. The mark may
  // lie past the last cell, so the name is read only below 16.
  int i = g->white_mark - 1, number = g->white_mark + g->number_offset;
  const char* name = i < 16 ? g->name[i] : "";
  if (sequences) {
    int k = snprintf(part, sizeof part, "Sequence %d", number);
    if (*name) snprintf(part + k, sizeof part - size_t(k), ": %.23s", name);
  } else if (i >= count) {
    snprintf(part, sizeof part, "New track T%02d", number);
  } else {
    int k = snprintf(part, sizeof part, "T%02d", number);
    if (*name) k += snprintf(part + k, sizeof part - size_t(k), " %.23s", name);
    if (g->muted[i]) snprintf(part + k, sizeof part - size_t(k), ", muted");
  }
  append(out, size, n, part);
  return int(n);
}
