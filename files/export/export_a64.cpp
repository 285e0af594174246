// The Export screen's installer: the render report wrap, the chains' rows, the regions, the
// sequence list built on the stock UI thread and the 30 ms screen thread.
#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/init.h"
#include "core/padroute.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/safefile.h"
#include "core/tempdir.h"
#include "core/teardown.h"
#include "core/thread.h"
#include "core/utf8.h"
#include "files/export/export.h"
#include "files/export/export_chain.h"
#include "files/export/export_cycle.h"
#include "files/export/export_jobs.h"
#include "files/export/export_list.h"
#include "files/export/export_names.h"
#include "files/export/export_ui.h"
#include "files/savefolder.h"
#include "sequencer/notechoke.h"
#include "ui/a11y.h"
#include "ui/overlay.h"

namespace {

constexpr size_t kThreadStack = 256 * 1024;
constexpr useconds_t kCycleUs = 30000;

stock_post_fn post_fn;
int (*render_report)(uintptr_t engine, int status, int value, float fraction);
uintptr_t (*sequence_at)(uintptr_t project, int index);
uintptr_t (*event_list)(uintptr_t sequence, uintptr_t track, int zero);
// The project name: the UI thread fills the buffer not shown and then publishes it, so the screen
// thread never reads one being written.
char project_names[2][128];
std::atomic<int> project_shown_name{0};

int project_shown() { return context_screen_shown(this_build.vt[VT_ProjectSaveLoadScreen]); }
int question() { return context_question_active ? context_question_active() : 0; }
int note_repeat() { return context_note_repeat_active ? context_note_repeat_active() : 0; }
int other_screen() { return context_other_screen_active(context_screen_object(this_build.vt[VT_ProjectSaveLoadScreen])); }
int folder_exists() {
  char folder[kExportPathSize];
  return export_folder_get(folder);
}

int export_screen_live() { return project_shown(); }
int export_bands_live() {
  if (savefolder_owns_xp && savefolder_owns_xp()) return savefolder_screen_live ? savefolder_screen_live() : 0;
  return export_screen_live();
}

}  // namespace

// The project name from the loaded-project path file's first line, "" never saved.
void export_project_name(char* out, size_t size) {
  char text[1024];
  long n = safefile_read(tempdir_orig_data(), text, sizeof text);
  out[0] = 0;
  if (n < 0 && errno == EFBIG) n = long(sizeof text);  // the first line is all it needs
  if (n > 0) export_first_line(text, size_t(n), out, size);
}

namespace {

void export_list_build(void*) {
  export_ui* s = &export_state();
  uintptr_t tracks[16];
  uintptr_t project = padroute_project();
  int ntracks = project ? padroute_drum_tracks(tracks) : 0;
  const export_list_calls calls{sequence_at, event_list};
  export_list_found f = export_list_walk(project, tracks, ntracks, &calls, s->list);
  int count = f.count, selected = f.selected;
  int next = 1 - project_shown_name.load(std::memory_order_relaxed);
  export_project_name(project_names[next], sizeof project_names[next]);
  project_shown_name.store(next, std::memory_order_release);
  bkn_log("export: %d sequence(s) with events of %d slots, current %p at row %d (idx %d)\n", count, f.slots,
          reinterpret_cast<void*>(f.current), selected, f.current_index);
  s->entries = count;
  s->selected = selected;
  s->start = 1;
  s->end = count ? s->list[selected].bars : 1;
  s->loaded = 1;
  s->changes.fetch_add(1);
}

int update(int region, const uint32_t* pixels, int show) { return overlay_update(region, pixels, show); }
void title(const char* text) { a11y_screen(REGION_export_middle, text); }
void yield() {
  if (savefolder_xp_yield) savefolder_xp_yield();
}
int sd_folder_exists() {
  const char* sd = fpick_sd();
  return sd[0] && fpick_exists(sd);
}
void folder_log(const char* folder) { bkn_log("export: folder %s\n", folder); }
const char* project() { return project_names[project_shown_name.load(std::memory_order_acquire)]; }
void band(const uint32_t* buffer, int y, int h, const uint32_t* pixels) {
  a11y_band(buffer, kExportBufWidth, kExportBufHeight, 0, y, kExportBufWidth, h, pixels);
}

void* export_thread(void*) {
  static export_cycle_state c;
  static const export_cycle_env env{project_shown, [] { return export_cover_code(question(), other_screen(),
                                                                                 note_repeat(), context_knob_fx_active()); },
                                    update, title, yield, sd_folder_exists, export_chain_timers, folder_log,
                                    project, band};
  usleep(kCycleUs);
  while (teardown_enter()) {
    export_cycle(&export_state(), &c, &env, time(nullptr));
    teardown_leave();
    usleep(kCycleUs);
  }
  return nullptr;
}

}  // namespace

void export_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  dispatch_join(cc_row::export_cc, [](const cc_event& e) { return export_cc(e.k, e.v); });
  dispatch_join(rest_row::export_note, [](const note_event& e) { return export_note(e.n, e.v, shift_held()); });
  render_report = stock_has(SYM_stock_render_report) ? stock_wrap(base, SYM_stock_render_report, export_done_hook, "export_done")
                                                     : nullptr;
  if (!render_report) {
    bkn_log("export: done wrap failed -- Export off\n");
    return;
  }
  post_fn = reinterpret_cast<stock_post_fn>(core_stock_cells()->post_to_ui);
  notechoke_up().dispatch_filter.fill(export_dispatch_filter);  // drops nothing until a stem render
  stock_bind(sequence_at, base, SYM_stock_sequence_at);
  stock_bind(event_list, base, SYM_stock_event_list);
  if (!sequence_at || !event_list) bkn_log("export: no sequence list in this build -- the Export screen lists none\n");
  bool filtered = notechoke_dispatch_wrapped();
  if (!filtered) bkn_log("export: dispatch wrap failed -- mute automation plays in stems\n");
  export_chain_init(base, post_fn, render_report, filtered);
  static export_env env;
  env.project_shown = project_shown;
  env.question = question;
  env.other_screen = other_screen;
  env.note_repeat = note_repeat;
  env.knob_fx = context_knob_fx_active;
  env.folder_exists = folder_exists;
  env.post_list_build = [] { ui_post(post_fn, export_list_build); };
  env.post_name_step = export_name_step_post;
  env.takeover_mode = context_param_takeover;
  env.installed = 1;
  export_use_env(&env);
  overlay_set_painter(REGION_export_b3, export_b3_paint);
  overlay_set_live(REGION_export_b3, export_screen_live);
  for (int r : {int(REGION_export_top), int(REGION_export_middle), int(REGION_export_bottom)}) overlay_set_live(r, export_bands_live);
  for (int r : {int(REGION_export_top), int(REGION_export_middle), int(REGION_export_bottom), int(REGION_export_b3)}) overlay_set_wait(r);
  overlay_set_show_wait(REGION_export_b3);
  if (thread_start_detached(export_thread, nullptr, kThreadStack) != 0) bkn_log("export: no screen thread\n");
  bkn_log("export: init\n");
}
