// Placeholder until the knob writes land: no volume gesture is pending.
#include "mixer/padmix_turns.h"

void padmix_msel_volume_commit() {}
int64_t padmix_msel_volume_changed_ms() { return 0; }
