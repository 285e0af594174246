// The Export screen's pages 0 and 2 drawn into one 320 x 231 buffer that covers screen rows
// 9..239, and the "Export" soft-key label painted onto the project screen's frame.
#pragma once
#include <cstdint>
#include <ctime>

#include "files/export/export_ui.h"

constexpr int kExportBufWidth = 320, kExportBufHeight = 231, kExportBufTop = 9;

// What the pages show besides the screen state.
struct export_draw_in {
  const char* folder_text;  // the Folder row
  const char* project;      // the project name, "" when never saved
  time_t now;
};
void export_draw_page(uint32_t* pixels, const export_ui* s, const export_draw_in* in);
// Region 40's painter: x 214..319 of rows 9..29 cleared and "Export" centred on x 265.
void export_b3_paint(uint32_t* pixels, int stride, int height);
