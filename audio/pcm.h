// The stock audio streams as the library sees them: the bodies of the interposed ALSA PCM
// calls, per-stream statistics, the audio-thread load counters and the audio-tick fan-out.
// The exported ALSA names themselves live in pcm_alsa.cpp (the shared library only).
#pragma once
#include <atomic>

#include "audio/alsa.h"
#include "core/hook.h"

constexpr int64_t kNoQueue = 0x7fffffff;  // min_queue while nothing was seen

// One stream's statistics; a slot is free while pcm is null and, once claimed, kept for good.
struct pcm_stat_slot {
  std::atomic<snd_pcm_t*> pcm;
  std::atomic<int64_t> peak;        // block peak x 1,000,000 since the last report
  std::atomic<int64_t> min_queue{kNoQueue};  // smallest delay (frames) before a write
  std::atomic<uint64_t> last_write; // ns
  std::atomic<uint64_t> worst_gap;  // ns between two writes, since the last report
  std::atomic<uint64_t> xruns;      // since load
};
constexpr int kPcmStatSlots = 6;

using pcm_delay_fn = int (*)(snd_pcm_t*, snd_pcm_sframes_t*);

// Audio-thread load, written by the interposers and read-and-reset by the monitor thread.
struct audio_load_counters {
  std::atomic<uint64_t> last_xrun_time;
  std::atomic<uint64_t> xruns;
  std::atomic<snd_pcm_t*> loud_stream[2];  // [0] capture, [1] playback
  std::atomic<uint64_t> loud_time[2];
  std::atomic<uint64_t> busy_total, period_total;
  std::atomic<uint32_t> blocks;
  std::atomic<uint64_t> worst_block_busy;
  std::atomic<int32_t> longest_block_run;
  std::atomic<uint64_t> metered_busy_max;
  std::atomic<uint32_t> busy_histogram[12];  // 0.5 ms buckets, the last holds 5.5 ms and above
  std::atomic<int32_t> metered_run_max;
  std::atomic<uint64_t> busy_peak;
  std::atomic<uint64_t> worst_gap;
  std::atomic<int32_t> metering;
  std::atomic<int32_t> burn_count, burn_us;
  std::atomic<pcm_delay_fn> queue_getter;
};

// The audio ticks of upper modules; each one's installer fills its own. They run after every
// playback write in this order, with padled_audio_tick between trksel and tvloop.
struct pcm_ticks {
  bkn_hook<void(int frames)> tseq;  // recording into sequences (To Seq)
  bkn_hook<void()> trksel;
  bkn_hook<void()> tvloop;
};
pcm_ticks& pcm_up();

pcm_stat_slot* pcm_stat_slots();  // kPcmStatSlots of them
audio_load_counters* audio_load();

snd_pcm_sframes_t pcm_writei(snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t frames);
snd_pcm_sframes_t pcm_writen(snd_pcm_t* pcm, void** buffers, snd_pcm_uframes_t frames);
snd_pcm_sframes_t pcm_readi(snd_pcm_t* pcm, void* buffer, snd_pcm_uframes_t frames);
snd_pcm_sframes_t pcm_readn(snd_pcm_t* pcm, void** buffers, snd_pcm_uframes_t frames);
int pcm_hw_params(snd_pcm_t* pcm, snd_pcm_hw_params_t* params);
int pcm_close(snd_pcm_t* pcm);
int pcm_wait(snd_pcm_t* pcm, int timeout);

// Tests: the clock the interposers read (null restores CLOCK_MONOTONIC), and a fresh start
// (statistics, counters, the calling thread's timing and the found real functions).
void pcm_use_clock(uint64_t (*now_ns)());
void pcm_reset_for_tests();
