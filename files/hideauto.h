// Entries the browsers hide: a drive's autorun folder and the sample folders of kits.
#pragma once
#include "core/common.h"

// /media/<drive>/autorun, "autorun" in any case and a drive name of at least one character.
int hideauto_is_autorun(const char* path);
// A last path component ending in "_[ProgramData]" (any case) with at least one character before.
int hideauto_is_kit_folder(const char* path);

BKN_EXPORT void hideauto_init(uintptr_t base) BKN_WEAK;
