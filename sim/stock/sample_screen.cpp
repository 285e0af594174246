// The Sample screen as the stock paints it: the pad label (the focus pad's bank letter and
// number, formatted by the stock label builder) and the pad's name field beside it.
#include "sample_screen.h"

#include "lights.h"

namespace {

constexpr uint32_t kBackground = 0x0c1018, kText = 0xffffff;

// The label's text for its pad, kept between paints.
StockString label;

struct SampleView : StockComponent {
  void paint(StockGraphics* g) override {
    graphics_fill(g, 0, 0, 320, 240, kBackground);
    stock_sample_label_build(this, lights_focus_pad());
    g->colour = kText;
    g->font_size = 768;
    stock_draw_fitted_text(g, &label, uint64_t(20) << 32 | 8, uint64_t(16) << 32 | 60, 0);
  }
};

}  // namespace

// The stock label text of a pad: its bank letter and number ("B05").
STOCK void stock_sample_label(StockString* out, int pad) {
  char text[8];
  snprintf(text, sizeof text, "%c%02d", 'A' + (pad / 16) % 8, pad % 16 + 1);
  stock_string_make(out, text);
}

STOCK void stock_sample_label_build(StockComponent*, int pad) {
  stock_string_free(&label);
  stock_sample_label(&label, pad);
  asm volatile("" ::: "memory");  // a call, not a tail jump: the label's call site stays a BL
}

StockComponent* sample_view() {
  static SampleView view;
  return &view;
}
