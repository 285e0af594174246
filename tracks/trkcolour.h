// Track colours: the palette of 24 named colours, safe reads and writes of a track's colour, the
// colour a new track gets so that neighbours differ, and colours scaled for dimmed displays.
#pragma once
#include "core/common.h"

struct track_colour_row {
  uint32_t rgb;  // 0xRRGGBB
  uint32_t reserved;
  const char* name;
};
constexpr int kTrackColours = 24;
constexpr int kTrackColourOrder = 22;
extern const track_colour_row track_colour_table[kTrackColours];
// The order in which new tracks receive colours (Orange and Grey are never picked).
extern const uint8_t track_colour_order[kTrackColourOrder];

BKN_EXPORT uint32_t track_colour(uintptr_t track);  // 0 for a null or unreadable track
BKN_EXPORT int track_colour_index(uint32_t rgb);    // -1: not in the palette
BKN_EXPORT const char* track_colour_name(int index) BKN_WEAK;  // "Custom" outside 0..23
BKN_EXPORT uint32_t track_colour_rgb(int index) BKN_WEAK;    // 0 outside 0..23
// Each channel times factor, clamped to 255 and truncated.
BKN_EXPORT uint32_t colour_scale(uint32_t rgb, float factor) BKN_WEAK;
// 1 when the track (in the project, not a bus) now has the colour; the stock setter runs only
// when the colour differs.
BKN_EXPORT int track_colour_set(uintptr_t track, uint32_t rgb);
// The first colour of the order that none of the drum tracks has; when all are taken, the one
// after `current` in the order.
BKN_EXPORT uint32_t track_colour_next_unused(uint32_t current);
uint32_t track_colour_next_of(const uint32_t* taken, int count, uint32_t current);

using trkcolour_setter = void (*)(uintptr_t cell, int32_t value);
void trkcolour_use(trkcolour_setter setter);  // null: writes refused
void trkcolour_init(uintptr_t base);
