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
