/*
 * Steers how the stock USB gadget buffers its audio, and counts its interruptions. Between
 * usbfill_open_begin and usbfill_open_end, a playback request for 384 frames on the same thread
 * becomes 512 if ALSA accepts that size. The end step then raises the fill targets inside the
 * gadget object, and a missing playback stream after a 512 ask sets a latch that stops further
 * asks. Separately, usbfill_count turns the stream states into counters, which usbfill_stats_log
 * prints when they change.
 */
#include "audio/usbfill.h"

#include <time.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "audio/usb48k.h"
#include "core/bklog.h"
#include "core/builds/layout.h"

namespace L = stock_layout;

namespace {

constexpr unsigned long kStockAsk = 384, kAsk = 512;
constexpr uint64_t kPauseRun = 345;  // non-running calls in a row that make a pause
constexpr uint64_t kNoLevel = ~0ull;

// Thread-local, so a buffer request made on another thread during the open passes through
// unchanged.
__attribute__((tls_model("initial-exec"))) constinit thread_local bool in_gadget_open = false;
constinit std::atomic<int> asked_512{0};
constinit std::atomic<int> latch_384{0};  // a 512 ask failed once: for the rest of the process
constinit int debug = 0;

// usbfill_stats_log prints these by index, so their order must match its format string.
enum counter { kCaptureStops, kCaptureZeros, kCapturePauses, kPlaybackStops, kPlaybackGaps, kPlaybackPauses, kCounters };
constinit std::atomic<uint64_t> counters[kCounters]{};
constinit uint64_t logged[kCounters]{};
constinit std::atomic<uint64_t> lowest_level{kNoLevel};
// One thread reads the gadget and one writes it: each side's run is its own thread's.
struct side_run {
  // Length of the current run of non-running calls; 0 while the stream runs.
  uint64_t run;
  int32_t previous;
};
constinit side_run runs[2]{};  // [0] playback, [1] capture

// Returns a reference into the object, so assigning to it writes the gadget itself. A const object
// selects the overload below, which copies the bytes out.
template <typename T>
T& field(void* object, size_t offset) {
  return *reinterpret_cast<T*>(static_cast<char*>(object) + offset);
}
template <typename T>
T field(const void* object, size_t offset) {
  T v;
  memcpy(&v, static_cast<const char*>(object) + offset, sizeof v);
  return v;
}

void add(counter c, uint64_t n) { counters[c].fetch_add(n, std::memory_order_relaxed); }

}  // namespace

int usbfill_buffer_size_near(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, snd_pcm_uframes_t* size) {
  using near_fn = int (*)(snd_pcm_t*, snd_pcm_hw_params_t*, snd_pcm_uframes_t*);
  using stream_fn = int (*)(snd_pcm_t*);
  using name_fn = const char* (*)(snd_pcm_t*);
  using test_fn = int (*)(snd_pcm_t*, snd_pcm_hw_params_t*, snd_pcm_uframes_t);
  if (size && in_gadget_open && !latch_384.load(std::memory_order_relaxed) && *size == kStockAsk) {
    auto stream = reinterpret_cast<stream_fn>(alsa_next("snd_pcm_stream"));
    auto name = reinterpret_cast<name_fn>(alsa_next("snd_pcm_name"));
    auto test = reinterpret_cast<test_fn>(alsa_next("snd_pcm_hw_params_test_buffer_size"));
    const char* n = name ? name(pcm) : nullptr;
    if (stream && test && n && stream(pcm) == 0 && !strcmp(n, "hw:UAC2Gadget")) {
      // The test only asks whether 512 fits the configuration and leaves params alone, so after a
      // refusal the stock's 384 goes on to ALSA as it came.
      int err = test(pcm, params, kAsk);
      bkn_log("usbfill: gadget playback buffer: stock asks %lu, test %d -> %s\n", *size, err,
              err == 0 ? "ask 512" : "keep 384");
      if (err == 0) {
        *size = kAsk;
        asked_512.store(1, std::memory_order_relaxed);
      }
    }
  }
  auto real = reinterpret_cast<near_fn>(alsa_next("snd_pcm_hw_params_set_buffer_size_near"));
  return real ? real(pcm, params, size) : -1;
}

void usbfill_open_begin() {
  // Cleared for each open, so the end step judges this open alone.
  asked_512.store(0, std::memory_order_relaxed);
  in_gadget_open = true;
}

