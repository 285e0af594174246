#include "tests/mixer/padmix/padmix_later.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <map>

#include "core/uithread.h"
#include "mixer/colorcomp.h"
#include "mixer/killeq.h"
#include "mixer/mixmeter/mixmeter.h"
#include "mixer/mselmix.h"
#include "sample/eq/eq.h"
#include "tests/mixer/padmix/padmix_world.h"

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
// The first entry counts a tick each time the clock is read, so later_msel_ticks() reports clock
// reads. The entries are positional and must keep the order of mselmix_env's fields.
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

// Holds the lowest item for 1000 on the fake clock, then taps the others while the mode is on.
// Items 0b1010 hold item 1 and tap item 3.
void later_msel(int level, unsigned items) {
  if (!items) return mselmix_use(nullptr);
  msel_level = level;
  mselmix_use(&kMselEnv);
  // __builtin_ctz is undefined for 0, which the early return above keeps out.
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
  // Static, so the pointer given to colorcomp_use stays valid after this returns.
  static colorcomp_stock s;
  if (mode < 0) return colorcomp_use(nullptr);
  s = cc_stock();
  cc_screen[0] = s.cscreen_class;
  cc_hidden = mode > 0;
  colorcomp_use(&s);
  colorcomp_on_show(uintptr_t(cc_screen), 1);
}
int later_cc_posts() { return cc_posts; }
namespace {
struct keq_fake {
  uintptr_t klass;
  uint32_t identity;
};
const uintptr_t kPeqClass = 0x5045510;
keq_fake keq_proc{kPeqClass, 0x4b455131u};
std::map<uintptr_t, std::array<float, 16>> keq_params;
float keq_get(uintptr_t fx, int i) {
  auto it = keq_params.find(fx);
  return it != keq_params.end() && i >= 0 && i < 16 ? it->second[size_t(i)] : 0.0f;
}
// Only writes that land are recorded: an unmarked effect or an index outside 0..15 leaves
// killeq_direct untouched.
void keq_set(uintptr_t fx, int i, float v) {
  auto it = keq_params.find(fx);
  if (it == keq_params.end() || i < 0 || i >= 16) return;
  it->second[size_t(i)] = v;
  later().killeq_direct.push_back({i, v});
}
killeq_stock keq_stock() {
  killeq_stock s{};
  s.get = keq_get;
  s.set = keq_set;
  s.peq_class = kPeqClass;
  s.peq_identity = keq_proc.identity;
  s.fx_proc = offsetof(padmix_world::fake_fx, proc);
  s.proc_identity = offsetof(keq_fake, identity);
  return s;
}
}  // namespace

void later_killeq_mark(uintptr_t fx, bool on) {
  static const killeq_stock stock = keq_stock();
  auto* f = reinterpret_cast<padmix_world::fake_fx*>(fx);
  f->proc = on ? uintptr_t(&keq_proc) : 0;
  if (!on) {
    keq_params.erase(fx);
    return;
  }
  std::array<float, 16> p{};
  int ids[9];
  float values[9];
  // Parameters that killeq_defaults does not list stay at 0.
  for (int i = 0, n = killeq_defaults(ids, values); i < n; i++) p[size_t(ids[i])] = values[i];
  keq_params[fx] = p;
  killeq_use(&stock);
}

// Detaches Kill EQ before its parameters go; the marked effects keep their proc pointer.
void later_killeq_clear() {
  killeq_use(nullptr);
  keq_params.clear();
}
// The strip is filled in even when the answer is "not known".
int later_strip_of(uintptr_t, int pad, mixer_strip* out) {
  *out = mixer_strip{};
  out->number = pad;
  return later().strip_known;
}
int later_erase_window(const mixer_strip* strip, int param, const char* label) {
  note("erase " + std::to_string(strip->number) + " " + std::to_string(param) + " " + label);
  return 0;
}
