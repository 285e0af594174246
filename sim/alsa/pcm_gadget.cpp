// The device's USB audio gadget as an ALSA I/O plug-in. What the USB host takes decides the
// offer (SIM_GADGET): "44100" (the default, S16_LE or S32_LE), "48000" (S32_LE only), "both"
// (44100 and 48000) or "48000-s16" (S16_LE only). The gadget runs on the stand-in's audio
// clock (the frames its audio thread has run, at 44.1 kHz): playback is taken as that clock
// plays it and kept in /tmp/usb_out.raw (the stream's own format and channels); capture
// delivers /tmp/usb_in.raw (S32 stereo frames at the gadget's rate), then silence.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ioplug.h"

namespace {

constexpr unsigned kClockRate = 44100;
constexpr const char* kOutFile = "/tmp/usb_out.raw";
constexpr const char* kInFile = "/tmp/usb_in.raw";

struct gadget_pcm {
  snd_pcm_ioplug_t io;
  uint64_t origin;       // the clock when the stream started
  snd_pcm_uframes_t hw;  // frames played or captured since the start
  int out_fd, in_fd;
};

// Frames the stand-in's audio thread has run (exported by the stock executable).
uint64_t clock_frames() {
  static auto* frames = static_cast<std::atomic<uint64_t>*>(dlsym(RTLD_DEFAULT, "sim_audio_frames"));
  return frames ? frames->load() : 0;
}

// The clock in the stream's own frames.
uint64_t clocked(const gadget_pcm* g) { return (clock_frames() - g->origin) * g->io.rate / kClockRate; }

int gadget_start(snd_pcm_ioplug_t* io) {
  auto* g = static_cast<gadget_pcm*>(io->private_data);
  g->origin = clock_frames();
  g->hw = 0;
  return 0;
}
int gadget_stop(snd_pcm_ioplug_t*) { return 0; }

// Time passes only between the stand-in's periods, so a blocking reader or writer must never
// wait for the gadget: playback plays what the clock allows, never past what was written, but
// always keeps room for a period; capture starts with the buffer less a period waiting, gains
// what the clock brings and never holds more than that (the oldest frames are lost).
snd_pcm_sframes_t gadget_pointer(snd_pcm_ioplug_t* io) {
  auto* g = static_cast<gadget_pcm*>(io->private_data);
  uint64_t at = clocked(g);
  if (io->stream == SND_PCM_STREAM_PLAYBACK) {
    uint64_t appl = g->hw + snd_pcm_ioplug_hw_avail(io, io->hw_ptr, io->appl_ptr);
    uint64_t room = io->buffer_size - io->period_size;
    if (appl > room && at < appl - room) at = appl - room;
    if (at > appl) at = appl;
  } else {
    uint64_t appl = g->hw - snd_pcm_ioplug_avail(io, io->hw_ptr, io->appl_ptr);
    uint64_t cushion = io->buffer_size - io->period_size;
    at += cushion;
    if (at > appl + cushion) at = appl + cushion;
  }
  if (at > g->hw) g->hw = snd_pcm_uframes_t(at);
  return snd_pcm_sframes_t(g->hw % io->buffer_size);
}

unsigned sample_bytes(snd_pcm_format_t format) { return format == SND_PCM_FORMAT_S16_LE ? 2 : 4; }

void write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n <= 0) return;
    data += n;
    size -= size_t(n);
  }
}

// One frame of the capture file (S32 stereo) as the stream's channels and format.
void capture_frame(gadget_pcm* g, char* out) {
  int32_t lr[2] = {0, 0};
  if (g->in_fd >= 0 && read(g->in_fd, lr, sizeof lr) != sizeof lr) lr[0] = lr[1] = 0;
  unsigned bytes = sample_bytes(g->io.format);
  for (unsigned c = 0; c < g->io.channels; c++) {
    int32_t v = c < 2 ? lr[c] : 0;
    if (bytes == 2) {
      int16_t s = int16_t(v >> 16);
      memcpy(out + c * 2, &s, 2);
    } else {
      memcpy(out + c * 4, &v, 4);
    }
  }
}

snd_pcm_sframes_t gadget_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset,
                                  snd_pcm_uframes_t size) {
  auto* g = static_cast<gadget_pcm*>(io->private_data);
  unsigned frame_bytes = io->channels * sample_bytes(io->format);
  char* at = static_cast<char*>(areas[0].addr) + areas[0].first / 8 + offset * frame_bytes;
  if (io->stream == SND_PCM_STREAM_PLAYBACK) {
    if (g->out_fd < 0) g->out_fd = open(kOutFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (g->out_fd >= 0) write_all(g->out_fd, at, size * frame_bytes);
  } else {
    if (g->in_fd < 0) g->in_fd = open(kInFile, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    for (snd_pcm_uframes_t i = 0; i < size; i++) capture_frame(g, at + i * frame_bytes);
  }
  return snd_pcm_sframes_t(size);
}

int gadget_close(snd_pcm_ioplug_t* io) {
  auto* g = static_cast<gadget_pcm*>(io->private_data);
  close(io->poll_fd);
  if (g->out_fd >= 0) close(g->out_fd);
  if (g->in_fd >= 0) close(g->in_fd);
  delete g;
  return 0;
}

const snd_pcm_ioplug_callback_t callbacks = [] {
  snd_pcm_ioplug_callback_t c{};
  c.start = gadget_start;
  c.stop = gadget_stop;
  c.pointer = gadget_pointer;
  c.transfer = gadget_transfer;
  c.close = gadget_close;
  return c;
}();

struct offer {
  const char* name;
  unsigned rates[2];
  unsigned nrates;
  unsigned formats[2];
  unsigned nformats;
};
const offer kOffers[] = {
    {"44100", {44100}, 1, {SND_PCM_FORMAT_S16_LE, SND_PCM_FORMAT_S32_LE}, 2},
    {"48000", {48000}, 1, {SND_PCM_FORMAT_S32_LE}, 1},
    {"both", {44100, 48000}, 2, {SND_PCM_FORMAT_S16_LE, SND_PCM_FORMAT_S32_LE}, 2},
    {"48000-s16", {48000}, 1, {SND_PCM_FORMAT_S16_LE}, 1},
};

const offer* chosen_offer() {
  const char* name = getenv("SIM_GADGET");
  if (!name || !*name) return &kOffers[0];
  for (const offer& o : kOffers)
    if (!strcmp(o.name, name)) return &o;
  return nullptr;
}

int constrain(snd_pcm_ioplug_t* io, const offer& o) {
  static const unsigned access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
  int err;
  if ((err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, access)) < 0) return err;
  if ((err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, o.nformats, o.formats)) < 0) return err;
  if ((err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 32)) < 0) return err;
  if ((err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_RATE, o.nrates, o.rates)) < 0) return err;
  if ((err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 16, 1 << 20)) < 0) return err;
  return snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
}

}  // namespace

extern "C" SND_PCM_PLUGIN_DEFINE_FUNC(gadget) {
  (void)root;
  (void)conf;
  const offer* o = chosen_offer();
  if (!o) {
    SNDERR("gadget: unknown SIM_GADGET %s", getenv("SIM_GADGET"));
    return -EINVAL;
  }
  auto* g = new gadget_pcm{};
  g->out_fd = g->in_fd = -1;
  return make_ioplug(g, "simulated USB gadget", &callbacks, name, stream, mode,
                     [o](snd_pcm_ioplug_t* io) { return constrain(io, *o); }, pcmp);
}
extern "C" {
SND_PCM_PLUGIN_SYMBOL(gadget);
}
