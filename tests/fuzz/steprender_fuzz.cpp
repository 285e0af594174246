// The step screen's renderer over any view model and input state, at either build's region
// height: every pixel it writes stays in the buffer (the buffer is exactly the region's size, so
// the address sanitizer sees a write past either end), whatever the steps, rows, ticks and
// counts. The first byte chooses raw bytes (any value at all) or small values that make real
// pages, and the height.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "core/builds/build.h"
#include "sequencer/stepscr/stepscr_state.h"
#include "tests/fuzz/fuzz_input.h"
#include "ui/text.h"

namespace {

// Turns one fuzz input into a step_snapshot and a step_input, then hands the pair to
// stepscr_render_with twice over one pixel buffer, with only the position changed in between. The
// pair is either copied raw from the input or built field by field by structured(), which draws
// from the same fuzz_input. The snapshot's storage is reused, so it is cleared before each input.
// A separate call tries stepscr_pad_colours on the input's first bytes and its length.
constexpr int64_t kSteps[] = {60, 120, 240, 480, 960, 1920, 3840, 7680, 160, 640, 0, -240, 1, 7};

// The order of the reads is the input format: adding, removing or moving one changes what the
// later bytes of a saved input mean. Most ranges run a little below zero or past the usual end on
// purpose.
void structured(fuzz_input& r, step_snapshot* s, step_input* in) {
  in->view = r.byte() & 1;
  in->shift = r.byte() & 1, in->humanize = r.byte() & 1, in->zoom = r.byte() & 1;
  in->highlighted_row = r.small(-2, 17);
  in->position = int64_t(r.small(-4, 200)) * 120;
  in->cursor = r.small(-3, 70), in->tv_cursor = r.small(-2, 17), in->tv_cursor_tick = int64_t(r.small(-4, 100)) * 240;
  in->bar_ticks = r.byte() & 1 ? 3360 : 3840, in->beat_ticks = r.byte() & 1 ? 480 : 960;
  in->bank_kept = r.small(-1, 8);
  in->pv_sel = r.small(0, 2), in->sel_rows = r.small(0, 255) << r.small(0, 8), in->sel_first = r.small(-20, 60);
  // The last column may lie before the first: sel_first 10 with a draw of -2 gives sel_last 8, an
  // inverted selection.
  in->sel_last = in->sel_first + r.small(-2, 40), in->sel_bank = r.small(-1, 8);
  // The cast comes before the shift because 255 << 24 does not fit a signed int.
  in->tv_sel = r.small(0, 2), in->tv_mask = uint32_t(r.small(0, 255)) << r.small(0, 24);
  in->tv_from = int64_t(r.small(-20, 100)) * 240, in->tv_to = in->tv_from + int64_t(r.small(-2, 60)) * 240;
  in->pv_copy = r.byte() & 1, in->tv_copy = r.byte() & 1, in->seq_held = r.byte() & 1, in->seq_pick = r.small(-9, 9);
  in->padbank_held = r.byte() & 1;
  for (int32_t& v : in->humanize_values) v = r.small(-100, 100);
  in->humanize_dirty = r.byte() & 1;
  in->gesture_preview = r.byte() & 1, in->pvg_serial = r.small(0, 3), in->pvg_page = r.small(-1, 4);
  in->pvg_row = r.small(-1, 16), in->pvg_cols = r.small(0, 255) << r.small(0, 8),
  in->pvg_rows = r.small(0, 3) << r.small(0, 15);
  in->pvg_first = r.small(-5, 60), in->pvg_last = in->pvg_first + r.small(0, 20);
  in->pvg_nudge = int64_t(r.small(-128, 127)) * 60, in->pvg_len = int64_t(r.small(-128, 127)) * 60;
  in->pvg_vel = r.byte() & 1 ? 1000 + r.small(0, 127) : r.small(-5, 5);
  in->tvg_preview = r.byte() & 1, in->tvg_serial = r.small(0, 3),
  in->tvg_mask = uint32_t(r.small(0, 255)) << r.small(0, 16);
  in->tvg_from = int64_t(r.small(-20, 100)) * 240, in->tvg_to = in->tvg_from + int64_t(r.small(-2, 60)) * 240;
  in->tvg_nudge = int64_t(r.small(-128, 127)) * 120, in->tvg_len = int64_t(r.small(-128, 127)) * 120;
  in->tvg_vel = r.byte() & 1 ? 1000 + r.small(0, 127) : 0;
  in->vg_active = r.byte() & 1, in->vg_serial = r.small(0, 3), in->vg_started = r.small(-1, 3);
  in->vg_committed = r.small(-1, 3), in->vg_amount = r.small(-40, 40), in->vg_scroll = r.small(-5, 5);
  in->vg_rows = r.small(0, 255) << r.small(0, 8), in->vg_first = r.small(-5, 40),
  in->vg_last = in->vg_first + r.small(0, 20);
  in->vg_zoom_row = r.small(-1, 16), in->vg_zoom_page = r.small(-1, 3),
  in->vg_zoom_cols = r.small(0, 255) << r.small(0, 8);
  for (int k = 0; k < 3; k++) in->arrow[k] = float(r.small(-3, 3)) / 2, in->show[k] = r.small(0, 2);
  in->pv_bottom = r.byte() & 1, in->tv_bottom = r.byte() & 1;

  s->valid = r.byte() % 4 != 0;
  s->rows = r.small(-2, 18);
  // The table also holds 0, -240, 1 and 7, so zero, negative and odd step lengths reach the
  // renderer's tick arithmetic.
  s->step_ticks = kSteps[r.byte() % std::size(kSteps)];
  s->tc_ticks = kSteps[r.byte() % std::size(kSteps)];
  s->seq_ticks = int64_t(r.small(-1, 120)) * 240;
  s->view_bank = r.small(-3, 9), s->window = r.small(-1, 17), s->cursor_row = r.small(-1, 16);
  for (int j = 0; j < kRows; j++) s->row_has[j] = r.byte() & 1, s->row_muted[j] = r.byte() % 5 == 0;
  s->seq_index = r.small(-1, 130), s->seq_count = r.small(-1, 128), s->track_number = r.small(-1, 17);
  // Depends on in->view, set at the top of this function: a draw of 3 gives 3 when view is set and
  // 48 when it is clear.
  s->page_start = r.small(-2, 40) * (in->view ? 1 : 16);
  s->track_count = r.small(-1, 18), s->first_row = r.small(-1, 17), s->pick_track = r.small(-2, 17);
  for (int j = 0; j < kRows; j++) {
    // The literal is four letters, three written zeros and its own terminator, exactly the 8 bytes
    // copied. Rows passed over keep the zeros from the caller's memset.
    if (r.byte() & 1) memcpy(s->row_name[j], "Kick\0\0\0", 8);
    s->row_lanes[j] = r.small(-1, 6);
    s->row_colour[j] = r.byte() & 1 ? 0xff0000u * r.byte() : 0;
  }
  // Entries 1 and 2 are scaled to tick-sized amounts, -60 to 180; the others stay between -1 and
  // 3.
  for (int k = 0; k < 4; k++) s->pv_commit[k] = r.small(-1, 3) * (k == 1 || k == 2 ? 60 : 1);
  for (int k = 0; k < 5; k++) s->tv_nudge[k] = r.small(-1, 3) * (k == 1 || k == 2 ? 120 : 1);
  s->spread_mode = r.small(0, 3), s->spread_pad = r.small(-2, 130), s->spread_lo = r.small(-120, 10);
  s->spread_hi = s->spread_lo + r.small(-5, 240), s->slices = r.small(-1, 130);
  s->value_number = r.small(-1, 3), s->value_written = r.small(-40, 40);
  // The multiplication repeats one byte in the three low bytes: 0x81 becomes 0x818181.
  s->pad_bank = r.small(-1, 8), s->pads_in_use = uint32_t(r.byte()) * 0x10101u;
  int cells = r.small(0, 255) * (r.byte() % 4 == 0 ? 4 : 1);
  // A count above kCells becomes kCells to kCells + 2, so a count just past the array is tried,
  // while the loop below fills kCells entries at most.
  s->cell_count = cells > kCells ? kCells + r.small(0, 2) : cells;
  s->preview_count = r.small(-1, 40);
  auto cell = [&](step_cell& c) {
    c.row = r.small(-2, 17);
    c.offset = int64_t(r.small(-128, 127)) * 30;
    c.length = int64_t(r.small(-2, 127)) * 30;
    // The span may differ from the length by up to 120 ticks either way and can go negative:
    // length 60 with a draw of -4 gives -60.
    c.span = c.length + int64_t(r.small(-4, 4)) * 30;
    c.velocity = float(r.small(-10, 140)) / 127;
    c.note = r.small(-1, 8), c.marked = r.byte() & 1, c.silent = r.byte() % 3 == 0, c.count = r.small(0, 5);
    c.overlap = r.byte() & 1, c.last_offset = c.offset;
  };
  // Stops when the input runs out, leaving the remaining cells zero even if cell_count includes
  // them. Previews get bytes only after all kCells cells are filled.
  for (int i = 0; i < kCells && r.n; i++) cell(s->cells[i]);
  for (int i = 0; i < kPreviews && r.n; i++) cell(s->preview[i]);
}

}  // namespace

