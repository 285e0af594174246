// The Tail page of the stock Sample screen: a fourth B1 page, "Tail", on which K1 and K2 edit
// the selected pad's Tail Start (1182) and Tail Length (1178); the page draws its knob row,
// shades the tail on the stock waveform and marks where it starts, repaints the pad lights when
// sounding notes end, and tells the resample render how long a pad's tail is.
#pragma once
#include <atomic>

#include "core/common.h"

// The stock captures, the page thread (tail_a64.cpp).
void tail_init(uintptr_t base);
// 1 while the Sample screen shows its B1 page 3.
BKN_EXPORT int tail_ui_open() BKN_WEAK;
int tail_ui_note(int button, int pressed);
int tail_ui_cc(int controller, int value, int erase);
// The paint callback of the marker's region: the published marker into the frame being committed.
void tail_marker_paint(uint32_t* pixels, int stride, int rows);
// The render time a pad's tail needs: over the instrument's layers that hold a sample, the
// longest Tail Length in whole seconds (rounded up); 0 without a tail.
BKN_EXPORT unsigned tail_render_seconds(uintptr_t instrument) BKN_WEAK;

// ---- the page's rules, apart from the stock ----

enum { kTailStart = 0, kTailLength = 1 };
// Milliseconds a knob value shows: Start 4 + 996 v^2, Length 4 + 4996 v^2.
double tail_ms(int knob, float v);
// "Off" for a Length of exactly 0, "" for a negative value, "%.0f ms" below a second, else "%.2f s".
void tail_value_text(int knob, float v, char* out, size_t size);
// ERASE with a knob at `now` (ms): 1 when it erases, at most once per second; a turn within the
// second after the last one only renews that time.
constexpr int64_t kTailEraseMs = 1000;
int tail_erase_take(std::atomic<int64_t>* last, int64_t now);
// Whole seconds (rounded up) of the longest tail among the Lengths above 0; 0 none.
unsigned tail_seconds_of(const float* lengths, int count);

// What the values job read: the sample, the region, the waveform view and the content area.
struct tail_geometry {
  int64_t frames, rate;        // the layer's sample; frames 0: nothing to mark
  int64_t region_start, region_end;
  int start_relative;
  int view_x, view_y, view_w, view_h;
  int area_left, area_right;
};
// The marker as the paint callback draws it: x -1 for none.
struct tail_marker {
  int x;
  int shade_from, shade_to;  // columns, inclusive
  int top, height;           // the waveform's
  int area;                  // left x 1000 + right
};
// The marker for the shown Start s and Length l, or none.
tail_marker tail_marker_of(const tail_geometry& g, float s, float l);
// Paints the marker into a frame (screen coordinates, stride pixels a row, rows rows).
void tail_paint(uint32_t* pixels, int stride, int rows, const tail_marker& m);

// A view's place on the screen: the sum of its and its parents' offsets, at most 16 levels.
void tail_view_place(uintptr_t view, int* x, int* y);

// The knob row, 320 x 40 from screen row 200: focus 0 or 1; values -1 when there is no region;
// texts the value texts, shown in place of the name where recent says so (and not empty);
// indicators the takeover arrows.
void tail_draw_row(uint32_t* pixels, int focus, const float values[2], const char* const texts[2],
                   const int recent[2], const float indicators[2]);
