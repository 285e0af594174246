#include "audio/alsa.h"

#include <dlfcn.h>

using lookup_fn = void* (*)(const char*);
static constinit lookup_fn fake = nullptr;

void alsa_fake_lookup(void* (*lookup)(const char* name)) { fake = lookup; }

// dlsym(RTLD_NEXT) searches after the object that calls it: this file is linked into the
// library, so the search starts past the library, at ALSA.
void* alsa_next(const char* name) { return fake ? fake(name) : dlsym(RTLD_NEXT, name); }

void* alsa_any(const char* name) { return fake ? fake(name) : dlsym(RTLD_DEFAULT, name); }
