// Pad Mix's stock functions, the PAD FX wrap and the thread.
#include <cstdlib>
#include <cstring>

#include "audio/inmon.h"
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/context.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/padroute.h"
#include "core/regions.h"
#include "core/thread.h"
#include "core/uipost.h"
#include "mixer/mixmeter/mixmeter.h"
#include "mixer/mixview/mixview.h"
#include "mixer/padmix/padmix.h"
#include "mixer/padmix/padmix_input.h"
#include "mixer/padmix/padmix_qlink.h"
#include "mixer/padmix/padmix_screen.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/padmix/padmix_state.h"
#include "mixer/padmix/padmix_words.h"
#include "sequencer/stepscr/stepscr.h"
#include "tracks/multisel.h"
#include "tracks/newtrack/newtrack.h"
#include "tracks/trkmute/trkmute.h"
#include "tracks/trksel/trksel.h"
#include "ui/overlay.h"
#include "ui/padled.h"
#include "ui/shortcuts.h"

namespace L = stock_layout;

namespace {

// Set once by padmix_init; while it is null, post drops its job without a word.
stock_post_fn post_fn;

// The job's address travels as the 64-bit captured value, so a job can carry no arguments. The
// posted closure gets only raw bytes and copies the pointer back out before calling it.
void post(void (*job)()) {
  if (!post_fn) return;
  ui_post(post_fn, [](void* captured) {
    void (*fn)();
    memcpy(&fn, captured, sizeof fn);
    fn();
  }, reinterpret_cast<uint64_t>(job));
}

int drum_tracks() {
  uintptr_t tracks[16];
  return padroute_drum_tracks(tracks);
}

// The function may not be linked in, so its address is tested first; without it no question counts
// as shown.
int question_shown() { return context_question_active ? context_question_active() : 0; }

int64_t now() { return now_ms64(); }

uintptr_t surface_mm() {
  uintptr_t b = context_beh_object();
  return b ? peek_ptr(b + L::beh_modes) : 0;
}

uintptr_t padfx_screen() { return context_screen_object(this_build.vt[VT_PadFxScreen]); }

void hold_flips(int ms) { overlay_hold_flips(ms); }
void batch(int begin) { begin ? overlay_batch_begin() : overlay_batch_end(); }

// Each unreadable step falls back to bank 0, and so does an index outside 0..7, so callers can use
// the result as one of eight banks unchecked.
int pad_bank() {
  uintptr_t controls = context_padbank_object ? context_padbank_object() : 0;
  uintptr_t bank = controls ? peek_ptr(controls + L::padbank_bank) : 0;
  int index = bank ? int(peek_u32(bank + L::bank_index, 0)) : 0;
  return index >= 0 && index < 8 ? index : 0;
}

// The fallback 0xffffffff becomes -1 as an int, the same answer as having no project.
int current_pad() {
  uintptr_t project = padroute_project();
  return project ? int(peek_u32(project + L::project_current_pad, 0xffffffff)) : -1;
}

// Counts from 0, unlike padmix_current_track, and gives -1 when the current track is no drum
// track. A null current track skips the loop.
int current_track() {
  uintptr_t project = padroute_project(), tracks[16];
  uintptr_t current = project ? peek_ptr(project + L::project_current_track) : 0;
  int n = padroute_drum_tracks(tracks);
  for (int i = 0; i < n && current; i++)
    if (tracks[i] == current) return i;
  return -1;
}

int submix_count() { return knobfx_submix_count(); }

int override_lights(const uint32_t* colours) { return padled_override ? padled_override(colours) : 0; }

// Never returns and adds no pause of its own: any waiting has to happen inside padmix_thread_step.
void* thread_main(void*) {
  for (;;) padmix_thread_step();
  return nullptr;
}

}  // namespace

