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
