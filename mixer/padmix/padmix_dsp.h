// What Pad Mix's effect page reads from an insert effect's stock DSP object, through safe reads
// only: the Mother Ducker's level, a compressor's detector, a dynamics meter block, and the text
// naming the Mother Ducker's partner.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/common.h"

// The stock's identities of the DSP kinds, per build: the class entries of the ducker, the
// compressor and the dynamics meter, and the detector's class. Filled by padmix_dsp_init, faked
// by the host tests; 0 where a build has none.
struct padmix_dsp_ids {
  uintptr_t ducker_process, comp_process, comp_detector_class, dynmeter_method;
};
BKN_EXPORT void padmix_dsp_use(const padmix_dsp_ids* ids);
void padmix_dsp_init(uintptr_t base);  // padmix_dsp_a64.cpp

BKN_EXPORT uintptr_t padmix_ducker_dsp(uintptr_t fx);     // the Mother Ducker DSP, else 0
BKN_EXPORT uintptr_t padmix_comp_detector(uintptr_t fx);  // the compressor's detector, else 0
BKN_EXPORT uintptr_t padmix_dyn_meter(uintptr_t fx);      // the dynamics meter block, else 0

// The ducker's and the compressor's gr is in dB, 0 or below. The meter block's values are its
// own, as the panel converts them: levels v for (v - 1) x 100 dB, gr for gr x -100 dB of reduction.
struct padmix_meter_read {
  float levels[2];
  float gr;
};
// The page meters of the effect: the first of the ducker DSP, the compressor detector and the
// meter block that it has; all 0 without one.
BKN_EXPORT padmix_meter_read padmix_meters_of(uintptr_t fx);

// The Mother Ducker bus of an effect's parameter 0: 0..7.
BKN_EXPORT int padmix_ducker_bus(uintptr_t fx);
// One chain's partners (effects of the partner uid on the same bus) among its first four slots,
// the effect itself skipped: the count of enabled ones; *bypassed is set when one is bypassed.
BKN_EXPORT int padmix_ducker_scan(uintptr_t chain, uintptr_t self, uint32_t partner, int bus, int* bypassed);
// The Mother Ducker partner text of an 'ACvT' or 'ACVT' effect (at most n - 1 characters); 1
// when an enabled partner was found.
BKN_EXPORT int padmix_ducker_text(uintptr_t fx, uint32_t uid, char* out, size_t n);