// Runs once; the flag is set before the work, so a failed start is not tried again. The order
// matters: the tables come first, then the PAD FX wrap, the thread and the input handlers, and
// last the up flag.
void padmix_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  padmix_model_init(base);  // the insert-slot functions serve other modules whatever follows
  padmix_qlink_init(base), padmix_words_init(base);

  post_fn = uipost_fn();
  for (int id : {REGION_mix_top, REGION_mix_middle, REGION_mix_bottom, REGION_mix_strips})
    overlay_set_live(id, padmix_live_main);
  overlay_set_live(REGION_padmix_b2, padmix_live_b2);
  overlay_set_live(REGION_padmix_b3, padmix_live_b3);
  overlay_set_live(REGION_padmix_b1, padmix_live_back);
  for (int id : {REGION_padmix_b2, REGION_padmix_b3, REGION_padmix_b1}) {
    overlay_set_wait(id);
    overlay_set_show_wait(id);
  }
  // Static because its address is handed on and must outlive this call. It goes to
  // padmix_screen_use only after the wrap has supplied padfx_button.
  static padmix_screen_stock ss{};
  ss.switch_mode = stock_fn<decltype(ss.switch_mode)>(base, SYM_stock_switch_mode);
  ss.open_subscreen = stock_fn<decltype(ss.open_subscreen)>(base, SYM_stock_open_subscreen);
  ss.sample_shown = context_sample_mode_active;
  ss.record_shown = context_sample_record_active;
  ss.question_shown = question_shown;
  ss.now_ms = now;
  ss.post = post;
  ss.drum_tracks = drum_tracks;
  ss.newtrack_create = newtrack_create;
  ss.trksel_refresh = trksel_refresh;
  ss.hold_flips = hold_flips;
  ss.view_frame = mixview_frame;
  ss.view_hide = mixview_hide;
  ss.meter_tick = mixmeter_tick;
  ss.surface_mm = surface_mm;
  ss.stepscr_view = stepscr_view;
  ss.padfx_screen = padfx_screen;
  ss.painted = overlay_on_screen;
  ss.update = overlay_update;
  ss.update_rect = overlay_update_rect;
  ss.batch = batch;
  ss.bar_paint = multisel_bar_paint;
  static padmix_leds_stock ls{};
  ls.bank = pad_bank;
  ls.current_pad = current_pad;
  ls.drum_program = padmix_drum_program;
  ls.pad_in_use = stock_fn<decltype(ls.pad_in_use)>(base, SYM_stock_pad_in_use);
  ls.track_rgb = trkmute_pick_rgb;
  ls.current_track = current_track;
  ls.track_count = drum_tracks;
  ls.submix_count = submix_count;
  ls.override_lights = override_lights;
  // The lights get their table before the wrap is tried, so they have it even when the wrap fails.
  padmix_leds_use(&ls);
  shortcuts_use_padmix(padmix_force, padmix_force_mode);
  inmon_up().padmix_padfx_mode.fill(padmix_padfx_mode);

  // The result is the way to call the stock's own button handler. Null ends the setup here: no
  // screen table, thread or input handlers, and up stays 0.
  auto stock_button = stock_wrap(base, SYM_stock_padfx_button, padmix_padfx_button, "padmix");
  if (!stock_button) {
    bkn_log("padmix: PAD FX wrap failed -- the stock keeps its PAD FX\n");
    return;
  }
  ss.padfx_button = stock_button;
  padmix_screen_use(&ss);
  // Not fatal: the setup goes on without the condition variable.
  if (padmix_cond_init() != 0) bkn_log("padmix: no monotonic condition variable -- waits sleep\n");
  // The thread gets a 256 KiB stack. If it does not start, the input handlers never join and up
  // stays 0.
  if (thread_start_detached(thread_main, nullptr, 256 * 1024) != 0) {
    bkn_log("padmix: thread not started -- the stock keeps its PAD FX\n");
    return;
  }
  // Only a drawn Pad Mix opens and takes controls: the handlers join once both are up.
  if (padmix_input_install) padmix_input_install(base);
  // Set last, so whoever sees up at 1 finds the tables, thread and handlers in place.
  padmix_st().up.store(1);
  bkn_log("padmix: PAD FX wrap installed\n");
}
