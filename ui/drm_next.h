// The real libdrm behind a build's interposers (ui/drm.cpp, variants/drm_legacy.cpp): the next
// definitions of the names that build exports, found once and handed to the overlay.
#pragma once
#include <dlfcn.h>

#include "core/dynsym.h"
#include "ui/overlay.h"

// One next definition, by name, into its slot.
template <typename F>
void drm_next_find(F& slot, const char* name) {
  slot = dynsym_fn<F>(RTLD_NEXT, name);
}

// The next definitions: `find` fills them on the first call (a library passes the same one on
// every call), and the overlay is given them before any caller sees them.
const overlay_drm& drm_next(void (*find)(overlay_drm& next));
