// Note mutes and humanize on the step screen: the jobs (stock UI thread) and the computation for
// one note, a pure function any thread may call.
#pragma once
#include "core/common.h"

// The humanize panel's values in percent (eager -100..100), the variation (seed) and the bar
// length in ticks (0 or less: 3,840). Laid out as the job carries them.
struct hum_settings {
  int32_t timing, velocity, length, feel, variation, eager, bar_ticks;
  bool operator==(const hum_settings&) const = default;
};

// One note humanized: its tick, velocity (0..1) and length as the settings make them; the tick
// stays inside [0, end) when end is above 0.
BKN_EXPORT void hum_note(const hum_settings* s, int64_t tick, int64_t length, int note, int64_t end, int64_t* out_tick,
                         float* out_velocity, int64_t* out_length, float velocity);

struct step_job;
void stepscr_mute_notes(const step_job& job);  // 20
void stepscr_humanize(const step_job& job);    // 21
// qsort order of indices into the job's current-note table: note number (signed byte), tick.
int stepscr_hum_order(const void* a, const void* b);
// The series forgotten (tests).
void stepscr_humanize_reset();
