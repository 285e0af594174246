// Cost of the step screen's renderer per screen-thread cycle: full draws of a dense Pad View page
// and of a 16-track Track View, a cycle where only the playhead line moved and one where only the
// displayed position moved, against a plain memcpy of region 23's 302 KB in the same run and as
// shares of the thread's 30 ms cycle.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "bench/goal.h"
#include "bench/best_time.h"
#include "core/builds/build.h"
#include "sequencer/stepscr/stepscr_state.h"
#include "ui/text.h"

namespace {

step_cell cell(int row, int64_t offset, int64_t length, float velocity, int note = 0) {
  step_cell c{};
  c.row = row, c.offset = offset, c.length = length, c.span = length, c.velocity = velocity, c.count = 1;
  c.note = note, c.last_offset = offset, c.overlap = offset % 240 == 160;
  return c;
}

step_input quiet() {
  step_input in{};
  in.bar_ticks = 3840, in.beat_ticks = 960, in.sel_bank = -1, in.vg_started = -1, in.vg_committed = -1;
  in.vg_zoom_row = -1, in.humanize_memory[3] = -1, in.position = 1234;
  return in;
}

// 16 rows of 48 cells: three notes in every step of the page.
void dense_pad_page(step_snapshot* s) {
  *s = {};
  s->valid = 1, s->rows = 16, s->step_ticks = 240, s->tc_ticks = 80, s->seq_ticks = 4 * 3840;
  s->seq_index = 0, s->seq_count = 1, s->track_number = 1, s->pv_commit[0] = -1, s->tv_nudge[0] = -1;
  s->value_number = -1;
  for (int row = 0; row < 16; row++) {
    s->row_has[row] = 1;
    for (int step = 0; step < 16; step++)
      for (int k = 0; k < 3; k++) s->cells[s->cell_count++] = cell(row, step * 240 + k * 80, 60, (k + 1) / 3.0f);
  }
}

// 16 tracks of 48 notes on three lanes each.
void full_track_view(step_snapshot* s) {
  *s = {};
  s->valid = 1, s->rows = 16, s->step_ticks = 960, s->tc_ticks = 240, s->seq_ticks = 16 * 3840;
  s->seq_index = 0, s->seq_count = 1, s->track_count = 16, s->pick_track = -1, s->current_index = 3;
  s->pv_commit[0] = -1, s->tv_nudge[0] = -1, s->value_number = -1;
  for (int row = 0; row < 16; row++) {
    s->row_has[row] = 1, s->row_lanes[row] = 3, s->row_colour[row] = row % 3 ? 0 : 0x4080ff;
    for (int step = 0; step < 16; step++)
      for (int k = 0; k < 3; k++) s->cells[s->cell_count++] = cell(row, step * 960 + k * 320, 240, 0.8f, k);
  }
}

}  // namespace

int main() {
  static std::vector<unsigned char> font = [] {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
  }();
  if (font.empty() || text_init(uintptr_t(font.data()) - this_build.off[SYM_stock_font]) != 0) {
    fprintf(stderr, "steprender_bench: no font or FreeType\n");
    return 1;
  }
  const size_t bytes = size_t(kStepGridWidth) * kStepGridHeight * 4;
  std::vector<uint32_t> src(bytes / 4, 0x123456), dst(bytes / 4), px(bytes / 4);
  double copy = best_ns(2000, [&](int i) {
    src[size_t(i) % src.size()] = uint32_t(i);
    memcpy(dst.data(), src.data(), bytes);
  });

  auto pad = std::make_unique<step_snapshot>(), track = std::make_unique<step_snapshot>();
  dense_pad_page(pad.get());
  full_track_view(track.get());
  step_input pv = quiet(), tv = quiet();
  tv.view = 1, tv.tv_cursor = 3, tv.tv_cursor_tick = 1920;
  int x, w;
  // a full draw each time: the highlighted row alternates, so the content differs
  double full_pad = best_ns(200, [&](int i) {
    pv.highlighted_row = i & 1;
    stepscr_render_with(px.data(), kStepGridWidth, kStepGridHeight, *pad, pv, &x, &w);
  });
  double full_track = best_ns(200, [&](int i) {
    tv.tv_cursor = 3 + (i & 1);
    stepscr_render_with(px.data(), kStepGridWidth, kStepGridHeight, *track, tv, &x, &w);
  });
  // after one full draw, the same content again (the line moved alone), then the position moving
  pv.highlighted_row = 0;
  stepscr_render_with(px.data(), kStepGridWidth, kStepGridHeight, *pad, pv, &x, &w);
  double line_only =
      best_ns(2000, [&](int) { stepscr_render_with(px.data(), kStepGridWidth, kStepGridHeight, *pad, pv, &x, &w); });
  double position_only = best_ns(2000, [&](int i) {
    pv.position = 1234 + (i & 1) * 7;
    stepscr_render_with(px.data(), kStepGridWidth, kStepGridHeight, *pad, pv, &x, &w);
  });

  constexpr double kCycleNs = 30e6;
  printf("memcpy of region 23 (%zu bytes): %.1f us\n", bytes, copy / 1e3);
  auto row = [&](const char* name, double ns) {
    printf("%-36s %9.1f us  %6.2f x memcpy  %6.3f %% of the 30 ms cycle\n", name, ns / 1e3, ns / copy,
           100 * ns / kCycleNs);
  };
  row("full draw, dense Pad View (768 cells)", full_pad);
  row("full draw, Track View (16 tracks)", full_track);
  row("line-only cycle", line_only);
  row("position-only cycle", position_only);
  printf("goals: a full draw below 10 %% of the cycle; a line-only cycle below one memcpy\n");
  bench_goal("steprender full draw, dense Pad View", 100 * full_pad / kCycleNs, "% of the cycle", 10, true);
  bench_goal("steprender full draw, Track View", 100 * full_track / kCycleNs, "% of the cycle", 10, true);
  bench_goal("steprender line-only cycle", line_only / copy, "memcpy's of the region", 1, true);
  return 0;
}
