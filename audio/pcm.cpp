/*
 * Stands between the callers and ALSA's PCM functions: each pcm_ function finds the real one by
 * name and does nothing more until live() holds. After that, a write is tapped, measured, passed
 * on and followed by the other modules' ticks, while a read is looked at after the real call, when
 * its buffer holds data. Load is measured per thread, from the return of one I/O call to the start
 * of the next write. Results go into shared atomic counters and per-stream slots that another
 * thread can read and empty without a lock, so the audio path does not wait for it.
 */
#include "audio/pcm.h"

#include <errno.h>
#include <time.h>

#include "audio/inmon.h"
#include "audio/tuner/tuner_tap.h"
#include "audio/usbdeclick.h"
#include "core/init.h"
#include "ui/padled.h"


namespace {

constexpr uint64_t kSecond = 1000000000;
constexpr uint64_t kLoudEvery = 100000000;  // the loud test runs at most every 100 ms per direction
constexpr uint64_t kRunBusy = 2000000;      // a write this busy counts toward a run
constexpr uint64_t kBlockBusy = 4400000;    // a write this busy is a block on its own
constexpr int kBlockRun = 3;                // ... as is the third busy write in a row
constexpr uint64_t kBucket = 500000;
constexpr int kBuckets = 12;

// Per calling thread; zero at thread start, so a thread's first write measures nothing.
struct audio_thread_timing {
  // Set when a read, write or wait returns, so time spent blocked inside ALSA is not taken for
  // work.
  uint64_t last_io_end;
  uint64_t last_write_start;
  // Busy writes in a row on this thread; one write under kRunBusy sets it back to 0.
  int32_t busy_run;
};
// The initial-exec model reaches the variable at a fixed offset from the thread pointer, without a
// call into the dynamic loader on the audio path.
__attribute__((tls_model("initial-exec"))) constinit thread_local audio_thread_timing timing{};

constinit pcm_stat_slot slots[kPcmStatSlots];
constinit audio_load_counters load{};

uint64_t monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * kSecond + uint64_t(ts.tv_nsec);
}
using clock_fn = uint64_t (*)();
constinit clock_fn now = monotonic_ns;

using writei_fn = snd_pcm_sframes_t (*)(snd_pcm_t*, const void*, snd_pcm_uframes_t);
using writen_fn = snd_pcm_sframes_t (*)(snd_pcm_t*, void**, snd_pcm_uframes_t);
using readi_fn = snd_pcm_sframes_t (*)(snd_pcm_t*, void*, snd_pcm_uframes_t);
using readn_fn = snd_pcm_sframes_t (*)(snd_pcm_t*, void**, snd_pcm_uframes_t);
using hw_params_fn = int (*)(snd_pcm_t*, snd_pcm_hw_params_t*);
using close_fn = int (*)(snd_pcm_t*);
using wait_fn = int (*)(snd_pcm_t*, int);

struct real_functions {
  std::atomic<writei_fn> writei;
  std::atomic<writen_fn> writen;
  std::atomic<readi_fn> readi;
  std::atomic<readn_fn> readn;
  std::atomic<hw_params_fn> hw_params;
  std::atomic<close_fn> close;
  std::atomic<wait_fn> wait;
};
constinit real_functions real{};

// The real function behind an interposer, looked up under its name on first use.
template <typename F>
F real_fn(std::atomic<F>& cell, const char* name) {
  // Relaxed order is enough: two threads racing here look up the same name and store the same
  // pointer. A failed lookup leaves null, so the next call tries again.
  F f = cell.load(std::memory_order_relaxed);
  if (!f) {
    f = reinterpret_cast<F>(alsa_next(name));
    cell.store(f, std::memory_order_relaxed);
  }
  return f;
}

// Nothing but the real call until the constructor has accepted the stock build.
bool live() { return late_base() != 0; }

template <typename T>
void raise(std::atomic<T>& field, T value) {
  if (value > field.load(std::memory_order_relaxed)) field.store(value, std::memory_order_relaxed);
}

