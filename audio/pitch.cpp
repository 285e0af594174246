/*
 * Turns the samples in the tuner tap's ring into a note reading roughly every 50 ms while the tap
 * is on. detector_main waits for the tap and calls pitch_step, which halves the sample rate,
 * measures the level and asks yin_period for a period; pitch_follow then steadies the raw pitch
 * into a held note and publishes it. The detector state belongs to that one thread. Readers on
 * other threads see only the published words, which tuner_read copies under the sequence counter,
 * and the analysed position.
 */
#include "audio/pitch.h"

#include <fcntl.h>
#include <math.h>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "audio/tuner/tuner_tap.h"
#include "core/bklog.h"
#include "core/safefile.h"
#include "core/thread.h"

namespace {

constexpr float kThreshold = 0.15f;  // YIN's cumulative-mean-normalised difference
// The shortest period accepted, 22050 / 14 = 1575 Hz. Shorter lags still count in the running sum
// that normalises the later ones.
constexpr int kMinLag = 14;
// The highest sample read is 1023 + kPitchMaxLag = 1759, just inside the 1761 decimated ones, so
// raising either constant needs a longer window.
constexpr int kSpan = 1024;          // samples compared per lag
constexpr float kRate = 22050.0f;
constexpr float kNoLevel = -120.0f;
constexpr float kMinLevel = -50.0f;
// Low-pass taps for dropping every second sample. They add up to 1, so low frequencies keep their
// level.
constexpr float kHalfBand[7] = {-0.03125f, 0.0f, 0.28125f, 0.5f, 0.28125f, 0.0f, -0.03125f};

// ---- analysis ----

// c(tau) from the running sum of d(1..tau).
float normalised(const pitch_detector* det, int tau, double sum) {
  // A sum of zero means no difference at any lag so far, as with a constant signal; 1 keeps that
  // from passing as a dip.
  return sum > 0 ? float(double(det->d[tau]) * tau / sum) : 1.0f;
}

// Fits a parabola through d at tau and its two neighbours and returns the offset of its bottom, so
// tau + 1 must not pass kPitchMaxLag. With d = 4, 1, 2 the curvature is 4 and the shift (4 - 2) *
// 0.5 / 4 = 0.25 towards the lower neighbour. A flat or inverted curve gives 0.
float parabolic_shift(const pitch_detector* det, int tau) {
  float den = det->d[tau - 1] - 2 * det->d[tau] + det->d[tau + 1];
  float shift = den > 0 ? (det->d[tau - 1] - det->d[tau + 1]) * 0.5f / den : 0.0f;
  return fminf(1.0f, fmaxf(-1.0f, shift));
}

// YIN over the decimated window: the period in samples at 22050 Hz, 0 when none is clear.
float yin_period(pitch_detector* det) {
  const float* x = det->decimated;
  det->d[0] = 0;
  for (int tau = 1; tau <= kPitchMaxLag; tau++) {
    float sum = 0;
    for (int i = 0; i < kSpan; i++) {
      float diff = x[i] - x[i + tau];
      sum += diff * diff;
    }
    det->d[tau] = sum;
  }
  double s = 0;
  float least = 1.0f;
  int tau = 0;
  for (int t = 1; t < kPitchMaxLag; t++) {
    s += det->d[t];
    det->c[t] = normalised(det, t, s);
    if (t < kMinLag) continue;
    if (det->c[t] < kThreshold) {
      tau = t;
      break;
    }
    least = fminf(least, det->c[t]);
  }
  if (!tau) {
    // Without a pitch, cmnd still reports the best dip met, which shows in the step log how close
    // it came.
    det->cmnd = least;
    return 0;
  }
  // on to the bottom of the dip
  while (tau < kPitchMaxLag - 1) {
    // s already holds d(1..tau) from the search above, so adding one term per step keeps the
    // normalisation right.
    s += det->d[tau + 1];
    det->c[tau + 1] = normalised(det, tau + 1, s);
    if (det->c[tau + 1] >= det->c[tau]) break;
    tau++;
  }
  float p = tau + parabolic_shift(det, tau);
  int t = tau;
  // an octave error: a dip at a whole fraction of the period that is nearly as deep
  for (float divisor : {5.0f, 4.0f, 3.0f, 2.0f}) {
    // The search takes the first dip under 0.15, so a shallower one at the true period may have
    // been passed over. With p = 200, c(100) = 0.18 and c(200) = 0.10, lag 100 is under both 0.3
    // and 0.25 and wins: 220.5 Hz, not 110.25. Divisors run from 5 down so that the shortest
    // fitting period is taken.
    long k = lroundf(p / divisor);
    // Keeps k - 1 at kMinLag or above.
    if (k < 15) continue;
    long q = det->c[k - 1] < det->c[k] ? k - 1 : k;
    if (det->c[k + 1] < det->c[q]) q = k + 1;
    if (det->c[q] < 0.3f && det->c[q] < 2.5f * det->c[t]) {
      t = int(q);
      p = float(q) + parabolic_shift(det, t);
      break;
    }
  }
  det->cmnd = det->c[t];
  return p;
}

void publish_record(pitch_detector* det, pitch_publish_fn publish) {
  det->candidate = -1;
  tuner_pitch r;
  r.valid = 1;
  r.frequency = 440.0f * exp2f((det->smoothed - 69.0f) / 12.0f);
  r.note = ((det->held % 12) + 12) % 12;
  r.octave = det->held / 12 - 1;
  r.cents = (det->smoothed - float(det->held)) * 100.0f;
  r.level = det->shown.level;
  det->shown = r;
  publish(&det->shown);
}

// Keeps the note on show and renews only its level, for steps that neither confirm nor drop it.
void publish_level(pitch_detector* det, float level, pitch_publish_fn publish) {
  det->shown.level = level;
  publish(&det->shown);
}

void publish_none(pitch_detector* det, float level, pitch_publish_fn publish) {
  det->shown = tuner_pitch{0, 0, 0, 0, 0, level};
  publish(&det->shown);
}

}  // namespace

