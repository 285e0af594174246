/*
 * Looks up ALSA functions by name through the dynamic linker, or through a substitute function
 * while one is set.
 */
#include "audio/alsa.h"

#include "core/dynsym.h"

using lookup_fn = void* (*)(const char*);
static constinit lookup_fn fake = nullptr;

void alsa_fake_lookup(void* (*lookup)(const char* name)) { fake = lookup; }

void* alsa_next(const char* name) { return fake ? fake(name) : dynsym(RTLD_NEXT, name); }

void* alsa_any(const char* name) { return fake ? fake(name) : dynsym(RTLD_DEFAULT, name); }
