// The font for the benchmarks that draw text: DejaVu Sans where the text renderer looks for the
// stock's own, with FreeType started in the process.
#pragma once
#include <ft2build.h>
#include FT_FREETYPE_H

#include <fstream>
#include <iterator>
#include <vector>

#include "core/builds/build.h"
#include "ui/text.h"

// True once the text renderer can draw.
inline bool bench_font_ready() {
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  static std::vector<unsigned char> font(std::istreambuf_iterator<char>(in), {});
  FT_Library library;
  return !font.empty() && FT_Init_FreeType(&library) == 0 &&
         text_init(uintptr_t(font.data()) - this_build.off[SYM_stock_font]) == 0;
}
