// The playhead line over the shown grid. The display commit takes the renderer's staged line
// state for the painter whenever the grid gets new pixels, so the line always matches the grid
// shown, and paints the line onto each frame it commits. Every call comes with the overlay lock
// held, which guards the painter's copy.
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/stepscr/stepscr_state.h"
#include "ui/overlay.h"

namespace {

constexpr int kGridTop = 48, kLastRow = kScreenHeight - 1;
constexpr int kLineX0 = 30, kStepWidth = 18, kSteps = 16;
constexpr uint32_t kWhite = 0xffffff;

struct line_state {
  int32_t on, bottom;
  int32_t left, right, top, rect_bottom;  // left -1: no rectangle
  uint32_t colour;
  int64_t step, page_tick;
};
line_state painter{0, 0, -1, -1, 0, 0, 0, 0, 0};

bool on_outline(const line_state& l, int x, int y) {
  if (l.left < 0) return false;
  bool sides = (x == l.left || x == l.right) && y >= l.top && y <= l.rect_bottom;
  bool ends = (y == l.top || y == l.rect_bottom) && x >= l.left && x <= l.right;
  return sides || ends;
}

}  // namespace

int stepscr_line_commit(int value) {
  const step_line_stage& s = stepscr_line_staged;
  painter = {s.on.load(),        s.bottom.load(),      s.rect_left.load(),  s.rect_right.load(), s.rect_top.load(),
             s.rect_bottom.load(), s.rect_colour.load(), s.step_ticks.load(), s.page_tick.load()};
  return value;
}

int stepscr_line_x(int use_playhead) {
  int64_t position = -1;
  if (use_playhead) {
    const stepscr_env& e = stepscr_env_now();
    int running = 0;
    int64_t playhead = e.playhead ? e.playhead(&running) : -1;
    if ((running & 1) && playhead >= 0) position = playhead;
  } else {
    position = stepscr_st.position.load();
  }
  const line_state& l = painter;
  if (!l.on || position < 0 || l.step <= 0 || position < l.page_tick) return -1;
  __int128 offset = __int128(position) - l.page_tick;
  if (offset >= __int128(l.step) * kSteps) return -1;
  return int(kLineX0 + offset * kStepWidth / l.step);
}

void stepscr_line_paint(uint32_t* pixels, int stride, int x) {
  const line_state& l = painter;
  if (!pixels || x < 0 || !l.on || l.bottom < kGridTop || stride < kScreenWidth) return;
  const int bottom = l.bottom > kLastRow - 1 ? kLastRow : l.bottom;
  const int first = stepscr_st.band_first.load(), start = stepscr_st.band_start.load(), end = stepscr_st.band_end.load();
  for (int y = kGridTop; y <= bottom; y++) {
    if (y < first || (y >= start && y < end)) continue;
    for (int px : {x - 1, x})
      if (px >= 0 && px < kScreenWidth) pixels[size_t(y) * size_t(stride) + size_t(px)] = on_outline(l, px, y) ? l.colour : kWhite;
  }
}