// The stream's slot; a free slot met before a match is claimed. Null when all six hold others.
pcm_stat_slot* stat_slot(snd_pcm_t* pcm) {
  for (pcm_stat_slot& s : slots) {
    // A failed exchange puts the winner's handle into held, so the comparison below still matches
    // when another thread has just claimed the slot for this same stream.
    snd_pcm_t* held = s.pcm.load(std::memory_order_acquire);
    // one compare-and-swap: of two new streams meeting a free slot, one claims it
    if (!held && s.pcm.compare_exchange_strong(held, pcm, std::memory_order_acq_rel)) return &s;
    if (held == pcm) return &s;
  }
  return nullptr;
}

void xrun(snd_pcm_t* pcm) {
  // The time is written before the count, since readers look at the time because the count has
  // changed.
  load.last_xrun_time.store(now(), std::memory_order_relaxed);
  load.xruns.fetch_add(1, std::memory_order_relaxed);
  if (pcm_stat_slot* s = stat_slot(pcm)) s->xruns.fetch_add(1, std::memory_order_relaxed);
}

void statistics(snd_pcm_t* pcm, int direction, int planar, const void* buffer, snd_pcm_sframes_t frames) {
  if (frames < 1) return;
  if (load.metering.load(std::memory_order_relaxed)) {
    int64_t p = tuner_pcm_peak(pcm, planar, buffer, frames);
    if (p >= 0)
      if (pcm_stat_slot* s = stat_slot(pcm)) raise(s->peak, p);
  }
  uint64_t t = now();
  // The time test comes first so the samples are not scanned again within 100 ms of the last loud
  // block in this direction.
  if (t - load.loud_time[direction].load(std::memory_order_relaxed) >= kLoudEvery &&
      tuner_pcm_loud(pcm, planar, buffer, frames) == 1) {
    load.loud_stream[direction].store(pcm, std::memory_order_relaxed);
    load.loud_time[direction].store(t, std::memory_order_relaxed);
  }
}

// The developer's busy-wait test: delays this write as if the stock code had worked longer.
void burn() {
  int32_t count = load.burn_count.load(std::memory_order_relaxed);
  // The exchange takes one delay from the count. If another thread changed the count in between,
  // this write goes on without a delay.
  if (count < 1 || !load.burn_count.compare_exchange_strong(count, count - 1)) return;
  uint64_t until = now() + uint64_t(load.burn_us.load(std::memory_order_relaxed)) * 1000;
  while (now() < until) {
  }
}

void timing_step(snd_pcm_t* pcm) {
  uint64_t t0 = now();
  uint64_t end = timing.last_io_end, start = timing.last_write_start;
  uint64_t t = t0;
  if (load.metering.load(std::memory_order_relaxed)) {
    burn();
    // Read again after the delay, so the busy-wait counts as work in the figures below.
    t = now();
    if (pcm_stat_slot* s = stat_slot(pcm)) {
      uint64_t old = s->last_write.exchange(t, std::memory_order_relaxed);
      // A first write has no predecessor, and a pause of a second or more is taken for a stopped
      // stream and not for a gap.
      if (old && t > old && t - old < kSecond) {
        raise(s->worst_gap, t - old);
        raise(load.worst_gap, t - old);
      }
      pcm_delay_fn delay = load.queue_getter.load(std::memory_order_relaxed);
      snd_pcm_sframes_t frames = 0;
      // Asked before the real write, when the queue is at its shortest. A failed query leaves the
      // minimum alone.
      if (delay && delay(pcm, &frames) == 0 && frames < s->min_queue.load(std::memory_order_relaxed))
        s->min_queue.store(frames, std::memory_order_relaxed);
    }
  }
  timing.last_write_start = t;
  // Both times are zero on a thread's first write, so it only sets the start for the next one.
  // Periods of a second or more are dropped, or a pause would distort the load.
  if (!end || !start || t <= end || t <= start || t - start >= kSecond) return;

  // If the last write began at 0 ms and returned at 9, and this one begins at 11, busy is 2 ms and
  // the period 11 ms: a load of 18 %.
  uint64_t busy = t - end, period = t - start;
  load.busy_total.fetch_add(busy, std::memory_order_relaxed);
  load.period_total.fetch_add(period, std::memory_order_relaxed);
  timing.busy_run = busy >= kRunBusy ? timing.busy_run + 1 : 0;
  // Writes of 2.1, 2.3 and 2.0 ms make a block at the third one, although none comes near 4.4 ms;
  // a single write of 4.4 ms is one at once.
  if (busy >= kBlockBusy || timing.busy_run >= kBlockRun) {
    load.blocks.fetch_add(1, std::memory_order_relaxed);
    raise(load.worst_block_busy, busy);
    raise(load.longest_block_run, timing.busy_run);
  }
  if (load.metering.load(std::memory_order_relaxed)) {
    raise(load.metered_busy_max, busy);
    // Buckets are 0.5 ms wide: 1.7 ms falls into bucket 3, and everything from 5.5 ms up shares
    // the last one, bucket 11.
    int bucket = busy < kBucket * kBuckets ? int(busy / kBucket) : kBuckets - 1;
    load.busy_histogram[bucket].fetch_add(1, std::memory_order_relaxed);
    raise(load.metered_run_max, timing.busy_run);
  }
  uint64_t peak = load.busy_peak.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends once this value is stored or a larger one is
  // found there.
  while (busy > peak && !load.busy_peak.compare_exchange_weak(peak, busy, std::memory_order_relaxed)) {
  }
}

