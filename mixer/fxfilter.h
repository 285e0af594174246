// The names, groups and icons of the Knob FX table's built-in rows, shared by the effect lists.
#pragma once
#include "core/common.h"

constexpr int kFxBuiltinRows = 28;
constexpr int kFxGroups = 7;
constexpr int kFxIconW = 26, kFxIconH = 22;

BKN_EXPORT const char* fxfilter_name(int row);  // "?" outside 0..27
BKN_EXPORT int fxfilter_group(int row);         // 0 negative, 7 above 27
BKN_EXPORT const char* fxfilter_group_name(int group);  // "" outside 1..7
// Blends group 1..7's icon in colour 0xRRGGBB into a w x h buffer of 0x00RRGGBB pixels showing
// the screen from (rx, ry); the icon's top-left lands at screen (x + 12, y + 2).
BKN_EXPORT void fxfilter_icon(uint32_t* px, int w, int h, int rx, int ry, int group, int x, int y, uint32_t rgb);
// An icon's coverage at (x, y), 0..255; 0 outside the icon or for an unknown group.
uint8_t fxfilter_icon_cover(int group, int x, int y);
