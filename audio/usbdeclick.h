// Click repair on the USB capture: single-frame spikes that recur at one place of a 441-frame
// cycle are replaced by the mean of their neighbours. The output runs one frame late.
#pragma once
#include "audio/alsa.h"

// After every capture read (the snd_pcm_readi interposer), with the read's result.
void usbdeclick_read(snd_pcm_t* pcm, void* buffer, snd_pcm_sframes_t frames);
// Before a stream closes: the stream starts afresh if it is read again.
void usbdeclick_close(snd_pcm_t* pcm);
// Logs the repaired frames when their count changed; once a second from the monitor thread.
BKN_EXPORT void usbdeclick_log();
// Tests: forget the tracked stream and the totals.
void usbdeclick_reset_for_tests();
