// Anti-aliased UTF-8 text in the stock screens' typeface (the font the stock executable embeds,
// rendered by the FreeType already in the process), and the widgets many mod screens share.
// Buffers are xrgb_buffer: one 0x00RRGGBB per pixel, rows `width` pixels apart. Sizes are in
// 1/64 pixel; x is a pen position and y a baseline.
#pragma once
#include "core/common.h"

// 0 done (or already), -1 FreeType missing, -2 no TrueType font, -3/-4 FreeType refused it.
BKN_EXPORT int text_init(uintptr_t base);

BKN_EXPORT int text_draw(uint32_t* pixels, int width, int height, int x, int y, const char* text, uint32_t colour,
                         int size);
BKN_EXPORT int text_draw_quiet(uint32_t* pixels, int width, int height, int x, int y, const char* text, uint32_t colour,
                               int size);
BKN_EXPORT int text_width(const char* text, int size);
// Copies text into out, dropping its last character and appending ".." until it is at most
// `room` pixels wide ("" and ".." are as short as it gets).
BKN_EXPORT void text_fit(char* out, size_t out_size, const char* text, int room, int size);

// Soft-key toggles of the top row; offsets are the screen position of the buffer's first pixel.
BKN_EXPORT void text_toggle_b2(uint32_t* pixels, int width, int height, int x_off, int y_off, const char* label,
                               int on);
BKN_EXPORT void text_toggle_box(uint32_t* pixels, int width, int height, int x_off, int y_off, int box_x,
                                const char* label, int on);
BKN_EXPORT void text_toggle_b3(uint32_t* pixels, int width, int height, int x_off, int y_off, const char* label,
                               int on);

// The soft keys' left-pointing chevron: 7 x 12 pixels from (x, top_row).
BKN_EXPORT void text_chevron_left(uint32_t* pixels, int width, int height, int y_off, int x, int top_row,
                                  uint32_t colour);
// The same chevron `columns` wide (its last column cut from the 3-pixel strokes' ends).
BKN_EXPORT void text_chevron_left_wide(uint32_t* pixels, int width, int height, int y_off, int x, int top_row,
                                       int columns, uint32_t colour);

// The three knob cells of the bottom row (knob 0-2); level below 0 draws no bar.
BKN_EXPORT void text_knob(uint32_t* pixels, int width, int height, int y_off, int knob, const char* name,
                          const char* value, int bipolar, float level, uint32_t colour, uint32_t value_colour);
BKN_EXPORT void text_knob_info(uint32_t* pixels, int width, int height, int y_off, int knob, const char* name,
                               const char* value, int bipolar, float level, uint32_t colour, uint32_t value_colour);
BKN_EXPORT int text_knob_fits(const char* name, const char* value);
// Reports "name: value" to the accessibility text at (x, y), without drawing.
BKN_EXPORT void text_knob_say(const uint32_t* pixels, int width, int x, int y, const char* name, const char* value);
BKN_EXPORT void text_knob_arrow(uint32_t* pixels, int width, int height, int y_off, int knob, uint32_t colour,
                                float indicator);
BKN_EXPORT void text_knob_focus(uint32_t* pixels, int width, int height, int y_off, int column, uint32_t colour,
                                uint32_t inner_colour);