void pitch_init(pitch_detector* det) {
  det->held = -1;
  det->candidate = -1;
  det->candidate_count = 0;
  det->invalid_run = 3;
  det->smoothed = 0;
  det->last_counter = 0;
  det->raw_hz = det->cmnd = 0;
  det->shown = tuner_pitch{0, 0, 0, 0, 0, 0};
}

// Decides what a raw estimate does to the reading: start it, smooth it, move it to another note,
// or let it lapse. Each path publishes exactly once.
void pitch_follow(pitch_detector* det, float raw_hz, float level, pitch_publish_fn publish) {
  if (raw_hz < 25.0f || raw_hz > 1600.0f) {
    // The value before the increment counts: the first two invalid steps see 0 and 1 and keep the
    // note, the third sees 2 and drops it.
    int run = det->invalid_run++;
    if (run >= 2 || det->held < 0) {
      det->held = -1;
      det->candidate = -1;
      publish_none(det, level, publish);
    } else {
      publish_level(det, level, publish);  // a reading survives two invalid steps
    }
    return;
  }
  det->invalid_run = 0;
  float x = 12.0f * log2f(raw_hz / 440.0f) + 69.0f;
  int n = int(lroundf(x));
  det->shown.level = level;
  if (det->held < 0) {
    det->held = n;
    det->smoothed = x;
  } else if (fabsf(x - float(det->held)) < 0.6f) {
    // The 0.6 semitone band is wider than rounding, so a pitch between two notes does not flicker:
    // 69.55 stays on 69 as +55 cents. Small moves go 40% of the way, 69.0 towards 69.2 giving
    // 69.08; a jump of more than half a semitone is taken at once.
    det->smoothed = fabsf(x - det->smoothed) > 0.5f ? x : det->smoothed + 0.4f * (x - det->smoothed);
  } else if (n == det->candidate && det->candidate_count++ >= 1) {
    det->held = n;  // seen twice in a row
    det->smoothed = x;
  } else {
    det->candidate = n;
    // Counts this first sighting, so the next step with the same note passes the test above and
    // becomes the held one.
    det->candidate_count = 1;
    publish_level(det, level, publish);
    return;
  }
  publish_record(det, publish);
}

