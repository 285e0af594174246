// The USB gadget at 48 kHz: when the stock application opens "hw:UAC2Gadget" and the gadget
// offers 48 kHz S32_LE but not 44.1 kHz, the stock gets an ALSA I/O plug-in PCM at 44.1 kHz
// over the real gadget, converting each way through a u48 converter.
#pragma once
#include "audio/alsa.h"

// The body of the exported snd_pcm_open (ALSA's signature; stream and mode as ALSA's ints).
int usb48k_open(snd_pcm_t** out, const char* name, int stream, int mode);
// 1 while the last open of the gadget's capture produced a wrapper.
BKN_EXPORT int usb48k_capture_wrapped();
// Logs each direction's statistics that changed since the last log.
BKN_EXPORT void usb48k_stats_log();

// Tests: forget the resolved functions and the statistics.
void usb48k_reset_for_tests();
