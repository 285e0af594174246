// What the simulated device's ALSA I/O plug-ins share: a PCM over a record that begins with
// its snd_pcm_ioplug_t, always ready to poll (the stand-in paces itself).
#pragma once
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

// Creates the PCM and applies constrain(&record->io); on failure the record is gone (deleted
// here, or by the plug-in's close callback once the PCM existed).
template <typename Record, typename Constrain>
int make_ioplug(Record* r, const char* label, const snd_pcm_ioplug_callback_t* callbacks, const char* name,
                snd_pcm_stream_t stream, int mode, Constrain constrain, snd_pcm_t** pcmp) {
  r->io.version = SND_PCM_IOPLUG_VERSION;
  r->io.name = label;
  r->io.callback = callbacks;
  r->io.private_data = r;
  r->io.poll_fd = eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK);
  r->io.poll_events = stream == SND_PCM_STREAM_PLAYBACK ? POLLOUT : POLLIN;
  int err = snd_pcm_ioplug_create(&r->io, name, stream, mode);
  if (err < 0) {
    close(r->io.poll_fd);
    delete r;
    return err;
  }
  if ((err = constrain(&r->io)) < 0) {
    snd_pcm_ioplug_delete(&r->io);
    return err;
  }
  *pcmp = r->io.pcm;
  return 0;
}