// After every playback write, failed ones included; never for the USB gadget's streams.
void audio_ticks(snd_pcm_t* pcm, snd_pcm_sframes_t result) {
  if (tuner_pcm_info(pcm) & kPcmUsbRole) return;
  pcm_ticks& up = pcm_up();
  // A failed write is passed on as 0 frames, so the receiver does not get an error code as a
  // length.
  up.tseq.call(result < 0 ? 0 : int(result));
  up.trksel.call();
  // Tested because the function may be absent from the build.
  if (padled_audio_tick) padled_audio_tick();
  up.tvloop.call();
}

// What every write does around its real call.
template <typename Real, typename Buffer>
snd_pcm_sframes_t write_through(Real fn, snd_pcm_t* pcm, int planar, Buffer buffer, snd_pcm_uframes_t frames) {
  // Runs before the clock is read in timing_step, so the cost of scanning the samples counts as
  // busy time.
  statistics(pcm, 1, planar, buffer, snd_pcm_sframes_t(frames));
  timing_step(pcm);
  snd_pcm_sframes_t result = fn ? fn(pcm, buffer, frames) : -ENOSYS;
  // Taken before the xrun record and the ticks, so the time the ticks use belongs to the next
  // write's busy span. Moving it below them would hide that work from the load.
  timing.last_io_end = now();
  if (result == -EPIPE) xrun(pcm);
  audio_ticks(pcm, result);
  return result;
}

}  // namespace

pcm_ticks& pcm_up() {
  static pcm_ticks ticks;
  return ticks;
}
pcm_stat_slot* pcm_stat_slots() { return slots; }
audio_load_counters* audio_load() { return &load; }

snd_pcm_sframes_t pcm_writei(snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t frames) {
  writei_fn fn = real_fn(real.writei, "snd_pcm_writei");
  if (!live()) return fn ? fn(pcm, buffer, frames) : -ENOSYS;
  // From here on the tap, the statistics and ALSA all get the injected buffer, so the figures
  // describe what is really played.
  const void* out = inmon_inject ? inmon_inject(pcm, buffer, frames) : buffer;
  tuner_tap_interleaved(pcm, 1, out, snd_pcm_sframes_t(frames));
  return write_through(fn, pcm, 0, out, frames);
}

snd_pcm_sframes_t pcm_writen(snd_pcm_t* pcm, void** buffers, snd_pcm_uframes_t frames) {
  writen_fn fn = real_fn(real.writen, "snd_pcm_writen");
  if (!live()) return fn ? fn(pcm, buffers, frames) : -ENOSYS;
  tuner_tap_planar(pcm, 1, buffers, snd_pcm_sframes_t(frames));
  return write_through(fn, pcm, 1, buffers, frames);
}

