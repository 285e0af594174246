// Placeholder until the DSP readers land: no effect shows a DSP.
#include "mixer/padmix_dsp.h"

uintptr_t padmix_ducker_dsp(uintptr_t) { return 0; }
uintptr_t padmix_comp_detector(uintptr_t) { return 0; }
uintptr_t padmix_dyn_meter(uintptr_t) { return 0; }
padmix_meter_read padmix_meters_of(uintptr_t) { return {}; }
int padmix_ducker_text(uintptr_t, uint32_t, char* out, size_t n) {
  if (n) out[0] = 0;
  return 0;
}
