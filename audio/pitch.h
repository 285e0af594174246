// The pitch detector: the tuner ring (mono, 44.1 kHz) becomes a note reading, published under
// a sequence counter for readers on any thread.
#pragma once
#include <atomic>

#include "core/common.h"

struct tuner_pitch {
  uint32_t valid;   // 1 while a pitch is shown
  float frequency;  // Hz of the smoothed reading
  int32_t note;     // pitch class, 0 = C ... 11 = B
  int32_t octave;   // MIDI note / 12 - 1
  float cents;      // smoothed reading minus the held note, x 100
  float level;      // dB of the mean square; -120 without a usable signal
};
static_assert(sizeof(tuner_pitch) == 24);

BKN_EXPORT tuner_pitch* tuner_read(tuner_pitch* out);
// 1 once the detector has stepped over everything the tap wrote (or the tap is off): a test's
// way to let the detector keep pace with audio run faster than real time.
BKN_EXPORT int tuner_caught_up();

// Starts the detector thread once per process (tuner_tap_set does).
void pitch_start();

// ---- the detector's steps, pure over a ring, for the thread and the tests ----

constexpr uint32_t kPitchWindow = 3529;  // input samples one analysis needs
constexpr int kPitchDecimated = 1761;    // the window at 22050 Hz
constexpr int kPitchMaxLag = 736;

struct pitch_detector {
  int held;             // MIDI note shown, -1 none
  int candidate;        // a different note seen once, -1 none
  int candidate_count;
  int invalid_run;
  float smoothed;       // fractional MIDI note last published
  uint32_t last_counter;
  float raw_hz, cmnd;   // last raw estimate and its normalised difference
  tuner_pitch shown;    // the record last published
  float decimated[kPitchDecimated];
  float d[kPitchMaxLag + 1];
  float c[kPitchMaxLag];
};

using pitch_publish_fn = void (*)(const tuner_pitch* record);

void pitch_init(pitch_detector* det);
// One step: ring of 8192 samples, its write counter, the position of the last tap change and
// whether the tap changed since the last step. Publishes once, twice after a reset.
void pitch_step(pitch_detector* det, const float* ring, const std::atomic<uint32_t>* counter, uint32_t start,
                int reset, pitch_publish_fn publish);
// Steps 7 to 9 on their own: a raw estimate in Hz (0 = none) and the measured level.
void pitch_follow(pitch_detector* det, float raw_hz, float level, pitch_publish_fn publish);
