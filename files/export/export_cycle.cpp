/*
 * Runs the timers hook first, then settles whether the screen is open, and after that either
 * withdraws the bands or repaints one pixel buffer and passes three slices of it to the update
 * hook. The state struct remembers the change counter, cover code and page last drawn, so a turn
 * where they all match and the bands are up ends before any painting. Other code asks for a redraw
 * by raising the change counter.
 */
#include "files/export/export_cycle.h"

#include "core/regions.h"
#include "files/export/export_names.h"

namespace {

constexpr int kTopRows = 31, kMiddleRows = 160;
constexpr int kSdCheckTurns = 16;

void label(export_cycle_state* c, const export_cycle_env* env, int show) {
  if (c->label == show) return;
  c->label = show;
  env->update(REGION_export_b3, nullptr, show);
}

void hide_bands(export_cycle_state* c, const export_cycle_env* env) {
  if (!c->bands) return;
  env->update(REGION_export_top, nullptr, 0);
  env->update(REGION_export_middle, nullptr, 0);
  env->update(REGION_export_bottom, nullptr, 0);
  c->bands = 0;
}

}  // namespace

void export_cycle(export_ui* s, export_cycle_state* c, const export_cycle_env* env, time_t now) {
  if (env->timers) env->timers();
  int shown = env->project_shown();
  int code = kCoverNone;
  if (!shown) {
    // The exchange clears the flag and tells whether it was set, so a hidden project raises the
    // counter once and not on every turn.
    if (s->open.exchange(0)) s->changes.fetch_add(1);
  } else {
    code = env->cover();
  }
  bool open = s->open.load();
  label(c, env, shown && (code == kCoverNone || code == kCoverKnobFx) && !open && !s->running.load());
  if (!open) {
    hide_bands(c, env);
    c->drawn_code = -1;
    return;
  }
  if (code == kCoverOther) {
    hide_bands(c, env);
    c->drawn_code = -1;  // drawn again once uncovered
    return;
  }
  int page = s->page.load();
  if (page == kPageFolder || s->folder_request.load()) export_folder_cycle(s, env->folder_log);
  // Read again after the folder turn, so the checks and the drawing below go by the page as it
  // stands now.
  page = s->page.load();
  if (page == kPageMain && ++c->turns % kSdCheckTurns == 0 && env->sd_folder_exists) {
    int sd = env->sd_folder_exists();
    if (sd != c->sd) {
      c->sd = sd;
      s->changes.fetch_add(1);
    }
  }
  // Taken before painting: a change that arrives during the drawing leaves a higher count and is
  // picked up next turn.
  uint32_t changes = s->changes.load();
  if (changes == c->drawn && code == c->drawn_code && page == c->drawn_page && c->bands) return;
  c->drawn = changes, c->drawn_code = code, c->drawn_page = page;
  if (page == kPageFolder) {
    for (auto& p : c->pixels) p = 0;
    fpick_draw(&s->picker, c->pixels, kExportBufHeight, kExportBufTop, "Use Folder");
  } else {
    char folder[kExportPathSize], text[kExportPathSize];
    int exists = export_folder_get(folder);
    export_folder_text(text, sizeof text, folder, exists);
    export_draw_in in{text, env->project ? env->project() : "", now};
    export_draw_page(c->pixels, s, &in);
  }
  if (env->yield) env->yield();
  if (env->title) env->title("Export");
  // Middle and bottom point into the same buffer, which splits into 31, 160 and 231 - 191 = 40
  // rows.
  const uint32_t* middle = c->pixels + kTopRows * kExportBufWidth;
  const uint32_t* bottom = c->pixels + (kTopRows + kMiddleRows) * kExportBufWidth;
  if (env->band) {
    env->band(c->pixels, kTopRows, kMiddleRows, middle);
    env->band(c->pixels, kTopRows + kMiddleRows, kExportBufHeight - kTopRows - kMiddleRows, bottom);
  }
  env->update(REGION_export_top, c->pixels, code != kCoverNoteRepeat);
  env->update(REGION_export_middle, middle, 1);
  env->update(REGION_export_bottom, bottom, code != kCoverKnobFx);
  c->bands = 1;
}