void pitch_step(pitch_detector* det, const float* ring, const std::atomic<uint32_t>* counter, uint32_t start,
                int reset, pitch_publish_fn publish) {
  uint32_t w = counter->load(std::memory_order_acquire);
  if (reset) {
    det->held = -1;
    det->candidate = -1;
    det->candidate_count = 0;
    det->invalid_run = 3;
    publish_none(det, kNoLevel, publish);
  }
  float level = kNoLevel;
  det->raw_hz = 0;
  // Unsigned subtraction stays right when the counter wraps. A full window must have arrived since
  // the tap changed, about 80 ms, so that samples from before the change are not analysed; a
  // counter that has not moved counts as an invalid step.
  if (w - start < kPitchWindow || w == det->last_counter) return pitch_follow(det, 0, level, publish);

  uint32_t first = w - kPitchWindow;
  for (int j = 0; j < kPitchDecimated; j++) {
    float sum = 0;
    // The last input index is 2 * 1760 + 6 = 3526, within the window of 3529.
    for (int k = 0; k < 7; k++) sum += kHalfBand[k] * ring[(first + 2 * uint32_t(j) + uint32_t(k)) % kTapRingSize];
    det->decimated[j] = sum;
  }
  det->last_counter = w;
  // the writer may have lapped the window while it was read
  if (counter->load(std::memory_order_acquire) - first > kTapRingSize) return pitch_follow(det, 0, level, publish);

  double energy = 0;
  for (int i = 0; i < kSpan; i++) energy += double(det->decimated[i]) * det->decimated[i];
  // Digital silence would otherwise reach log10(0).
  if (energy <= 0) return pitch_follow(det, 0, level, publish);
  // Decibels of the mean square, so a full-scale sine reads about -3. From here on even a rejected
  // step publishes the measured level instead of -120.
  level = float(10.0 * log10(energy / kSpan));
  if (level < kMinLevel) return pitch_follow(det, 0, level, publish);

  float period = yin_period(det);
  det->raw_hz = period > 0 ? kRate / period : 0;
  pitch_follow(det, det->raw_hz, level, publish);
}

// ---- the detector thread and the published record ----

