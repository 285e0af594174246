// The 4 x 4 track grid: one record type for the track-mute screen and the select grid, its
// renderer over the 320 x 240 screen and its spoken summary.
#pragma once
#include "core/common.h"

struct track_grid {
  int32_t count;    // cells in use, 0..16
  int32_t current;  // 0-based, -1 none
  uint8_t muted[16];
  uint32_t colour[16];  // 0xRRGGBB fill; 0 draws the outline only
  char name[16][24];    // empty: the default name
  uint8_t midi_ch[16];  // 1..16, 17 Off (not drawn), 0 none
  uint8_t mutegrp[16];  // 1..8, 0 none
  int32_t white_mark;   // 1-based pick target; above count: the new-track cell; 0 none
  int32_t red_mark;     // 1-based queued sequence, 0 none
  int32_t number_offset;
  char title[16];  // empty: "Track Mute"
};

constexpr int kGridWidth = 320, kGridHeight = 240;
constexpr uint32_t kGridOutline = 0x2E2E33, kGridDimText = 0xA6A6A6, kGridUnusedText = 0x45454D;

// Clears rows 9..239 and draws the tab and the 16 cells.
BKN_EXPORT void tmscr_draw(uint32_t* pixels, const track_grid* grid);
BKN_EXPORT void tmscr_tab(uint32_t* pixels, const char* text, int filled);
// What a screen reader says of the grid, cut at `size`: its length.
BKN_EXPORT int tmscr_say(const track_grid* grid, int sequences, char* out, size_t size);
// A name cut from the end, at character starts, until it is at most `room` px wide at `size`,
// trailing blanks dropped.
void tmscr_fit_name(const char* name, int room, int size, int (*width)(const char*, int), char* out, size_t out_size);
