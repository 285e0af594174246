// The step screen's renderer, until the grid drawing is built: a cleared frame, no pad lights.
#include <cstring>

#include "sequencer/stepscr_state.h"

void stepscr_render(uint32_t* pixels, int width, int height, const step_snapshot&, int, int, int, int64_t,
                    int* position_x, int* position_width) {
  if (pixels && width > 0 && height > 0) memset(pixels, 0, sizeof(uint32_t) * size_t(width) * size_t(height));
  *position_x = -1;
  *position_width = 0;
}

void stepscr_pad_leds(void*) { stepscr_pad_leds_posted.store(0); }
