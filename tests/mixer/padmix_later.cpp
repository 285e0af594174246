/*
 * Replaces the mixer view, meter, compressor, selection and spectrum calls with fakes that share
 * one static struct. Drawing and tick calls append a short text to its log while recording is on,
 * and queries answer from its fields, so a test sets the fields first and compares the log
 * afterwards.
 */
#include "tests/mixer/padmix_later.h"

#include <cstdio>

#include "mixer/colorcomp.h"
#include "mixer/mixmeter.h"
#include "mixer/mixview.h"
#include "mixer/mselmix.h"
#include "sample/eq.h"

padmix_later_fakes& later() {
  static padmix_later_fakes f;
  return f;
}

namespace {
void note(const std::string& call) {
  if (later().record) later().calls += (later().calls.empty() ? "" : ", ") + call;
}
}  // namespace

void mixview_frame(int view, int cover, const char* b1, int shift, int force, bool* shown) {
  char text[64];
  snprintf(text, sizeof text, "frame %d %d %s %d %d", view, cover, b1, shift, force);
  note(text);
  for (int i = 0; i < 3; i++) shown[i] = true;
}
void mixview_hide() { note("hide"); }
void mixmeter_tick(int view) { note("meter " + std::to_string(view)); }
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
// A white item counts here too: with white 2 and has 4, items 1 and 2 both answer 1, mselmix_white
// accepts item 1 alone, and the mask is 6.
int mselmix_has(int, int item) {
  return item >= 0 && item < 32 && (((later().has | later().white) >> item) & 1);
}
void mselmix_mask(int, uint64_t* mask) { mask[0] = later().white | later().has, mask[1] = 0; }
