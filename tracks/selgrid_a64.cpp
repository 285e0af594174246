// The select grid's thread and its neighbours.
#include <time.h>

#include "core/dispatch.h"
#include "core/context.h"
#include "core/bklog.h"
#include "core/gate.h"
#include "core/settings.h"
#include "core/teardown.h"
#include "core/thread.h"
#include "sequencer/seqpads.h"
#include "tracks/selgrid.h"
#include "tracks/trksel/trksel.h"
#include "ui/a11y.h"
#include "ui/overlay.h"

namespace {

constexpr int kCycleMs = 30;
constexpr size_t kThreadStack = 256 * 1024;

// The whole delay goes into the nanosecond field, which nanosleep takes only below 1000000000, so
// ms must stay within 0 to 999; 30 gives 30000000.
void sleep_ms(int ms) {
  timespec ts{0, long(ms) * 1000000};
  nanosleep(&ts, nullptr);
}

void* thread_main(void*) {
  // A zero from teardown_enter ends the thread. The sleep comes after teardown_leave, so the pair
  // brackets the work of a cycle and not the wait.
  while (teardown_enter()) {
    selgrid_cycle();
    teardown_leave();
    sleep_ms(kCycleMs);
  }
  return nullptr;
}

}  // namespace

void selgrid_init(int) {
  // Joined on each call, ahead of the done guard; what follows the guard is set up once. An
  // inactive module answers 0, so the note is not consumed.
  dispatch_join(rest_row::selgrid_note,
                [](const note_event& e) { return module_active("selgrid") ? selgrid_note(e.n, e.v > 0) : 0; });
  static bool done;
  if (done) return;
  done = true;
  selgrid_stock s{};
  s.polls = [] {
    trksel_next_poll(0);
    trksel_bank_poll();
    if (seqpads_poll) seqpads_poll();
  };
  s.grid_kind = trksel_grid_kind;
  s.mode = [](int kind) { return settings_grid(kind == 2); };
  s.shown_setting = [](int kind) { return settings_grid_shown(kind == 2); };
  s.set_shown = [](int kind, int on) { settings_set_grid_shown(kind == 2, on); };
  s.message = context_message_active;
  s.note_repeat = context_note_repeat_active;
  s.knob_fx = context_knob_fx_active;
  s.target = [](int kind, track_grid* g) { kind == 2 ? trksel_seq_grid_target(g) : trksel_grid_target(g); };
  s.grid_used = trksel_grid_used;
  s.feed = trksel_refresh_post;
  s.show = [](int region, const uint32_t* pixels, int on) { overlay_update(region, pixels, on); };
  s.summary = [](const char* text, const char* title) {
    a11y_summary(REGION_selgrid_middle, text);
    a11y_screen(REGION_selgrid_middle, title);
  };
  s.band = [](const uint32_t* screen, int x, int y, int w, int h, const uint32_t* pixels) {
    a11y_band(screen, kGridWidth, kGridHeight, x, y, w, h, pixels);
  };
  s.clear = [](const uint32_t* screen, int x, int y, int w, int h) {
    a11y_clear(screen, kGridWidth, kGridHeight, x, y, w, h);
  };
  // The table goes in before the thread starts, since the first cycle may run at once and needs
  // it. A failed start is logged and not tried again, as done is already set.
  selgrid_use_stock(s, debug_on());
  if (thread_start_detached(thread_main, nullptr, kThreadStack) != 0) bkn_log("selgrid: no thread -- no select grid\n");
}