snd_pcm_sframes_t pcm_readi(snd_pcm_t* pcm, void* buffer, snd_pcm_uframes_t frames) {
  readi_fn fn = real_fn(real.readi, "snd_pcm_readi");
  snd_pcm_sframes_t result = fn ? fn(pcm, buffer, frames) : -ENOSYS;
  if (!live()) return result;
  // Stamped right after the real call, so the handling of the input below counts as work and the
  // wait for it does not.
  timing.last_io_end = now();
  if (result == -EPIPE) xrun(pcm);
  // Comes before the tap and the statistics, so both see the buffer as this call leaves it.
  usbdeclick_read(pcm, buffer, result);
  tuner_tap_interleaved(pcm, 0, buffer, result);
  statistics(pcm, 0, 0, buffer, result);
  return result;
}

snd_pcm_sframes_t pcm_readn(snd_pcm_t* pcm, void** buffers, snd_pcm_uframes_t frames) {
  readn_fn fn = real_fn(real.readn, "snd_pcm_readn");
  snd_pcm_sframes_t result = fn ? fn(pcm, buffers, frames) : -ENOSYS;
  if (!live()) return result;
  timing.last_io_end = now();
  if (result == -EPIPE) xrun(pcm);
  tuner_tap_planar(pcm, 0, buffers, result);
  statistics(pcm, 0, 1, buffers, result);
  return result;
}

int pcm_hw_params(snd_pcm_t* pcm, snd_pcm_hw_params_t* params) {
  hw_params_fn fn = real_fn(real.hw_params, "snd_pcm_hw_params");
  int result = fn ? fn(pcm, params) : -ENOSYS;
  // Only parameters that ALSA accepted are recorded; a refused set would describe a format the
  // stream does not have.
  if (result == 0 && live()) tuner_pcm_params(pcm, params);
  return result;
}

int pcm_close(snd_pcm_t* pcm) {
  close_fn fn = real_fn(real.close, "snd_pcm_close");
  // Our records go first, while the handle is still valid. ALSA frees it on close, and a later
  // stream may get the same address.
  if (live()) {
    tuner_pcm_close(pcm);
    usbdeclick_close(pcm);
  }
  return fn ? fn(pcm) : -ENOSYS;
}

int pcm_wait(snd_pcm_t* pcm, int timeout) {
  wait_fn fn = real_fn(real.wait, "snd_pcm_wait");
  int result = fn ? fn(pcm, timeout) : -ENOSYS;
  // Waiting for the device is idle time; without this stamp it would be added to the next write's
  // busy time.
  if (live()) timing.last_io_end = now();
  return result;
}

// Null brings back the system clock.
void pcm_use_clock(uint64_t (*now_ns)()) { now = now_ns ? now_ns : monotonic_ns; }

void pcm_reset_for_tests() {
  for (pcm_stat_slot& s : slots) {
    s.pcm = nullptr;
    s.peak = 0;
    s.min_queue = kNoQueue;
    s.last_write = 0;
    s.worst_gap = 0;
    s.xruns = 0;
  }
  load.last_xrun_time = 0;
  load.xruns = 0;
  for (int d = 0; d < 2; d++) {
    load.loud_stream[d] = nullptr;
    load.loud_time[d] = 0;
  }
  load.busy_total = load.period_total = 0;
  load.blocks = 0;
  load.worst_block_busy = 0;
  load.longest_block_run = 0;
  load.metered_busy_max = 0;
  for (auto& b : load.busy_histogram) b = 0;
  load.metered_run_max = 0;
  load.busy_peak = 0;
  load.worst_gap = 0;
  load.metering = 0;
  load.burn_count = load.burn_us = 0;
  load.queue_getter = nullptr;
  // Clears the calling thread's timing only, as the variable exists once per thread.
  timing = {};
  // With the pointers cleared, the next call looks each function up again.
  real.writei = nullptr;
  real.writen = nullptr;
  real.readi = nullptr;
  real.readn = nullptr;
  real.hw_params = nullptr;
  real.close = nullptr;
  real.wait = nullptr;
}
