// The output tap before MAIN VOLUME: a wrap on the stock gain stage.
#include "audio/tuner/tuner_tap.h"
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/patch.h"

void tuner_master_init(uintptr_t base) {
  if (tuner_gain_entry()) return;
  tuner_gain_fn* entry = stock_wrap(base, SYM_stock_gain_stage, tuner_gain_wrap, "tuner_gain");
  tuner_gain_entry_set(entry);
  bkn_log("tuner: output tap %s\n", entry ? "before MAIN VOLUME (gain stage wrap)" : "on the I2S writei (after MAIN VOLUME)");
}
