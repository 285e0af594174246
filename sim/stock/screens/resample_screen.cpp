// The stock Resample screen: its title and the name of its undo step are texts of read-only data
// (the title "Resample Seq", the step "Resample Sequence"), read each time they are used.
#include "sim/stock/screens/resample_screen.h"

#include "sim/stock/screens/screen_text.h"
#include "sim/stock/stock.h"

// Each in a block of its own, so a page boundary never cuts one.
extern "C" __attribute__((used, aligned(32))) const char stock_resample_title[32] = "Resample Seq";
extern "C" __attribute__((used, aligned(32))) const char stock_resample_undo_label[32] = "Resample Sequence";

namespace {
void line(StockGraphics* g, const char* text, int x, int baseline, int flags) {
  StockString s{};
  stock_string_make(&s, text);
  stock_draw_single_line(g, &s, x, baseline, flags);
  stock_string_free(&s);
}

struct ResampleView : StockComponent {
  void paint(StockGraphics* g) override {
    graphics_fill(g, 0, 0, 320, 240, 0x0c1018);
    g->colour = 0xffffff, g->font_size = 704;
    line(g, stock_resample_title, 4, 10, 0);
    g->colour = 0xd0d0d0, g->font_size = 768;
    line(g, "Press a pad to resample", 160, 110, 4);
  }
};
}  // namespace

StockComponent* resample_view() {
  static ResampleView view;
  return &view;
}
