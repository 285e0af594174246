// The playhead line painted over a frame of exactly 320 x 240 pixels (the address sanitizer sees
// a write past either end), whatever the staged bottom row, cursor frame, band and column, and
// its column worked out for any step length, page start and position.
#include <cstdint>
#include <cstring>

#include "sequencer/stepscr/stepscr.h"
#include "sequencer/stepscr/stepscr_state.h"

step_line_stage stepscr_line_staged;  // the renderer's, which this target does not link

namespace {

struct reader {
  const uint8_t* p;
  size_t n;
  template <typename T>
  T take() {
    T v{};
    size_t k = n < sizeof v ? n : sizeof v;
    memcpy(&v, p, k);
    p += k, n -= k;
    return v;
  }
  // mostly values near the screen's, sometimes anything
  int32_t row() {
    uint8_t how = take<uint8_t>();
    return how < 200 ? int32_t(take<uint16_t>() % 480) - 80 : take<int32_t>();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reader r{data, size};
  step_line_stage& l = stepscr_line_staged;
  l.on = r.take<uint8_t>() & 1;
  l.bottom = r.row();
  l.rect_left = r.row(), l.rect_right = r.row(), l.rect_top = r.row(), l.rect_bottom = r.row();
  l.rect_colour = r.take<uint32_t>();
  l.step_ticks = r.take<int64_t>();
  l.page_tick = r.take<int64_t>();
  stepscr_st.band_start = r.row(), stepscr_st.band_end = r.row(), stepscr_st.band_first = r.row();
  stepscr_st.position = r.take<int64_t>();
  stepscr_line_commit(0);
  int x = r.take<uint8_t>() < 128 ? stepscr_line_x(0) : r.row();
  static uint32_t* frame = new uint32_t[320 * 240];  // on the heap, between the sanitizer's red zones
  stepscr_line_paint(frame, 320, x);
  return 0;
}
