// The panel as the device tests see it: a `frame` PNG read back, pixel by pixel.
#pragma once
#include <png.h>

#include "tests/device/device.h"

struct panel_image {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  uint32_t at(int x, int y) const {
    const uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
    return uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
  }
};

// The image a `frame` command saved, by its path inside the device (rel to the kept files).
inline panel_image frame(const device_run& r, const std::string& rel) {
  panel_image img;
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, (r.keep + "/" + rel).c_str())) {
    ADD_FAILURE() << "no image " << rel << "\n" << r.out;
    return img;
  }
  png.format = PNG_FORMAT_RGB;
  img.w = int(png.width), img.h = int(png.height);
  img.rgb.resize(PNG_IMAGE_SIZE(png));
  EXPECT_TRUE(png_image_finish_read(&png, nullptr, img.rgb.data(), 0, nullptr));
  return img;
}

struct rect {
  int x, y, w, h;
};

// How many pixels of the rectangle have the colour.
inline int count(const panel_image& img, const rect& r, uint32_t colour) {
  int n = 0;
  for (int y = r.y; y < r.y + r.h && y < img.h; y++)
    for (int x = r.x; x < r.x + r.w && x < img.w; x++) n += img.at(x, y) == colour;
  return n;
}

// A script line that waits until the panel shows exactly n pixels of the colour in the rectangle.
inline std::string until_panel_shows(const rect& r, uint32_t colour, int n) {
  char line[96];
  snprintf(line, sizeof line, "until panel-count %d %d %d %d %06x ~ panel-count %d of", r.x, r.y, r.w, r.h, colour, n);
  return line;
}
