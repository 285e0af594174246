// The Sample screen's view, its pad label and its name field, its B1 page row and its content:
// the page's widgets, the content area and the waveform view (sample_screen.cpp).
#pragma once
#include <cstdio>

#include "sim/stock/screens/screen_text.h"

struct SampleScreen;
StockComponent* sample_view();
StockTextLabel* sample_view_label();
StockTextLabel* sample_view_name_field();
// The screen came to the front: its boxes are laid out and its label built; the B1 row gets its
// three page labels again.
void sample_view_shown();
STOCK void stock_sample_label(StockString* out, int pad);
// Builds the screen's label text for the pad through the stock label text function.
STOCK void stock_sample_label_build(SampleScreen* screen, int pad);
// The layout of the label's box and of the name field's box.
STOCK void stock_sample_label_bounds(SampleScreen* screen);
STOCK void stock_sample_name_bounds(SampleScreen* screen);
// B3 on the Sample screen in front, without SHIFT: the screen's B3 page moves on; B1 (not in Chop
// mode) moves the B1 page on, round its labels.
void sample_screen_on_note(int note, int velocity, bool shift);

// A view placed in its parent (its box is its place there).
struct StockView : StockComponent {
  StockView* parent = nullptr;
};
// A widget of the content: shown on one B1 page; the stock hides and shows it through its
// virtual visibility setter.
struct StockWidget : StockView {
  virtual void set_visible(bool on);
  void paint(StockGraphics* g) override;
  const char* name = "";
  int32_t page = 0;
  uint8_t visible = 1;
};
// The waveform view's holder (the build for stock 1.3.0 has none).
struct StockWaveHolder : StockView {
  StockView* view = nullptr;
};
// The content: its widgets (a fixed list), its waveform link and how often it was refreshed.
struct StockSampleContent : StockView {
  StockWidget** widgets_begin = nullptr;
  StockWidget** widgets_end = nullptr;
  StockWidget** widgets_cap = nullptr;
  void* wave = nullptr;  // the holder, or on stock 1.3.0 the view
  int32_t refreshes = 0;
};
// A label list: up to eight stock strings, begin and end.
struct StockLabelList {
  StockString* begin;
  StockString* end;
  StockString storage[8];
};
// The B1 page row: the page shown and the labels of its pages.
struct StockB1Row {
  int32_t page = 0;
  int32_t reserved = 0;
  StockLabelList labels{};
};
StockB1Row* sample_b1_row();
StockSampleContent* sample_content();
STOCK void stock_label_list_clear(StockLabelList* list);
STOCK void stock_label_list_add(StockLabelList* list, const StockString* text);
// The B1 page switch: the page's widgets shown, the others hidden, the content refreshed.
STOCK void stock_sample_b1_page(SampleScreen* screen, int64_t page);
STOCK void stock_content_refresh(StockSampleContent* content);
