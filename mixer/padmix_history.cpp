// Placeholder until the history lands: nothing is pending.
#include "mixer/padmix_turns.h"

void padmix_mutegrp_commit() {}
void padmix_outgrp_commit() {}
