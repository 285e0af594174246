/*
 * Puts a 44.1 kHz ALSA device in front of a USB gadget that runs at 48 kHz, as an ioplug whose
 * slave is the real hardware PCM. usb48k_open decides whether to wrap, and falls back to a plain
 * open when the gadget can do 44.1 kHz itself or the set-up fails. In playback, cb_transfer pushes
 * frames through the converter into its FIFO and drain writes them to the slave. In capture,
 * read_slave fills the FIFO and cb_transfer copies from it. cb_hw_params builds the converter,
 * cb_prepare zeroes the counters, and cb_pointer derives the position from them.
 */
#include "audio/usb48k.h"

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "audio/u48.h"
#include "core/bklog.h"
#include "core/init.h"

namespace {

constexpr const char* kGadget = "hw:UAC2Gadget";
constexpr unsigned kAppRate = 44100;
constexpr unsigned kUsbRate = 48000;
constexpr int kPlayQuality = 3, kCaptureQuality = 5;

// The ALSA functions the wrapper calls, found once after the library: its calls to the slave
// never pass through the library's own interposers.
#define USB48K_ALSA(X)                                                                                      \
  X(open, int, (snd_pcm_t**, const char*, snd_pcm_stream_t, int))                                           \
  X(close, int, (snd_pcm_t*))                                                                               \
  X(readi, snd_pcm_sframes_t, (snd_pcm_t*, void*, snd_pcm_uframes_t))                                       \
  X(writei, snd_pcm_sframes_t, (snd_pcm_t*, const void*, snd_pcm_uframes_t))                                \
  X(avail, snd_pcm_sframes_t, (snd_pcm_t*))                                                                 \
  X(start, int, (snd_pcm_t*))                                                                               \
  X(drop, int, (snd_pcm_t*))                                                                                \
  X(prepare, int, (snd_pcm_t*))                                                                             \
  X(hw_free, int, (snd_pcm_t*))                                                                             \
  X(hw_params, int, (snd_pcm_t*, snd_pcm_hw_params_t*))                                                     \
  X(hw_params_sizeof, size_t, ())                                                                           \
  X(hw_params_any, int, (snd_pcm_t*, snd_pcm_hw_params_t*))                                                 \
  X(hw_params_set_access, int, (snd_pcm_t*, snd_pcm_hw_params_t*, snd_pcm_access_t))                       \
  X(hw_params_set_format, int, (snd_pcm_t*, snd_pcm_hw_params_t*, snd_pcm_format_t))                       \
  X(hw_params_test_format, int, (snd_pcm_t*, snd_pcm_hw_params_t*, snd_pcm_format_t))                      \
  X(hw_params_set_channels, int, (snd_pcm_t*, snd_pcm_hw_params_t*, unsigned))                             \
  X(hw_params_set_rate, int, (snd_pcm_t*, snd_pcm_hw_params_t*, unsigned, int))                            \
  X(hw_params_set_period_size_near, int, (snd_pcm_t*, snd_pcm_hw_params_t*, snd_pcm_uframes_t*, int*))     \
  X(hw_params_set_buffer_size_near, int, (snd_pcm_t*, snd_pcm_hw_params_t*, snd_pcm_uframes_t*))           \
  X(hw_params_get_channels_min, int, (const snd_pcm_hw_params_t*, unsigned*))                              \
  X(hw_params_get_channels_max, int, (const snd_pcm_hw_params_t*, unsigned*))                              \
  X(hw_params_get_rate_min, int, (const snd_pcm_hw_params_t*, unsigned*, int*))                            \
  X(hw_params_get_rate_max, int, (const snd_pcm_hw_params_t*, unsigned*, int*))                            \
  X(hw_params_get_periods_min, int, (const snd_pcm_hw_params_t*, unsigned*, int*))                         \
  X(hw_params_get_periods_max, int, (const snd_pcm_hw_params_t*, unsigned*, int*))                         \
  X(hw_params_get_period_size_min, int, (const snd_pcm_hw_params_t*, snd_pcm_uframes_t*, int*))            \
  X(hw_params_get_period_size_max, int, (const snd_pcm_hw_params_t*, snd_pcm_uframes_t*, int*))            \
  X(hw_params_get_buffer_size_min, int, (const snd_pcm_hw_params_t*, snd_pcm_uframes_t*))                  \
  X(hw_params_get_buffer_size_max, int, (const snd_pcm_hw_params_t*, snd_pcm_uframes_t*))                  \
  X(sw_params_sizeof, size_t, ())                                                                           \
  X(sw_params_current, int, (snd_pcm_t*, snd_pcm_sw_params_t*))                                             \
  X(sw_params_get_boundary, int, (const snd_pcm_sw_params_t*, snd_pcm_uframes_t*))                          \
  X(sw_params_set_start_threshold, int, (snd_pcm_t*, snd_pcm_sw_params_t*, snd_pcm_uframes_t))              \
  X(sw_params_set_stop_threshold, int, (snd_pcm_t*, snd_pcm_sw_params_t*, snd_pcm_uframes_t))               \
  X(sw_params_set_avail_min, int, (snd_pcm_t*, snd_pcm_sw_params_t*, snd_pcm_uframes_t))                    \
  X(sw_params, int, (snd_pcm_t*, snd_pcm_sw_params_t*))                                                     \
  X(poll_descriptors_count, int, (snd_pcm_t*))                                                              \
  X(poll_descriptors, int, (snd_pcm_t*, struct pollfd*, unsigned))                                          \
  X(poll_descriptors_revents, int, (snd_pcm_t*, struct pollfd*, unsigned, unsigned short*))                \
  X(ioplug_create, int, (snd_pcm_ioplug_t*, const char*, snd_pcm_stream_t, int))                           \
  X(ioplug_set_param_list, int, (snd_pcm_ioplug_t*, int, unsigned, const unsigned*))                       \
  X(ioplug_set_param_minmax, int, (snd_pcm_ioplug_t*, int, unsigned, unsigned))

// One pointer for each row of the list, named without the snd_pcm_ prefix. The same list drives
// the lookup in resolve, so a row added there is both declared and found.
struct alsa_table {
#define FIELD(name, ret, args) ret(*name) args;
  USB48K_ALSA(FIELD)
#undef FIELD
};
constinit alsa_table A{};
// kOff lasts: after one missing function, later opens skip the lookup and go straight to the plain
// snd_pcm_open.
enum resolution { kUnresolved, kResolved, kOff };
constinit std::atomic<int> resolved{kUnresolved};

// Not locked: concurrent first calls resolve the same values.
bool resolve() {
  int state = resolved.load(std::memory_order_acquire);
  if (state != kUnresolved) return state == kResolved;
  alsa_table t{};
#define LOOKUP(name, ret, args)                                                   \
  t.name = reinterpret_cast<ret(*) args>(alsa_next("snd_pcm_" #name));            \
  if (!t.name) {                                                                  \
    bkn_log("usb48k: %s missing -- plain hw pcm\n", "snd_pcm_" #name);            \
    resolved.store(kOff, std::memory_order_release);                              \
    return false;                                                                 \
  }
  USB48K_ALSA(LOOKUP)
#undef LOOKUP
  A = t;
  // Stored after the copy into A, with release, so a thread that loads kResolved sees a filled
  // table. The local copy keeps a partly filled one from ever reaching A.
  resolved.store(kResolved, std::memory_order_release);
  return true;
}

struct usb48k_stats {
  const char* name;
  std::atomic<uint64_t> xruns{0}, dropped{0}, short_transfers{0}, short_frames{0}, starts{0}, prepares{0}, fifo_max{0};
  // The values at the last log line, in the order of the array in usb48k_stats_log. A new counter
  // needs a slot in both.
  uint64_t logged[7]{};
};
constinit usb48k_stats capt_stats{"capt"}, play_stats{"play"};
pthread_mutex_t stats_lock = PTHREAD_MUTEX_INITIALIZER;
constinit std::atomic<int> capture_wrapped{0};

// Relaxed order is enough, because the counters are only reported and no other data depends on
// them.
void count(std::atomic<uint64_t>& field, uint64_t n) { field.fetch_add(n, std::memory_order_relaxed); }

// One open stream. It comes zeroed from calloc and no constructor runs, so its members must be
// valid as all-zero bytes. Once ioplug_create has succeeded, cb_close frees it.
struct usb48k_stream {
  snd_pcm_ioplug_t io;  // first: ALSA hands the callbacks this record
  snd_pcm_t* slave;
  int playback;
  uint32_t frame_bytes;
  snd_pcm_uframes_t slave_period, slave_buffer;
  // Null until cb_hw_params succeeds and again after it fails to allocate, which is why cb_pointer
  // and cb_transfer test it.
  u48_converter* conv;
  int32_t* bounce;
  snd_pcm_uframes_t bounce_frames;
  // app_frames and hw_pointer count at 44.1 kHz, slave_written and prefill at 48 kHz. hw_pointer
  // is the highest position reported since the last prepare.
  uint64_t app_frames, slave_written, prefill, hw_pointer;
  usb48k_stats* stats;
};

usb48k_stream* of(snd_pcm_ioplug_t* io) { return static_cast<usb48k_stream*>(io->private_data); }
const char* dir_name(const usb48k_stream* s) { return s->playback ? "play" : "capt"; }

// Frames at 44.1 kHz as frames at 48 kHz, rounded up; and back, rounded down. In 64 bits.
snd_pcm_uframes_t to_usb(snd_pcm_uframes_t f) { return snd_pcm_uframes_t((uint64_t(f) * kUsbRate + kAppRate - 1) / kAppRate); }
// 441 app frames are exactly 480 USB frames. 100 become 109 (108.84 rounded up), and 109 go back
// to 100 (100.14 rounded down).
snd_pcm_uframes_t to_app(snd_pcm_uframes_t f) { return snd_pcm_uframes_t(uint64_t(f) * kAppRate / kUsbRate); }

// Playback: the FIFO into the slave, until it is empty or the slave full.
snd_pcm_sframes_t drain(usb48k_stream* s) {
  const int32_t* frames;
  // Peeking leaves the frames in the FIFO and only what the slave took is consumed, so a short or
  // refused write loses nothing.
  while (uint32_t k = u48_peek(s->conv, &frames)) {
    snd_pcm_sframes_t n = A.writei(s->slave, frames, k);
    // The slave is non-blocking, and -EAGAIN means it has no room now. The frames wait in the FIFO
    // for the next call.
    if (n == -EAGAIN || n == 0) break;
    if (n < 0) {
      count(s->stats->xruns, 1);
      return n;
    }
    u48_consume(s->conv, uint32_t(n));
    s->slave_written += uint64_t(n);
    if (uint32_t(n) < k) break;
  }
  return 0;
}

// Capture: what the slave holds, through the converter into the FIFO (fresh input wins).
snd_pcm_sframes_t read_slave(usb48k_stream* s) {
  for (;;) {
    snd_pcm_sframes_t avail = A.avail(s->slave);
    if (avail < 0) {
      count(s->stats->xruns, 1);
      return avail;
    }
    if (avail == 0) return 0;
    // A read is limited to what the bounce buffer holds, and the loop comes back for the rest.
    snd_pcm_uframes_t want = snd_pcm_uframes_t(avail) < s->bounce_frames ? snd_pcm_uframes_t(avail) : s->bounce_frames;
    snd_pcm_sframes_t n = A.readi(s->slave, s->bounce, want);
    if (n == -EAGAIN || n == 0) return 0;
    if (n < 0) {
      count(s->stats->xruns, 1);
      return n;
    }
    uint64_t dropped = 0;
    // The dropped count is in converted frames, at 44.1 kHz, because the FIFO sits behind the
    // resampler.
    u48_push(s->conv, s->bounce, uint32_t(n), 1, &dropped);
    if (dropped) count(s->stats->dropped, dropped);
    if (snd_pcm_uframes_t(n) < want) return 0;
  }
}

// Frames the slave has queued for playing (0 when its answer makes no sense).
uint64_t slave_queued(usb48k_stream* s) {
  // For playback, avail is the free room, so the remainder is queued: a buffer of 1024 with 300
  // free has 724 frames waiting.
  snd_pcm_sframes_t avail = A.avail(s->slave);
  if (avail < 0 || snd_pcm_uframes_t(avail) > s->slave_buffer) return 0;
  return s->slave_buffer - snd_pcm_uframes_t(avail);
}

int cb_start(snd_pcm_ioplug_t* io) {
  usb48k_stream* s = of(io);
  count(s->stats->starts, 1);
  if (s->playback) {
    drain(s);
    uint64_t queued = slave_queued(s);
    // The slave stops once its whole buffer is empty, so it must not start with nothing queued.
    // Silence tops it up to one period: with a period of 480 and 200 queued, 280 silent frames are
    // written. In playback nothing writes to bounce after its calloc, so it still holds zeros.
    if (queued < s->slave_period) {
      snd_pcm_sframes_t n = A.writei(s->slave, s->bounce, s->slave_period - queued);
      if (n > 0) {
        s->slave_written += uint64_t(n);
        // These frames did not come from the app, so cb_pointer has to take them out of the delay
        // again.
        s->prefill += uint64_t(n);
      }
    }
    drain(s);
  }
  // Writes do not start the slave, because its start threshold is set to the boundary. This call
  // does.
  return A.start(s->slave);
}

int cb_stop(snd_pcm_ioplug_t* io) { return A.drop(of(io)->slave); }

snd_pcm_sframes_t cb_pointer(snd_pcm_ioplug_t* io) {
  usb48k_stream* s = of(io);
  if (!s->conv) return 0;
  int64_t position;
  if (s->playback) {
    // Asking for the position also moves data, so the FIFO keeps emptying into the slave between
    // transfers.
    snd_pcm_sframes_t err = drain(s);
    if (err < 0) return err;
    int64_t queued = int64_t(slave_queued(s));
    int64_t played = int64_t(s->slave_written) - queued;
    if (played < 0) played = 0;
    // The calculation takes the silence to play first: with 240 frames of it and 100 played, 140
    // of the queued frames are not app audio.
    int64_t prefill_pending = int64_t(s->prefill) - played;
    if (prefill_pending < 0) prefill_pending = 0;
    // App audio not yet heard, in 48 kHz frames. Say the app gave 4410 frames, 4880 were written
    // to the slave including 240 of silence, 800 are queued and 160 are in the FIFO. Then 4080
    // have played, no silence is pending, and pending is 960. That is 882 app frames, so the
    // position is 3528.
    int64_t pending = queued + int64_t(u48_fill(s->conv)) - prefill_pending;
    if (pending < 0) pending = 0;
    position = int64_t(s->app_frames) - pending * kAppRate / kUsbRate;
    if (position < 0) position = 0;
  } else {
    snd_pcm_sframes_t err = read_slave(s);
    if (err < 0) return err;
    // Cuts the FIFO to one app buffer before the position is taken, so the frames reported as
    // ready do not exceed what that buffer can hold.
    uint32_t trimmed = u48_trim(s->conv, uint32_t(io->buffer_size));
    if (trimmed) count(s->stats->dropped, trimmed);
    position = int64_t(s->app_frames) + u48_fill(s->conv);
  }
  uint64_t fill = u48_fill(s->conv);
  if (fill > s->stats->fifo_max.load(std::memory_order_relaxed)) s->stats->fifo_max.store(fill, std::memory_order_relaxed);
  // The reported position must not go back, though the estimate may. ioplug gets an offset within
  // the buffer and takes a lower one for a wrap: with 1024 frames, a step from 1000 to 999 would
  // count as 1023 frames forward.
  if (uint64_t(position) > s->hw_pointer) s->hw_pointer = uint64_t(position);
  // The offset within the app's buffer: position 2500 with a buffer of 1024 gives 452.
  return snd_pcm_sframes_t(io->buffer_size ? s->hw_pointer % io->buffer_size : s->hw_pointer);
}

snd_pcm_sframes_t cb_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset,
                              snd_pcm_uframes_t size) {
  usb48k_stream* s = of(io);
  if (!s->conv) return -EBADFD;
  // `first` is in bits, hence the division by 8. Access is interleaved, so channel 0's address is
  // the start of the frame.
  char* base = static_cast<char*>(areas[0].addr) + areas[0].first / 8 + offset * s->frame_bytes;
  snd_pcm_uframes_t result = 0;
  if (s->playback) {
    result = u48_push(s->conv, reinterpret_cast<const int32_t*>(base), uint32_t(size), 0, nullptr);
    snd_pcm_sframes_t err = drain(s);
    // Once frames were pushed, the call has to report them, or ALSA could offer the same frames
    // again. A lasting slave error comes up in the next drain.
    if (err < 0 && result == 0) return err;
  } else {
    snd_pcm_sframes_t err = read_slave(s);
    if (err < 0) return err;
    auto* out = reinterpret_cast<int32_t*>(base);
    const int32_t* frames;
    while (result < size) {
      uint32_t k = u48_peek(s->conv, &frames);
      if (k == 0) break;
      // The last piece is cut to the room left in the app's area, and the remainder stays in the
      // FIFO.
      if (k > size - result) k = uint32_t(size - result);
      memcpy(out + result * io->channels, frames, size_t(k) * s->frame_bytes);
      u48_consume(s->conv, k);
      result += k;
    }
  }
  // Counts what was really moved and not what was asked, since cb_pointer builds the position on
  // it.
  s->app_frames += result;
  if (result < size) {
    count(s->stats->short_transfers, 1);
    count(s->stats->short_frames, size - result);
  }
  return snd_pcm_sframes_t(result);
}

void free_stream(usb48k_stream* s) {
  u48_free(s->conv);
  free(s->bounce);
  free(s);
}

int cb_close(snd_pcm_ioplug_t* io) {
  usb48k_stream* s = of(io);
  bkn_log("usb48k: %s close: %llu app frames since prepare\n", dir_name(s), (unsigned long long)s->app_frames);
  // Logged before free_stream, which frees the record that io itself is part of.
  usb48k_stats_log();
  A.close(s->slave);
  free_stream(s);
  return 0;
}

int cb_hw_params(snd_pcm_ioplug_t* io, snd_pcm_hw_params_t*) {
  usb48k_stream* s = of(io);
  const char* dir = dir_name(s);
  // The type is opaque, so its size has to come from the library at run time.
  auto* hw = static_cast<snd_pcm_hw_params_t*>(calloc(1, A.hw_params_sizeof()));
  auto* sw = static_cast<snd_pcm_sw_params_t*>(calloc(1, A.sw_params_sizeof()));
  if (!hw || !sw) {
    free(hw);
    free(sw);
    return -ENOMEM;
  }
  // These are requests: an app period of 441 asks for 480. The _near calls write back what the
  // slave can do, and those values size the buffers further down.
  snd_pcm_uframes_t period = to_usb(io->period_size), buffer = to_usb(io->buffer_size), boundary = 0;
  int err;
  if ((err = A.hw_params_any(s->slave, hw)) < 0 || (err = A.hw_params_set_access(s->slave, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
      (err = A.hw_params_set_format(s->slave, hw, SND_PCM_FORMAT_S32_LE)) < 0 ||
      (err = A.hw_params_set_channels(s->slave, hw, io->channels)) < 0 ||
      (err = A.hw_params_set_rate(s->slave, hw, kUsbRate, 0)) < 0 ||
      (err = A.hw_params_set_period_size_near(s->slave, hw, &period, nullptr)) < 0 ||
      (err = A.hw_params_set_buffer_size_near(s->slave, hw, &buffer)) < 0 || (err = A.hw_params(s->slave, hw)) < 0) {
    bkn_log("usb48k: %s slave hw_params failed (%d)\n", dir, err);
  } else if ((err = A.sw_params_current(s->slave, sw)) < 0 || (err = A.sw_params_get_boundary(sw, &boundary)) < 0 ||
             (err = A.sw_params_set_start_threshold(s->slave, sw, boundary)) < 0 ||
             (err = A.sw_params_set_stop_threshold(s->slave, sw, buffer)) < 0 ||
             (err = A.sw_params_set_avail_min(s->slave, sw, period)) < 0 || (err = A.sw_params(s->slave, sw)) < 0) {
    bkn_log("usb48k: %s slave sw_params failed (%d)\n", dir, err);
  }
  free(hw);
  free(sw);
  if (err < 0) return err;

  s->slave_period = period;
  s->slave_buffer = buffer;
  s->frame_bytes = io->channels * 4;
  // hw_params can be set more than once on an open stream, so the earlier converter and bounce
  // buffer are released before new ones are made.
  u48_free(s->conv);
  free(s->bounce);
  int quality = s->playback ? kPlayQuality : kCaptureQuality;
  // Counted in converted frames, so playback starts from the slave's buffer and capture from the
  // app's. A playback buffer of 1920 with a period of 480 gives 1920 + 960 + 64 = 2944. Capture
  // needs more than one app buffer, because cb_pointer trims only after read_slave has pushed.
  uint64_t fifo = s->playback ? buffer + 2 * period + 64 : io->buffer_size + 2 * period + 64;
  // In playback bounce is the period of silence for cb_start, in capture it receives what
  // read_slave fetches.
  s->bounce_frames = s->playback ? period : buffer;
  // The bound keeps the cast to uint32_t from cutting the size. A larger FIFO gives null and ends
  // in -ENOMEM.
  s->conv = fifo <= kU48MaxFifo ? (s->playback ? u48_new(io->channels, kAppRate, kUsbRate, quality, uint32_t(fifo), 1)
                                               : u48_new(io->channels, kUsbRate, kAppRate, quality, uint32_t(fifo), 0))
                                : nullptr;
  s->bounce = static_cast<int32_t*>(calloc(s->bounce_frames, s->frame_bytes));
  if (!s->conv || !s->bounce) {
    bkn_log("usb48k: %s converter alloc failed\n", dir);
    u48_free(s->conv);
    free(s->bounce);
    // Both pointers must be null again, since free_stream will free them at close and the
    // callbacks test conv.
    s->conv = nullptr;
    s->bounce = nullptr;
    return -ENOMEM;
  }
  bkn_log("usb48k: %s %u ch, app 44100 period %lu buffer %lu | usb 48000 period %lu buffer %lu, q%d, latency %d frames\n",
          dir, io->channels, (unsigned long)io->period_size, (unsigned long)io->buffer_size, (unsigned long)period,
          (unsigned long)buffer, quality, u48_latency(s->conv));
  return 0;
}

int cb_hw_free(snd_pcm_ioplug_t* io) { return A.hw_free(of(io)->slave); }

int cb_prepare(snd_pcm_ioplug_t* io) {
  usb48k_stream* s = of(io);
  count(s->stats->prepares, 1);
  // The counters and the converter have to restart together: cb_pointer combines them with the
  // FIFO fill, and one old value would shift the position.
  s->app_frames = s->slave_written = s->prefill = s->hw_pointer = 0;
  if (s->conv) u48_reset(s->conv);
  A.drop(s->slave);
  return A.prepare(s->slave);
}

// The app waits on the slave's own descriptors, so the wrapper needs none and sets poll_fd to -1.
// The slave's avail_min is one period, which sets the pace of the wake-ups.
int cb_poll_count(snd_pcm_ioplug_t* io) { return A.poll_descriptors_count(of(io)->slave); }
int cb_poll_descriptors(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned space) {
  return A.poll_descriptors(of(io)->slave, pfd, space);
}
int cb_poll_revents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned nfds, unsigned short* revents) {
  return A.poll_descriptors_revents(of(io)->slave, pfd, nfds, revents);
}

const snd_pcm_ioplug_callback_t kCallbacks = [] {
  // Zeroed first, so callbacks not set below stay null, which ioplug takes as not provided.
  snd_pcm_ioplug_callback_t c{};
  c.start = cb_start;
  c.stop = cb_stop;
  c.pointer = cb_pointer;
  c.transfer = cb_transfer;
  c.close = cb_close;
  c.hw_params = cb_hw_params;
  c.hw_free = cb_hw_free;
  c.prepare = cb_prepare;
  c.poll_descriptors_count = cb_poll_count;
  c.poll_descriptors = cb_poll_descriptors;
  c.poll_revents = cb_poll_revents;
  return c;
}();

// Period and buffer limits are in the slave's frames until constrain converts them.
struct slave_space {
  unsigned rate_min, rate_max, ch_min, ch_max, periods_min, periods_max;
  snd_pcm_uframes_t period_min, period_max, buffer_min, buffer_max;
  bool s32;
};

// The gadget's full configuration space; false when a getter fails.
bool read_space(snd_pcm_t* slave, slave_space* sp) {
  auto* hw = static_cast<snd_pcm_hw_params_t*>(calloc(1, A.hw_params_sizeof()));
  bool ok = hw && A.hw_params_any(slave, hw) >= 0 && A.hw_params_get_rate_min(hw, &sp->rate_min, nullptr) >= 0 &&
            A.hw_params_get_rate_max(hw, &sp->rate_max, nullptr) >= 0 &&
            A.hw_params_get_channels_min(hw, &sp->ch_min) >= 0 && A.hw_params_get_channels_max(hw, &sp->ch_max) >= 0 &&
            A.hw_params_get_periods_min(hw, &sp->periods_min, nullptr) >= 0 &&
            A.hw_params_get_periods_max(hw, &sp->periods_max, nullptr) >= 0 &&
            A.hw_params_get_period_size_min(hw, &sp->period_min, nullptr) >= 0 &&
            A.hw_params_get_period_size_max(hw, &sp->period_max, nullptr) >= 0 &&
            A.hw_params_get_buffer_size_min(hw, &sp->buffer_min) >= 0 &&
            A.hw_params_get_buffer_size_max(hw, &sp->buffer_max) >= 0;
  // Asked of the full space, before other choices narrow it. It is false when a getter failed.
  sp->s32 = ok && A.hw_params_test_format(slave, hw, SND_PCM_FORMAT_S32_LE) == 0;
  free(hw);
  return ok;
}

// What the stock may ask of the wrapper: the gadget's limits seen at 44.1 kHz.
int constrain(usb48k_stream* s, const slave_space& sp) {
  static const unsigned access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
  static const unsigned formats[] = {SND_PCM_FORMAT_S32_LE};
  // Slave periods of 480 to 4800 frames become 441 to 4410. Rounding down can reach 0, so the
  // lower limits are raised to 1 and 2 frames afterwards.
  snd_pcm_uframes_t pmin = to_app(sp.period_min), pmax = to_app(sp.period_max);
  snd_pcm_uframes_t bmin = to_app(sp.buffer_min), bmax = to_app(sp.buffer_max);
  if (pmin < 1) pmin = 1;
  if (bmin < 2) bmin = 2;
  // ioplug takes these limits in bytes as unsigned, so the product is formed in 64 bits and
  // capped: 32 channels of 40,000,000 frames would be 5,120,000,000 bytes and become
  // 4,294,967,295.
  auto bytes = [](uint64_t ch, uint64_t frames) {
    uint64_t b = ch * frames * 4;
    return unsigned(b > 0xffffffffu ? 0xffffffffu : b);
  };
  snd_pcm_ioplug_t* io = &s->io;
  int err;
  if ((err = A.ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, access)) < 0 ||
      (err = A.ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats)) < 0 ||
      (err = A.ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, sp.ch_min, sp.ch_max)) < 0 ||
      (err = A.ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, kAppRate, kAppRate)) < 0 ||
      (err = A.ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, sp.periods_min, sp.periods_max)) < 0 ||
      (err = A.ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, bytes(sp.ch_min, pmin),
                                       bytes(sp.ch_max, pmax))) < 0 ||
      (err = A.ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, bytes(sp.ch_min, bmin),
                                       bytes(sp.ch_max, bmax))) < 0)
    return err;
  bkn_log("usb48k: %s wrapper: ch %u-%u, periods %u-%u, app period %lu-%lu, buffer %lu-%lu frames\n", dir_name(s),
          sp.ch_min, sp.ch_max, sp.periods_min, sp.periods_max, (unsigned long)pmin, (unsigned long)pmax,
          (unsigned long)bmin, (unsigned long)bmax);
  return 0;
}