namespace {

// Odd while a record is being written, even when it is complete.
constinit std::atomic<uint32_t> sequence{0};
constinit std::atomic<uint32_t> published[6] = {};  // the tuner_pitch record, word by word
constinit pitch_detector detector{};
constinit std::atomic<uint32_t> analysed{0};  // the ring counter the last step started from
pthread_once_t started = PTHREAD_ONCE_INIT;

// Only the detector thread may call this, as two writers would break the odd and even meaning. The
// fence keeps the first increment ahead of the words for a reader, and the release on the second
// makes them visible with the even count.
void publish_words(const tuner_pitch* record) {
  uint32_t words[6];
  memcpy(words, record, sizeof words);
  sequence.fetch_add(1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  for (int i = 0; i < 6; i++) published[i].store(words[i], std::memory_order_relaxed);
  sequence.fetch_add(1, std::memory_order_release);
}

double ms_between(const timespec& a, const timespec& b) {
  // The nanosecond part may be negative: from 1.9 s to 2.1 s is 1000 - 800 = 200 ms.
  return double(b.tv_sec - a.tv_sec) * 1e3 + double(b.tv_nsec - a.tv_nsec) / 1e6;
}

// The developer's view of the detector (BRAKMOD_DEBUG=1): its cost and what it sees.
struct verbose_state {
  int steps;
  double cpu_sum, cpu_max, wall_max;
  bool step_log;
  uint32_t seen;
};

void log_seen(verbose_state* v) {
  uint32_t seen = tuner_tap_state()->seen.load(std::memory_order_relaxed);
  if (seen == v->seen) return;
  v->seen = seen;
  // Bits 0 to 7 are slots seen through the interleaved calls, bits 8 to 15 the same slots through
  // the non-interleaved ones. A new bit logs the whole set again.
  for (int b = 0; b < 16; b++) {
    if (!(seen & (1u << b))) continue;
    char name[40] = "";
    uint32_t flags = tuner_slot_flags(b % 8, name);
    bkn_log("tuner: wrapper %s%s on '%s' role=%s\n", flags & kPcmCapture ? "read" : "write", b < 8 ? "i" : "n", name,
            tuner_role_name(flags));
  }
  if (seen & (1u << 16)) bkn_log("tuner: wrapper on a pcm without hw_params record\n");
}

void measure(verbose_state* v, const timespec& cpu0, const timespec& wall0) {
  timespec cpu1, wall1;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
  clock_gettime(CLOCK_MONOTONIC, &wall1);
  double cpu = ms_between(cpu0, cpu1), wall = ms_between(wall0, wall1);
  v->cpu_sum += cpu;
  v->cpu_max = fmax(v->cpu_max, cpu);
  v->wall_max = fmax(v->wall_max, wall);
  tuner_pitch r;
  if (v->step_log) {
    tuner_read(&r);
    bkn_log("tuner: step raw=%.1fHz cm=%.3f level=%.1f -> valid=%d %.1fHz %+.1f ct\n", detector.raw_hz, detector.cmnd,
            r.level, int(r.valid), r.frequency, r.cents);
  }
  log_seen(v);
  if (++v->steps < 20) return;
  // a switch anyone could plant in /tmp: only a regular file of this user counts
  int step_switch = safefile_open("/tmp/brakmod.tunerstep", O_RDONLY, 0, kSafefileControl);
  v->step_log = step_switch >= 0;
  if (step_switch >= 0) close(step_switch);
  tuner_read(&r);
  bkn_log("tuner: tap=%d valid=%d %.1fHz note=%d oct=%d %+.1f ct level=%.1f dB\n",
          int(tuner_tap_state()->tap.load(std::memory_order_relaxed)), int(r.valid), r.frequency, r.note, r.octave,
          r.cents, r.level);
  // Averages over the 20 steps; against the 50 ms pause, a mean of 1 ms is logged as 2% of a core.
  double mean = v->cpu_sum / 20;
  bkn_log("tuner: step cpu mean=%.2f max=%.2f ms, wall max=%.2f ms (%d steps, %.1f%% of a core)\n", mean, v->cpu_max,
          v->wall_max, 20, mean / 50 * 100);
  *v = verbose_state{0, 0, 0, 0, v->step_log, v->seen};
}

void* detector_main(void*) {
  // On Linux a thread id here lowers the priority of this thread alone, not of the whole process.
  setpriority(PRIO_PROCESS, gettid(), 10);
  pthread_setname_np(pthread_self(), "bkn-tuner");
  const char* debug = getenv("BRAKMOD_DEBUG");
  bool verbose = debug && debug[0] == '1';
  verbose_state v{};
  tuner_tap_ring* tap = tuner_tap_state();
  pitch_init(&detector);
  for (;;) {
    pthread_mutex_lock(&tap->mutex);
    while (tap->tap.load(std::memory_order_acquire) == kTapOff) pthread_cond_wait(&tap->changed, &tap->mutex);
    pthread_mutex_unlock(&tap->mutex);
    timespec pause{0, 50000000};
    nanosleep(&pause, nullptr);
    timespec cpu0, wall0;
    if (verbose) {
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
      clock_gettime(CLOCK_MONOTONIC, &wall0);
    }
    // Read and cleared in one operation, so a tap change arriving meanwhile is kept for the next
    // step.
    int reset = tap->reset.exchange(0);
    // Taken before pitch_step loads the counter itself, so analysed never claims samples the step
    // did not see.
    uint32_t w = tap->counter.load(std::memory_order_acquire);
    pitch_step(&detector, tap->ring, &tap->counter, tap->start.load(std::memory_order_relaxed), reset, publish_words);
    // Stored after publishing, so a caller that tuner_caught_up tells 1 also finds the matching
    // record.
    analysed.store(w, std::memory_order_release);
    if (verbose) measure(&v, cpu0, wall0);
  }
  return nullptr;
}

void start_detector() {
  if (thread_start_detached(detector_main, nullptr, 256 * 1024) != 0) bkn_log("tuner: no detector thread\n");
}

}  // namespace

// A failed start is not tried again, because pthread_once counts the routine as done.
void pitch_start() { pthread_once(&started, start_detector); }

tuner_pitch* tuner_read(tuner_pitch* out) {
  // The detector sleeps while the tap is off, so the last published record would be stale.
  if (tuner_tap_state()->tap.load(std::memory_order_relaxed) == kTapOff) {
    *out = tuner_pitch{0, 0, 0, 0, 0, kNoLevel};
    return out;
  }
  uint32_t words[6], before, after;
  // An odd count or one that changed during the copy means a write overlapped it, so the copy is
  // taken again.
  do {
    before = sequence.load(std::memory_order_acquire);
    for (int i = 0; i < 6; i++) words[i] = published[i].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    after = sequence.load(std::memory_order_relaxed);
  } while ((before & 1) || before != after);
  memcpy(out, words, sizeof words);
  return out;
}

int tuner_caught_up() {
  const tuner_tap_ring* tap = tuner_tap_state();
  if (tap->tap.load(std::memory_order_acquire) == kTapOff) return 1;
  return analysed.load(std::memory_order_acquire) == tap->counter.load(std::memory_order_acquire);
}
