// The stock USB gadget's buffer sizing and its counters: a 512-frame playback buffer where the
// stock asks 384, fill targets raised after the gadget opens, and the gadget's stops, gaps and
// pauses for the log. The gadget object is read and written through the stock layout.
#pragma once
#include "audio/alsa.h"

// The body of the exported snd_pcm_hw_params_set_buffer_size_near.
int usbfill_buffer_size_near(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, snd_pcm_uframes_t* size);
// Around the stock gadget open: before (the in-open flag set) and after it ran.
void usbfill_open_begin();
void usbfill_open_end(void* gadget);
// After each stock gadget read (capture 1) or write (capture 0).
void usbfill_count(const void* gadget, int capture);
BKN_EXPORT void usbfill_stats_log();
void usbfill_set_debug(int on);  // with BRAKMOD_DEBUG: the lowest capture level each second
// Installs the wraps on the stock gadget open, read and write (the device only).
void usbfill_init(uintptr_t base);

// Tests: fresh counters, flags and latch.
void usbfill_reset_for_tests();