int plain_open(snd_pcm_t** out, const char* name, int stream, int mode) {
  return A.open(out, name, snd_pcm_stream_t(stream), mode);
}

}  // namespace

int usb48k_open(snd_pcm_t** out, const char* name, int stream, int mode) {
  if (!resolve()) {
    using open_fn = int (*)(snd_pcm_t**, const char*, snd_pcm_stream_t, int);
    // A is still empty on this path, so snd_pcm_open is looked up on its own.
    auto real = reinterpret_cast<open_fn>(alsa_next("snd_pcm_open"));
    return real ? real(out, name, snd_pcm_stream_t(stream), mode) : -ENOSYS;
  }
  // until the constructor accepted the stock build, every open is plain
  if (!out || !name || strcmp(name, kGadget) != 0 || !late_base()) return plain_open(out, name, stream, mode);
  bool playback = stream == SND_PCM_STREAM_PLAYBACK;
  const char* dir = playback ? "play" : "capt";
  // Cleared before the first step that can fail, so a capture open that ends up plain leaves 0.
  if (!playback) capture_wrapped.store(0, std::memory_order_relaxed);

  snd_pcm_t* slave = nullptr;
  // Opened non-blocking whatever the app asked for, because drain and read_slave end on -EAGAIN
  // and must not wait inside a callback. The app's own mode goes to ioplug_create.
  if (A.open(&slave, name, snd_pcm_stream_t(stream), mode | SND_PCM_NONBLOCK) < 0)
    return plain_open(out, name, stream, mode);
  slave_space sp{};
  bool space = read_space(slave, &sp);
  if (!space) bkn_log("usb48k: %s configuration space not read -- plain hw pcm\n", dir);
  // A gadget that accepts 44.1 kHz needs no converter: limits of 44100 to 48000 lead to the plain
  // open, 48000 to 48000 go on. The slave is closed first, as it could keep the device busy.
  if (!space || (sp.rate_min <= kAppRate && kAppRate <= sp.rate_max)) {
    A.close(slave);
    return plain_open(out, name, stream, mode);
  }
  if (sp.rate_min > kUsbRate || kUsbRate > sp.rate_max || !sp.s32) {
    bkn_log("usb48k: %s gadget rate %u-%u, no 48000 S32_LE -- plain hw pcm\n", dir, sp.rate_min, sp.rate_max);
    A.close(slave);
    return plain_open(out, name, stream, mode);
  }

  auto* s = static_cast<usb48k_stream*>(calloc(1, sizeof(usb48k_stream)));
  if (!s) {
    bkn_log("usb48k: %s stream record not allocated -- plain hw pcm\n", dir);
    A.close(slave);
    return plain_open(out, name, stream, mode);
  }
  s->slave = slave;
  s->playback = playback;
  s->stats = playback ? &play_stats : &capt_stats;
  s->io.version = SND_PCM_IOPLUG_VERSION;
  s->io.name = kGadget;
  s->io.poll_fd = -1;
  s->io.callback = &kCallbacks;
  s->io.private_data = s;
  int err = A.ioplug_create(&s->io, kGadget, snd_pcm_stream_t(stream), mode);
  if (err < 0) {
    bkn_log("usb48k: ioplug_create failed (%d) -- plain hw pcm\n", err);
    // Until ioplug_create succeeds, nothing else owns the slave and the record, so both are
    // released by hand.
    A.close(slave);
    free(s);
    return plain_open(out, name, stream, mode);
  }
  if ((err = constrain(s, sp)) < 0) {
    bkn_log("usb48k: constraints failed (%d) -- plain hw pcm\n", err);
    A.close(s->io.pcm);  // its close callback closes the slave and frees the record
    return plain_open(out, name, stream, mode);
  }
  *out = s->io.pcm;
  bkn_log("usb48k: %s: 44100 Hz app view on the %u Hz gadget\n", dir, kUsbRate);
  if (!playback) capture_wrapped.store(1, std::memory_order_relaxed);
  return 0;
}

