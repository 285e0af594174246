// The stream registry (what each stock stream is), the loud and peak tests, and the tuner
// taps that copy one chosen source, mixed to mono, into the detector's ring.
#pragma once
#include <pthread.h>

#include <atomic>

#include "audio/alsa.h"

// pcm_flags: bits 0-7 ALSA sample format, 8-15 channels, and these.
constexpr uint32_t kPcmPlanar = 0x10000;
constexpr uint32_t kPcmMainRole = 0x20000;
constexpr uint32_t kPcmUsbRole = 0x40000;
constexpr uint32_t kPcmCapture = 0x80000;

// tuner_tap_id
enum { kTapOff = 0, kTapMainCapture = 1, kTapMainPlayback = 2, kTapUsbCapture = 3 };

void tuner_pcm_params(snd_pcm_t* pcm, snd_pcm_hw_params_t* params);
void tuner_pcm_close(snd_pcm_t* pcm);
BKN_EXPORT uint32_t tuner_pcm_info(snd_pcm_t* pcm);  // 0 for a stream not registered
const char* tuner_role_name(uint32_t flags);  // "main", "usb" or "none"
// buffer is the interleaved block, or the array of channel buffers when planar is 1.
int tuner_pcm_loud(snd_pcm_t* pcm, int planar, const void* buffer, long frames);
int64_t tuner_pcm_peak(snd_pcm_t* pcm, int planar, const void* buffer, long frames);  // x 1e6, -1 unmeasurable
// direction 1: a playback write, 0: a capture read
void tuner_tap_interleaved(snd_pcm_t* pcm, int direction, const void* buffer, long frames);
void tuner_tap_planar(snd_pcm_t* pcm, int direction, void* const* buffers, long frames);
BKN_EXPORT void tuner_tap_set(int tap) BKN_WEAK;
BKN_EXPORT uint32_t tuner_main_playback_buffer();
// Sample `index` of a block in ALSA format `format` (S16, S24, S32, float) as a float; 0 for others.
float tuner_sample(const void* data, uint32_t format, long index);
// Installs the "tuner_gain" wrap on the stock gain stage once (tuner_master_a64.cpp).
void tuner_master_init(uintptr_t base);

// The "tuner_gain" wrap on the stock gain stage: with tap 2 it feeds the ring from the stage's
// output block (before MAIN VOLUME), then calls the stock stage through the saved entry.
using tuner_gain_fn = long(void* stage, long frames, long a2, long a3);
tuner_gain_fn tuner_gain_wrap;
void tuner_gain_entry_set(tuner_gain_fn* entry);  // the wrap's way to the stock stage; null = not installed
tuner_gain_fn* tuner_gain_entry();

// What the detector thread shares with the taps.
constexpr uint32_t kTapRingSize = 8192;
struct tuner_tap_ring {
  float ring[kTapRingSize];           // mono, 44.1 kHz, index = counter mod 8192
  std::atomic<uint32_t> counter;      // samples written since load; stored with release
  std::atomic<int32_t> tap;
  std::atomic<uint32_t> start;        // the counter when the tap last changed
  std::atomic<int32_t> reset;         // 1 after a tap change, cleared by the detector
  std::atomic<uint32_t> seen;         // bit n: interleaved tap saw slot n, 8 + n planar, 16 unregistered
  pthread_mutex_t mutex;
  pthread_cond_t changed;
};
tuner_tap_ring* tuner_tap_state();
// Registry slot n (0..7) for the detector's log; 0 when free.
uint32_t tuner_slot_flags(int n, char name[40]);

// Tests: empty registry, ring and tap.
void tuner_reset_for_tests();
