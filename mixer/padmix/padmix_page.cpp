// What the effect page decides apart from the stock: which parameters its knobs take, how a
// value text is shown, and where an encoder step or its retry lands.
#include "mixer/padmix/padmix_page.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/utf8.h"
#include "mixer/fxmap.h"

namespace {

constexpr int kParamBound = 128;       // parameters the page looks at without a row
constexpr float kEncoderUnit = 127.0f;  // one encoder detent on a continuous parameter
constexpr int kVintMixKnob = 1, kVintMixParam = 1;

float clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

}  // namespace

int padmix_knobs_of(const fx_row_info* row, int count, void (*name_of)(void*, int, char*, size_t), void* ctx,
                    padmix_knobset* out) {
  memset(out, 0, sizeof *out);
  for (int& p : out->params) p = -1;
  if (row) {
    for (int k = 0; k < kPageKnobs; k++) {
      int p = row->params[k];
      out->params[k] = p;
      out->steps[k] = row->steps[k];
      utf8_copy(out->names[k], sizeof out->names[k], row->labels[k]);
      bool unnamed = !out->names[k][0] || !strcmp(out->names[k], "?");
      if (p >= 0 && p < count && unnamed && name_of) name_of(ctx, p, out->names[k], sizeof out->names[k]);
    }
    return 1;
  }
  int k = 0;
  for (int p = 0; p < count && p < kParamBound && k < kPageKnobs; p++) {
    char name[16] = "";
    if (name_of) name_of(ctx, p, name, sizeof name);
    if (!name[0]) continue;
    out->params[k] = p;
    memcpy(out->names[k], name, sizeof name);
    k++;
  }
  return 0;
}

void padmix_vint_knob(padmix_knobset* k, int ring) {
  if (ring) {
    k->params[kVintMixKnob] = kVintMixParam;
    k->steps[kVintMixKnob] = 0;  // the effect's own steps, not the replaced knob's
    snprintf(k->names[kVintMixKnob], sizeof k->names[kVintMixKnob], "Mix");
  } else if (k->params[kVintMixKnob] == kVintMixParam) {
    k->params[kVintMixKnob] = -1;
  }
}

void padmix_page_text(const char* in, char* out, size_t n) {
  if (!n) return;
  size_t i = 0;
  for (; in && in[i] && i + 1 < n; i++) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    out[i] = c >= 0x20 && c <= 0x7e ? char(c) : '.';
  }
  out[i] = 0;
}

float padmix_page_stepped(float value, int steps, int detents) {
  float span = float(steps - 1);
  return clamp01(std::round(value * span + float(detents)) / span);
}

float padmix_retry_value(float before, int dir, int step, int tries) {
  return clamp01(before + float(dir) * float(step) * std::ldexp(1.0f, tries) / kEncoderUnit);
}
