// The Stereo knob: SHIFT + K3 (or SHIFT + the encoder on the third column) on the Sample
// screen's second knob view, and its label over the stock K3 cell while SHIFT is held. The label
// thread takes no teardown lock: it reads through the located-object accessors, which answer 0
// once the system stops.
#include <math.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/peek.h"
#include "core/regions.h"
#include "core/thread.h"
#include "sample/eq/eq.h"
#include "sample/stereo.h"
#include "ui/a11y.h"
#include "ui/dialog.h"
#include "ui/ktake.h"
#include "ui/overlay.h"
#include "ui/text.h"

namespace L = stock_layout;

namespace {

constexpr int kStereoId = 612;
constexpr int64_t kRecentMs = 500;
constexpr int kBandY = 200, kBandH = 40, kCellX = 214, kCellW = 92;

std::atomic<uintptr_t> base_addr;
std::atomic<int> shift_level;
std::atomic<int> recent_value{-1};
std::atomic<int64_t> recent_time;
ktake_state take;
kphys_state phys;
uintptr_t take_instr;

int64_t clock_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool knob_available() {
  uintptr_t smode = context_smode_object();
  if (!smode || !context_sample_mode_active() || context_other_screen_active(smode)) return false;
  if (context_question_active && context_question_active()) return false;
  if (dialog_open()) return false;
  // View index 1 is the second knob view; a view that cannot be read falls back to 0 and so counts
  // as unavailable.
  return peek_u32(smode + L::smode_knob_view, 0) == 1;
}

// A number written in the last 500 ms is returned ahead of the stored one, because the posted
// change may not have landed yet and quick steps would otherwise count from a stale number.
// Unreadable parameters give 50, the centre.
int current() {
  int r = recent_value.load();
  if (r >= 0 && clock_ms() - recent_time.load() < kRecentMs) return r;
  uintptr_t params = eq_current_params();
  float v;
  if (!params || peek_bytes(&v, params + L::params_values + 4 * kStereoId, sizeof v) != 0) return 50;
  return stereo_number(v);
}

void write(int d) {
  recent_value = d;
  recent_time = clock_ms();
  if (eq_set_post) eq_set_post(kStereoId, stereo_value(d));
  ktake_wrote(&take, float(d) / 100);
}

void* label_thread(void*) {
  static uint32_t band[320 * kBandH], cell[kCellW * kBandH];
  bool shown = false;
  int last_d = -1, last_arrow = 0;
  for (;;) {
    usleep(50 * 1000);
    if (shift_level.load() && knob_available() && eq_current_params()) {
      int d = current();
      int arrow = int(ktake_indicator(&take) * 1000);
      // The arrow is compared in thousandths; while neither it nor the number has moved, the label
      // stays as drawn.
      if (shown && d == last_d && arrow == last_arrow) continue;
      char text[16];
      stereo_text(d, text, sizeof text);
      memset(band, 0, sizeof band);
      // Drawn at column 2 of a full 320-pixel band, from which only the 92 pixels from x 214 on
      // are copied to the cell, so the text keeps its place in the whole knob row.
      text_knob_info(band, 320, kBandH, kBandY, 2, "Stereo", text, 1, float(d) / 100, 0xFFFFFF, 0x808080);
      text_knob_arrow(band, 320, kBandH, kBandY, 2, 0xFFFFFF, ktake_indicator(&take));
      for (int row = 0; row < kBandH; row++) memcpy(cell + row * kCellW, band + row * 320 + kCellX, 4 * kCellW);
      a11y_band(band, 320, kBandH, kCellX, 0, kCellW, kBandH, cell);
      overlay_update(REGION_stereo, cell, 1);
      shown = true, last_d = d, last_arrow = arrow;
    } else if (shown) {
      overlay_update(REGION_stereo, nullptr, 0);
      shown = false;
    }
  }
  return nullptr;
}

}  // namespace

void stereo_init(uintptr_t base) {
  static std::atomic<int> once;
  if (once.exchange(1)) return;
  base_addr = base;
  ktake_reset(&take, -1);
  dispatch_join(cc_row::stereo_ui_cc, [](const cc_event& e) { return e.e ? 0 : stereo_ui_cc(e.k, e.v, e.s); });
  // The level is read from shift_held() rather than from the event, and returning 0 lets the rest
  // of the chain see the event.
  dispatch_join(shift_row::stereo_ui_shift, [](const note_event&) {
    stereo_ui_shift(shift_held());
    return 0;
  });
  if (thread_start_detached(label_thread, nullptr, 256 * 1024) != 0)
    bkn_log("stereo: UI thread failed -- no Stereo label\n");
}

void stereo_ui_shift(int held) { shift_level = held ? 1 : 0; }

int stereo_ui_cc(int cc, int value, int shift) {
  if (!shift || !base_addr.load() || (cc != 100 && cc != 18)) return 0;
  if (!knob_available() || eq_selected_pad() < 0) return 0;
  int cur = current();
  if (cc == 100) {
    if (context_smode_focus_slot() != 2) return 0;
    // The encoder's 7-bit value is signed: 1 is one step up, 127 is 127 - 128 = -1.
    int step = value < 64 ? value : value - 128;  // 64 is 64 steps down
    int d = std::clamp(cur + step, 0, 100);
    if (d != cur) write(d);
    return 1;
  }
  kphys_cc(&phys, 2);
  uintptr_t instr = eq_current_instr();
  // Takeover state belongs to one instrument; without the reset, what the knob had reached for the
  // old one would carry over to the new.
  if (instr != take_instr) {
    ktake_reset(&take, -1);
    take_instr = instr;
  }
  ktake_outside(&take, float(cur) / 100);
  float out;
  // A turn that takeover holds back is still consumed, so it does not go on down the chain as a
  // plain K3 turn.
  if (!ktake_knob(&take, context_param_takeover(), &phys, value, 101, &out, float(cur) / 100)) return 1;
  // Rounded, not cut: 0.756 gives 76. A turn that ends on the same number writes nothing.
  int d = int(lroundf(out * 100));
  if (d != cur) write(d);
  return 1;
}
