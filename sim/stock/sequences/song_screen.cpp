/*
 * Paints up to 12 rows from the sequences in index order, building each row's text in two strings
 * that are freed before the next.
 */
#include "sim/stock/sequences/song_screen.h"

#include <cstdio>
#include <cstring>

#include "sim/stock/sequences/song_steps.h"

namespace {

constexpr int kRows = 12;

struct SongView : StockComponent {
  void paint(StockGraphics* g) override {
    graphics_fill(g, 0, 0, 320, 240, 0x101010);
    g->colour = 0xe0e0e0;
    g->font_size = 768;
    int shown = 0;
    for (int i = 0; shown < kRows; i++) {
      StockSequence* q = stock_sequence_at(nullptr, i);
      if (!q) break;
      // Leaves no gap: rows are placed by shown, not i.
      if (!strcmp(q->name.data, "(unused)")) continue;
      char text[8];
      // Sixteen to a letter, counted from 1: index 17 gives "B02".
      snprintf(text, sizeof text, "%c%02d", 'A' + i / 16, i % 16 + 1);
      StockString row, code;
      stock_string_make(&row, "");
      stock_string_make(&code, text);
      stock_song_row(&row, &code, q);
      stock_song_row_bpm(&row, q);
      // High halves hold y and height, low halves x and width; the twelfth row spans 206 to 222 of
      // 240.
      stock_draw_fitted_text(g, &row, uint64_t(uint32_t(8 + 18 * shown)) << 32 | 12, uint64_t(16) << 32 | 296, 0, 1, 0);
      stock_string_free(&row);
      stock_string_free(&code);
      shown++;
    }
  }
};

}  // namespace

StockComponent* song_view() {
  static SongView view;
  return &view;
}
