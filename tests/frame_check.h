// Frame tests: a crop of the screen against its stored reference image, tests/frames/NAME.png,
// with a small tolerance for the rasteriser. With BRAKMOD_UPDATE_FRAMES=1 the crop becomes the
// new reference instead: scripts/update-frames, after a change to the drawing that is meant.
#pragma once
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

struct frame_image {
  int w = 0, h = 0;
  std::vector<uint32_t> px;  // 0xRRGGBB, row-major
  uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
};

struct frame_rect {
  int x, y, w, h;
};

// The image of a PNG file; empty when it cannot be read.
inline frame_image frame_read(const std::string& path) {
  frame_image img;
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return img;
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) return img;
  img.w = int(png.width), img.h = int(png.height);
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) img.px.push_back(uint32_t(rgb[i]) << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
  return img;
}

inline bool frame_write(const std::string& path, const frame_image& img) {
  std::vector<uint8_t> rgb;
  for (uint32_t p : img.px) rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  png.width = uint32_t(img.w);
  png.height = uint32_t(img.h);
  png.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

// A rectangle of pixels whose rows lie `stride` pixels apart.
inline frame_image frame_crop(const uint32_t* px, int stride, const frame_rect& r) {
  frame_image img;
  img.w = r.w, img.h = r.h;
  for (int y = r.y; y < r.y + r.h; y++)
    for (int x = r.x; x < r.x + r.w; x++) img.px.push_back(px[size_t(y) * stride + x] & 0xFFFFFF);
  return img;
}

// Pixels that differ by more than a rasteriser's rounding in some channel; -1 for another size.
inline int frame_differences(const frame_image& a, const frame_image& b) {
  if (a.w != b.w || a.h != b.h || a.px.size() != b.px.size()) return -1;
  int n = 0;
  for (size_t i = 0; i < a.px.size(); i++)
    for (int sh = 0; sh <= 16; sh += 8) {
      int d = int((a.px[i] >> sh) & 0xFF) - int((b.px[i] >> sh) & 0xFF);
      if (d > 32 || d < -32) {
        n++;
        break;
      }
    }
  return n;
}

// Fails unless `actual` matches `want` within one pixel in a thousand; the drawing is left in
// FRAMES_OUT/SEEN.png to look at.
inline void frame_compare(const frame_image& want, const frame_image& actual, const std::string& seen_name,
                          const std::string& reference) {
  int off = frame_differences(want, actual), allowed = std::max(2, actual.w * actual.h / 1000);
  if (off >= 0 && off <= allowed) return;
  std::string seen = std::string(FRAMES_OUT) + "/" + seen_name + ".png";
  if (system(("mkdir -p '" + std::string(FRAMES_OUT) + "'").c_str()) != 0 || !frame_write(seen, actual)) seen = "-";
  ADD_FAILURE() << seen_name << ": "
                << (off < 0 ? std::string("another size") : std::to_string(off) + " pixels differ") << " from "
                << reference << "; drawn: " << seen;
}

// The crop matches the reference NAME within one pixel in a thousand (a text moved by one pixel
// or drawn in another colour is far more). A mismatch leaves the crop in FRAMES_OUT to look at.
inline void expect_frame(const frame_image& actual, const std::string& name) {
  std::string reference = std::string(FRAMES_DIR) + "/" + name + ".png";
  const char* update = getenv("BRAKMOD_UPDATE_FRAMES");
  if (update && !strcmp(update, "1")) {
    EXPECT_TRUE(frame_write(reference, actual)) << reference;
    return;
  }
  frame_image want = frame_read(reference);
  ASSERT_FALSE(want.px.empty()) << "no reference image " << reference << " (scripts/update-frames makes it)";
  frame_compare(want, actual, name, reference);
}

// The crop matches the rectangle `part` of the reference NAME: the same screen drawn into a
// smaller region. That reference belongs to the test of the whole, so an update leaves it alone.
inline void expect_frame_within(const frame_image& actual, const std::string& name, const frame_rect& part) {
  const char* update = getenv("BRAKMOD_UPDATE_FRAMES");
  if (update && !strcmp(update, "1")) return;
  std::string reference = std::string(FRAMES_DIR) + "/" + name + ".png";
  frame_image whole = frame_read(reference);
  ASSERT_FALSE(whole.px.empty()) << "no reference image " << reference << " (scripts/update-frames makes it)";
  ASSERT_TRUE(part.x >= 0 && part.y >= 0 && part.x + part.w <= whole.w && part.y + part.h <= whole.h)
      << reference << " is " << whole.w << " x " << whole.h;
  frame_compare(frame_crop(whole.px.data(), whole.w, part), actual, name + "_part", reference);
}
