// To Seq: looper takes into sequences. Not built yet.
#pragma once
#include "core/common.h"

int tseq_silent(uintptr_t program, int pad) BKN_LATER;  // 1 while To Seq silences the pad
// 1 while a recording or a To Seq take is in progress.
int tseq_busy() BKN_LATER;
