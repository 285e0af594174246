#include "tests/mixer/padmix/padmix_later.h"

#include <cstdio>

#include "core/uithread.h"
#include "mixer/colorcomp.h"
#include "mixer/killeq.h"
#include "mixer/mixmeter/mixmeter.h"
#include "mixer/mselmix.h"
#include "sample/eq/eq.h"

// The tests' thread stands for the stock UI thread, where Pad Mix's refresh runs.
const int ui_thread_claimed = (ui_thread_claim(), 0);

padmix_later_fakes& later() {
  static padmix_later_fakes f;
  return f;
}

namespace {
void note(const std::string& call) {
  if (later().record) later().calls += (later().calls.empty() ? "" : ", ") + call;
}
}  // namespace

void later_view_frame(int view, int cover, const char* b1, int shift, int force, bool* shown) {
  char text[64];
  snprintf(text, sizeof text, "frame %d %d %s %d %d", view, cover, b1, shift, force);
  note(text);
  for (int i = 0; i < 3; i++) shown[i] = true;
}
void later_view_hide() { note("hide"); }
void later_meter_tick(int view) { note("meter " + std::to_string(view)); }
void eq_vis_target(uintptr_t object) { note("spectrum " + std::to_string(object)); }

namespace {
int msel_level, msel_ticks;
int64_t msel_clock;
const mselmix_env kMselEnv = {
    [] { return msel_ticks++, msel_clock; },
    [] { return 1; },
    [] { return msel_level; },
    [](int) { return -1; },
    [](int, int* count) { return *count = 128, uintptr_t(1); },
    nullptr,
    [] { return 1; },
    nullptr,
    [](void (*fn)()) { fn(); },
};

int cc_posts, cc_hidden;
uintptr_t cc_screen[16];
colorcomp_stock cc_stock() {
  colorcomp_stock s{};
  s.show = [](uintptr_t, uint64_t) {};
  s.set_effect = [](uintptr_t, uintptr_t) {};
  s.to_program = [](uintptr_t, uintptr_t) {};
  s.post = [](void (*fn)()) { cc_posts++, fn(); };
  s.cscreen = [] { return uintptr_t(cc_screen); };
  s.master = [] { return uintptr_t(1); };
  s.hidden_row = [] { return cc_hidden ? 2 : 0; };
  s.cscreen_class = 0xc0c0;
  s.screen_view = 8, s.screen_meter = 32;
  return s;
}
}  // namespace

void later_msel(int level, unsigned items) {
  if (!items) return mselmix_use(nullptr);
  msel_level = level;
  mselmix_use(&kMselEnv);
  int first = __builtin_ctz(items);
  mselmix_press(level, first, 0);
  msel_clock += 1000;
  mselmix_tick();
  mselmix_release(0);
  for (int i = first + 1; i < 32; i++)
    if ((items >> i) & 1) {
      mselmix_press(level, i, 1);
      mselmix_release(1);
    }
}
int later_msel_ticks() { return msel_ticks; }

void later_colorcomp(int mode) {
  static colorcomp_stock s;
  if (mode < 0) return colorcomp_use(nullptr);
  s = cc_stock();
  cc_screen[0] = s.cscreen_class;
  cc_hidden = mode > 0;
  colorcomp_use(&s);
  colorcomp_on_show(uintptr_t(cc_screen), 1);
}
int later_cc_posts() { return cc_posts; }
int killeq_is(uintptr_t fx) { return later().killeq || later().killeq_marked.count(fx) ? 1 : 0; }
float killeq_knob(uintptr_t fx, int knob) { return later().killeq_marked.count(fx) ? float(knob + 1) / 10 : 0.0f; }
int killeq_params(uintptr_t, int knob, int* indexes, float* values, float value) {
  if (later().killeq_two_pairs) {
    indexes[0] = 10 + knob, values[0] = value;
    indexes[1] = 20 + knob, values[1] = 1 - value;
    return 2;
  }
  if (later().killeq_param < 0) return 0;
  indexes[0] = later().killeq_param + knob, values[0] = value;
  return 1;
}
void killeq_write(uintptr_t, int knob, float value) { later().killeq_direct.push_back({knob, value}); }
int later_strip_of(uintptr_t, int pad, mixer_strip* out) {
  *out = mixer_strip{};
  out->number = pad;
  return later().strip_known;
}
int later_erase_window(const mixer_strip* strip, int param, const char* label) {
  note("erase " + std::to_string(strip->number) + " " + std::to_string(param) + " " + label);
  return 0;
}
