/*
 * Maps SHIFT + K1 and K2 onto two stored settings, writing just on a change, and separately paints
 * the panel from the values it is given.
 */
#include "sample/sspads.h"

#include "core/bklog.h"
#include "core/settings.h"
#include "files/loadguard.h"
#include "ui/text.h"

namespace {
constexpr int kK1 = 16, kK2 = 17;
}  // namespace

int sspads_cc(int controller, int value, int shift, int shown, int dialog_open) {
  if (!shift || !shown) return 0;
  if (controller == kK2) {
    int own = value > 63;
    if (own != settings_ss_own()) {
      settings_set_ss_own(own);
      bkn_log("sspads: %s\n", own ? "Own Sample" : "Preview");
    }
    return 1;
  }
  // With a dialog open K1 is passed on unconsumed, while K2 above still works.
  if (controller != kK1 || dialog_open) return 0;
  // Thirds of the knob's travel: 42 gives 126 / 128 = 0, 43 gives 1 and 86 gives 2.
  int filter = sspads_filter_of(value);
  if (filter != settings_ss_filter()) {
    settings_set_ss_filter(filter);
    if (loadguard_ss_filter_post) loadguard_ss_filter_post();
  }
  return 1;
}

namespace {
void bar(uint32_t* px, int w, int x, uint32_t colour) {
  // Pixels past the row's end are dropped, or they would land on the next row.
  for (int y = 28; y < 31; y++)
    for (int i = 0; i < 20 && x + i < w; i++) px[y * w + x + i] = colour;
}
}  // namespace

void sspads_draw(uint32_t* px, int w, int filter, int own) {
  static const char* const kFilters[] = {"All", "Audio", "Kits"};
  for (int i = 0; i < w * kSspadsH; i++) px[i] = kSspadsBack;
  text_draw(px, w, kSspadsH, 9, 21, kFilters[filter >= 0 && filter < 3 ? filter : 0], kSspadsOn, 704);
  for (int i = 0; i < 3; i++) bar(px, w, 9 + 26 * i, i == filter ? kSspadsOn : kSspadsOff);
  text_draw(px, w, kSspadsH, 117, 21, own ? "Own Sample" : "Preview", kSspadsOn, 704);
  bar(px, w, 117, own ? kSspadsOff : kSspadsOn);
  bar(px, w, 117 + 26, own ? kSspadsOn : kSspadsOff);
}
