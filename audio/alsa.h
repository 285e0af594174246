// The ALSA types the audio modules pass around, declared here (ALSA's own names and ABI) so
// the portable code builds without ALSA's headers, and the lookups of ALSA functions.
#pragma once
#include "core/common.h"

extern "C" {
typedef struct _snd_pcm snd_pcm_t;
typedef struct _snd_pcm_hw_params snd_pcm_hw_params_t;
typedef unsigned long snd_pcm_uframes_t;
typedef long snd_pcm_sframes_t;
}

// The next definition after the library: the real function behind one we interpose.
void* alsa_next(const char* name);
// Any definition: a function the library only calls.
void* alsa_any(const char* name);
// Tests: both lookups answer from this function instead (null restores dlsym).
void alsa_fake_lookup(void* (*lookup)(const char* name));
