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
int colorcomp_gate() { return later().gate; }
void colorcomp_tick() { note("cc tick"); }
int colorcomp_label(char* buffer, size_t size) {
  snprintf(buffer, size, "%s", later().label);
  return 1;
}
void mselmix_tick() { note("msel tick"); }
int mselmix_bar(int) { return later().bar; }
const char* mselmix_noun(int) { return "PADS"; }
int mselmix_version() { return later().version; }
int mselmix_white(int, int item) { return item >= 0 && item < 32 && ((later().white >> item) & 1); }
int mselmix_has(int, int item) {
  return item >= 0 && item < 32 && (((later().has | later().white) >> item) & 1);
}
void mselmix_mask(int, uint64_t* mask) { mask[0] = later().white | later().has, mask[1] = 0; }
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
  for (int i = 0, n = killeq_defaults(ids, values); i < n; i++) p[size_t(ids[i])] = values[i];
  keq_params[fx] = p;
  killeq_use(&stock);
}

void later_killeq_clear() {
  killeq_use(nullptr);
  keq_params.clear();
}

int later_strip_of(uintptr_t, int pad, mixer_strip* out) {
  *out = mixer_strip{};
  out->number = pad;
  return later().strip_known;
}
int later_erase_window(const mixer_strip* strip, int param, const char* label) {
  note("erase " + std::to_string(strip->number) + " " + std::to_string(param) + " " + label);
  return 0;
}
