// An ALSA I/O plug-in of the simulated device for what ALSA's own plugins cannot do: a sink,
// at one fixed rate, that fails a write with -EPIPE when the stand-in asks for an xrun.
// Playback is taken at once; capture delivers silence.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "ioplug.h"

namespace {

struct sim_pcm {
  snd_pcm_ioplug_t io;
  bool xruns;  // this PCM takes the stand-in's xrun requests
};

// The stand-in's count of requested xruns (exported by the stock executable).
bool take_xrun_request() {
  static auto* requests = static_cast<std::atomic<int>*>(dlsym(RTLD_DEFAULT, "sim_xrun_requests"));
  if (!requests) return false;
  int n = requests->load();
  while (n > 0)
    if (requests->compare_exchange_weak(n, n - 1)) return true;
  return false;
}

int sim_start(snd_pcm_ioplug_t*) { return 0; }
int sim_stop(snd_pcm_ioplug_t*) { return 0; }

snd_pcm_sframes_t sim_pointer(snd_pcm_ioplug_t* io) {
  auto* s = static_cast<sim_pcm*>(io->private_data);
  if (s->xruns && take_xrun_request()) return -EPIPE;
  // playback is played as soon as it is written; capture always has a period waiting
  snd_pcm_uframes_t at = io->appl_ptr + (io->stream == SND_PCM_STREAM_CAPTURE ? io->period_size : 0);
  return snd_pcm_sframes_t(at % io->buffer_size);
}

snd_pcm_sframes_t sim_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset,
                               snd_pcm_uframes_t size) {
  if (io->stream == SND_PCM_STREAM_CAPTURE) snd_pcm_areas_silence(areas, offset, io->channels, size, io->format);
  return snd_pcm_sframes_t(size);
}

int sim_close(snd_pcm_ioplug_t* io) {
  auto* s = static_cast<sim_pcm*>(io->private_data);
  close(io->poll_fd);
  delete s;
  return 0;
}

const snd_pcm_ioplug_callback_t callbacks = [] {
  snd_pcm_ioplug_callback_t c{};
  c.start = sim_start;
  c.stop = sim_stop;
  c.pointer = sim_pointer;
  c.transfer = sim_transfer;
  c.close = sim_close;
  return c;
}();

int constrain(snd_pcm_ioplug_t* io, long rate) {
  static const unsigned access[] = {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_RW_NONINTERLEAVED};
  static const unsigned formats[] = {SND_PCM_FORMAT_S16_LE, SND_PCM_FORMAT_S24_LE, SND_PCM_FORMAT_S32_LE,
                                     SND_PCM_FORMAT_FLOAT_LE};
  int err;
  if ((err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 2, access)) < 0) return err;
  if ((err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 4, formats)) < 0) return err;
  if ((err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 32)) < 0) return err;
  if ((err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, rate ? rate : 8000, rate ? rate : 192000)) < 0)
    return err;
  if ((err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 1 << 20)) < 0) return err;
  return snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
}

}  // namespace

extern "C" SND_PCM_PLUGIN_DEFINE_FUNC(sim) {
  long rate = 0;
  bool xruns = false;
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, conf) {
    snd_config_t* n = snd_config_iterator_entry(i);
    const char* id;
    if (snd_config_get_id(n, &id) < 0) continue;
    if (!strcmp(id, "comment") || !strcmp(id, "type") || !strcmp(id, "hint")) continue;
    if (!strcmp(id, "rate") && snd_config_get_integer(n, &rate) == 0) continue;
    if (!strcmp(id, "xrun")) {
      xruns = snd_config_get_bool(n) > 0;
      continue;
    }
    SNDERR("sim: unknown field %s", id);
    return -EINVAL;
  }
  (void)root;
  auto* s = new sim_pcm{};
  s->xruns = xruns;
  return make_ioplug(s, "simulated device", &callbacks, name, stream, mode,
                     [rate](snd_pcm_ioplug_t* io) { return constrain(io, rate); }, pcmp);
}
extern "C" {
SND_PCM_PLUGIN_SYMBOL(sim);
}
