// Placeholder until the group writes land: no Multi Select set applies and nothing is staged.
#include "mixer/padmix_turns.h"

int padmix_msel_active(int, uintptr_t) { return 0; }
int padmix_batch_stage(int, int, const uint64_t*, int, const void*) { return 0; }
int padmix_mutegrp_pending(uintptr_t, int) { return -1; }
