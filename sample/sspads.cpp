#include "sample/sspads.h"

#include "core/bklog.h"
#include "core/settings.h"
#include "files/loadguard.h"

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
  if (controller != kK1 || dialog_open) return 0;
  int filter = sspads_filter_of(value);
  if (filter != settings_ss_filter()) {
    settings_set_ss_filter(filter);
    if (loadguard_ss_filter_post) loadguard_ss_filter_post();
  }
  return 1;
}
