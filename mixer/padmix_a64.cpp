// Pad Mix's stock functions.
#include "mixer/padmix.h"

void padmix_init(uintptr_t base) { padmix_model_init(base); }
