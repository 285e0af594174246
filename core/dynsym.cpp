#include "core/dynsym.h"

// dlsym(RTLD_NEXT) searches after the object that calls it: this file is linked into the
// library, so the search starts past the library (at ALSA, libdrm ...).
void* dynsym(void* scope, const char* name) { return dlsym(scope, name); }