// The renderer draws from the input it is handed: no project and no screen thread behind it.
uintptr_t padroute_project() { return 0; }
int padroute_drum_tracks(uintptr_t*) { return 0; }
int padroute_drum_program(uintptr_t) { return 0; }
at<uint64_t> stepscr_pad_leds_word{0};
at<int32_t> stepscr_pad_leds_posted{0};

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Static, so the font bytes outlive this function: text_init is given an address derived from
  // them.
  static std::vector<unsigned char> font = [] {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
  }();
  // The base is chosen so that adding the build's stock_font offset lands on font.data(). Without
  // the font file, text_init is skipped and fuzzing still runs.
  if (!font.empty()) text_init(uintptr_t(font.data()) - this_build.off[SYM_stock_font]);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto s = std::make_unique<step_snapshot>();
  // Clears what the previous input left, so a failure depends on its own input alone.
  memset(s.get(), 0, sizeof *s);
  step_input in{};
  fuzz_input r{data, size};
  const uint8_t mode = r.byte();
  if (mode & 1) {
    r.raw(&in, sizeof in);
    r.raw(s.get(), sizeof *s);
  } else {
    structured(r, s.get(), &in);
  }
  const int height = mode & 2 ? kStepGridHeight130 : kStepGridHeight;
  std::unique_ptr<uint32_t[]> px(new uint32_t[size_t(kStepGridWidth) * height]);
  int x, w;
  stepscr_render_with(px.get(), kStepGridWidth, height, *s, in, &x, &w);
  // Added as unsigned because a raw position may be INT64_MAX, where signed addition would
  // overflow.
  in.position = int64_t(uint64_t(in.position) + 7);  // the position alone moves
  stepscr_render_with(px.get(), kStepGridWidth, height, *s, in, &x, &w);
  uint32_t colours[16];
  uint64_t word;
  memcpy(&word, data, size < 8 ? 0 : 8);
  // Below 8 bytes word is never set, so 0 is passed instead. The multiplier spreads neighbouring
  // sizes far apart in 32 bits: 1 gives 2654435761, 2 gives 1013904226.
  stepscr_pad_colours(size < 8 ? 0 : word, size & 1, uint32_t(size * 2654435761u), colours);
  return 0;
}
