// Sequence pads in the stock SEQ pad mode. Not built yet.
#pragma once
#include "core/common.h"

int seqpads_open() BKN_LATER;
uint32_t seqpads_cur_rgb() BKN_LATER;
uint32_t seqpads_used_rgb() BKN_LATER;
int seqpads_poll() BKN_LATER;
