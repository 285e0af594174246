// The file screens' start drive and home folder.
#pragma once
#include "core/common.h"

BKN_EXPORT void storage_init(uintptr_t base) BKN_WEAK;
// The stock shows (on) or hides a file browser screen.
int storage_fsel_enable(uintptr_t screen, int on);