int usb48k_capture_wrapped() { return capture_wrapped.load(std::memory_order_relaxed); }

void usb48k_stats_log() {
  // The lock guards `logged`, which two streams closing at once would both write. The counters are
  // atomics and can move on while they are read.
  pthread_mutex_lock(&stats_lock);
  for (usb48k_stats* st : {&capt_stats, &play_stats}) {
    uint64_t now[7] = {st->xruns, st->dropped, st->short_transfers, st->short_frames,
                       st->starts, st->prepares, st->fifo_max};
    // A direction whose counters have not changed since its last line is skipped.
    if (!memcmp(now, st->logged, sizeof now)) continue;
    memcpy(st->logged, now, sizeof now);
    char clock[16] = "?";
    time_t t = time(nullptr);
    struct tm tm;
    if (localtime_r(&t, &tm)) strftime(clock, sizeof clock, "%H:%M:%S", &tm);
    bkn_log("usb48k: %s stats %s: %lu starts, %lu prepares, %lu xruns, %lu dropped, %lu short (%lu frames), fifo max %lu\n",
            st->name, clock, (unsigned long)now[4], (unsigned long)now[5], (unsigned long)now[0],
            (unsigned long)now[1], (unsigned long)now[2], (unsigned long)now[3], (unsigned long)now[6]);
  }
  pthread_mutex_unlock(&stats_lock);
}

void usb48k_reset_for_tests() {
  // The next open then looks the functions up again and refills A. `logged` is cleared along with
  // the counters, so the comparison in usb48k_stats_log starts from zero as well.
  resolved.store(kUnresolved);
  A = {};
  capture_wrapped.store(0);
  for (usb48k_stats* st : {&capt_stats, &play_stats}) {
    st->xruns = st->dropped = st->short_transfers = st->short_frames = st->starts = st->prepares = st->fifo_max = 0;
    memset(st->logged, 0, sizeof st->logged);
  }
}
