// Test helper: the step screen over a fake stock and screen. Closures posted to the stock UI
// thread wait in a list until the test runs them; the clock moves only when the test moves it.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "core/regions.h"
#include "core/settings.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/stepscr/stepscr_state.h"
#include "sequencer/stepscr/stepscr_stock.h"
#include "tests/core/log_capture.h"
#include "tests/fake_object.h"

struct step_fake {
  // the stock UI queue
  std::vector<ui_closure> posted;
  // the screen the locator reports
  uintptr_t step_screen = 0x5000;
  int step_active = 0;
  uintptr_t over = 0, over_vt = 0;  // a recorded screen shown over Step Edit
  int knob_fx = 0, note_repeat = 0, question = 0, save_hooked = 1;
  int64_t playhead = -1;
  int running = 0;
  int64_t now_us = 1'000'000'000;
  // what the thread did to the screen and the lights
  std::vector<std::string> updates;  // "grid show", "grid hide", "b2 show" ...
  int rects = 0, hold_flips = -1, line_moves = 0, btnled = -1, pv_pad = -2;
  std::string label;  // region 24's text
  int line_answer = 1;
  // the model the thread copies
  step_snapshot model{};
  std::vector<int> promoted;  // pages asked of the follow copy
};
inline step_fake* fake_now;

inline void run_posted() {
  while (!fake_now->posted.empty()) {
    ui_closure c = fake_now->posted.front();
    fake_now->posted.erase(fake_now->posted.begin());
    c.invoker(c.captured);
  }
}

inline const stepscr_env& fake_env() {
  static stepscr_env e = [] {
    stepscr_env v{};
    v.now_us = [] { return fake_now->now_us; };
    v.step_edit_screen = [] { return fake_now->step_screen; };
    v.step_edit_active = [] { return fake_now->step_active; };
    v.visible_screen = [](uintptr_t) { return fake_now->over; };
    v.visible_screen_vt = [](uintptr_t) { return fake_now->over_vt; };
    v.knob_fx_active = [] { return fake_now->knob_fx; };
    v.note_repeat_active = [] { return fake_now->note_repeat; };
    v.question_active = [] { return fake_now->question; };
    v.playhead = [](int* running) {
      *running = fake_now->running;
      return fake_now->playhead;
    };
    v.save_hooked = [] { return fake_now->save_hooked; };
    v.exempt_vt[0] = 0x700;  // Sample Select, say
    v.overlay_update = [](int id, const uint32_t* pixels, int show) {
      const char* name = id == REGION_stepscr_grid ? "grid" : id == REGION_stepscr_b2 ? "b2" : "other";
      fake_now->updates.push_back(std::string(name) + (show ? pixels ? " show" : " on" : " hide"));
      return 0;
    };
    v.overlay_update_rect = [](int, const uint32_t*, int, int, int, int) { return ++fake_now->rects, 0; };
    v.hold_flips = [](int ms) { return fake_now->hold_flips = ms, 0; };
    v.step_line = [] { return ++fake_now->line_moves, fake_now->line_answer; };
    v.text_draw = [](uint32_t*, int, int, int x, int, const char* text, uint32_t, int) {
      fake_now->label = text;
      return x + 6 * int(strlen(text));
    };
    v.text_width = [](const char* text, int) { return 6 * int(strlen(text)); };
    v.btnled_override = [](int on) { fake_now->btnled = on; };
    v.pv_pad = [](int pad) { fake_now->pv_pad = pad; };
    v.model_copy = [](step_snapshot* out) { memcpy(out, &fake_now->model, sizeof *out); };
    v.model_promote = [](step_snapshot*, int page, int) { return fake_now->promoted.push_back(page), 0; };
    return v;
  }();
  return e;
}

inline const stepscr_fns& fake_fns() {
  static stepscr_fns f = [] {
    stepscr_fns v{};
    v.post_to_ui = [](ui_closure* c) { fake_now->posted.push_back(*c); };
    return v;
  }();
  return f;
}

// Installs the fakes for one test.
inline void use_fakes(step_fake* f) {
  fake_now = f;
  stepscr_use_env(&fake_env());
  stepscr_use_fns(&fake_fns());
}
