// The settings screen's drawing: the page in overlay region 1, the page tab painted into the
// frame in region 5, and when each may show.
#pragma once
#include "core/common.h"

constexpr int kSettingsPageWidth = 320, kSettingsPageHeight = 227;

// The current page into a 320 x 227 buffer (region 1: screen row = buffer row + 13).
void settings_draw_page(uint32_t* pixels);
// Region 5's painter: straight into the frame, at screen coordinates.
void settings_b2_paint(uint32_t* pixels, int width, int height);
BKN_EXPORT int settings_region_live();
BKN_EXPORT int settings_tab_live();

// The text renderer that the settings screen and the folder picker draw with: the screen's text
// module hands it over when it starts. Until then text draws nothing and measures 0.
struct setdraw_pen {
  int (*draw)(uint32_t* pixels, int width, int height, int x, int y, const char* text, uint32_t colour, int size);
  int (*width)(const char* text, int size);
  void (*fit)(char* out, size_t out_size, const char* text, int room, int size);
  void (*chevron_left)(uint32_t* pixels, int width, int height, int y_off, int x, int top_row, uint32_t colour);
};
BKN_EXPORT void setdraw_use_pen(const setdraw_pen* pen);
void setdraw_text(uint32_t* pixels, int width, int height, int x, int y, const char* text, uint32_t colour, int size);
int setdraw_width(const char* text, int size);
void setdraw_fit(char* out, size_t out_size, const char* text, int room, int size);
void setdraw_chevron_left(uint32_t* pixels, int width, int height, int y_off, int x, int top_row, uint32_t colour);