void usbfill_open_end(void* g) {
  in_gadget_open = false;
  void* capture = field<void*>(g, L::gadget_capture);
  void* playback = field<void*>(g, L::gadget_playback);
  if (usb48k_capture_wrapped() && capture) {
    uint32_t& target = field<uint32_t>(g, L::gadget_capture_target);
    uint64_t buffer = field<uint64_t>(g, L::gadget_capture_buffer);
    // A target of 64 or more is left as it is. At the smallest buffer accepted, 320, a target of
    // 64 still leaves 256 frames of room.
    if (target <= 63 && buffer >= 320 && buffer <= 65536) {
      bkn_log("usbfill: 48 kHz capture target %u -> %u (buffer %lu)\n", target, 64u, (unsigned long)buffer);
      target = 64;
    }
  }
  if (asked_512.load(std::memory_order_relaxed) && !playback) {
    latch_384.store(1, std::memory_order_relaxed);
    bkn_log("usbfill: gadget playback open failed after a 512 ask -- next opens ask 384\n");
  }
  uint64_t buffer = field<uint64_t>(g, L::gadget_play_buffer), period = field<uint64_t>(g, L::gadget_play_period);
  uint32_t& target = field<uint32_t>(g, L::gadget_playback_target);
  unsigned long obj = (unsigned long)g, play = (unsigned long)playback,
                run = (unsigned long)field<void*>(g, L::gadget_playback_active);
  if (playback && buffer >= 129 && buffer <= 65536 && period <= buffer) {
    // Keeps 128 frames of the buffer free and caps the target at 256: buffers of 512 and 384 both
    // give 256, one of 300 gives 172. The lower bound of 129 above keeps the unsigned subtraction
    // from wrapping. A target already higher stays.
    uint32_t raised = uint32_t(buffer - 128 < 256 ? buffer - 128 : 256), old = target;
    if (target < raised) target = raised;
    bkn_log("usbfill: gadget open obj=0x%lx play=0x%lx run=0x%lx buffer=%lu period=%lu fill %u -> %u\n", obj, play, run,
            (unsigned long)buffer, (unsigned long)period, old, target);
  } else {
    bkn_log("usbfill: gadget open obj=0x%lx play=0x%lx run=0x%lx buffer=%lu period=%lu fill=%u -- kept\n", obj, play, run,
            (unsigned long)buffer, (unsigned long)period, target);
  }
}

// Runs once per stock read or write. Leaving the running state counts a stop and begins a run, and
// the return to running classifies it: three non-running calls add 1 stop and 3 blocks, while 346
// add 1 stop and 1 pause but no blocks. Without an active stream the run stays as it was.
void usbfill_count(const void* g, int capture) {
  if (!field<void*>(g, capture ? L::gadget_capture_active : L::gadget_playback_active)) return;
  int32_t state = field<int32_t>(g, capture ? L::gadget_capture_state : L::gadget_playback_state);
  side_run& r = runs[capture ? 1 : 0];
  if (state == L::gadget_running) {
    if (r.run > kPauseRun)
      add(capture ? kCapturePauses : kPlaybackPauses, 1);
    else if (r.run >= 1)
      add(capture ? kCaptureZeros : kPlaybackGaps, r.run);
    r.run = 0;
    if (capture) {
      // As unsigned, a negative level becomes huge, so it cannot displace a non-negative minimum.
      uint64_t level = uint64_t(field<int64_t>(g, L::gadget_capture_level));
      if (level < lowest_level.load(std::memory_order_relaxed)) lowest_level.store(level, std::memory_order_relaxed);
    }
  } else if (r.previous == L::gadget_running) {
    add(capture ? kCaptureStops : kPlaybackStops, 1);
    r.run = 1;
  } else if (r.run > 0) {
    r.run++;
  }
  r.previous = state;
}

void usbfill_stats_log() {
  uint64_t now[kCounters];
  for (int i = 0; i < kCounters; i++) now[i] = counters[i].load(std::memory_order_relaxed);
  uint64_t lowest = lowest_level.load(std::memory_order_relaxed);
  // The counters are running totals, so comparing them with the last printed set shows whether
  // anything happened since.
  if (memcmp(now, logged, sizeof now) != 0) {
    bkn_log("usbfill: stock gadget: capture %llu stops, %llu blocks of zeros, %llu pauses | playback %llu stops, %llu "
            "blocks not written, %llu pauses | lowest capture level %lld\n",
            (unsigned long long)now[0], (unsigned long long)now[1], (unsigned long long)now[2],
            (unsigned long long)now[3], (unsigned long long)now[4], (unsigned long long)now[5], (long long)lowest);
    memcpy(logged, now, sizeof now);
  } else if (debug && lowest != kNoLevel) {
    char clock[16] = "?";
    time_t t = time(nullptr);
    struct tm tm;
    if (localtime_r(&t, &tm)) strftime(clock, sizeof clock, "%H:%M:%S", &tm);
    bkn_log("usbfill: lowest capture level %llu (1 s to %s)\n", (unsigned long long)lowest, clock);
  } else {
    return;
  }
  // Reached only after a line was printed; on the silent path the minimum goes on accumulating
  // until the next line. A level of -1 in the counter line means that no level was recorded.
  lowest_level.store(kNoLevel, std::memory_order_relaxed);
}

void usbfill_set_debug(int on) { debug = on; }

void usbfill_reset_for_tests() {
  in_gadget_open = false;
  asked_512 = 0;
  latch_384 = 0;
  debug = 0;
  for (auto& c : counters) c = 0;
  memset(logged, 0, sizeof logged);
  lowest_level = kNoLevel;
  memset(runs, 0, sizeof runs);
}
