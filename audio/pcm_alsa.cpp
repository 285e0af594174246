// The ALSA PCM calls of the stock application land here first: the library is loaded ahead
// of ALSA and exports them under ALSA's names and prototypes.
#include "audio/pcm.h"
#include "audio/usb48k.h"

extern "C" {
BKN_EXPORT snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t frames) {
  return pcm_writei(pcm, buffer, frames);
}
BKN_EXPORT snd_pcm_sframes_t snd_pcm_writen(snd_pcm_t* pcm, void** buffers, snd_pcm_uframes_t frames) {
  return pcm_writen(pcm, buffers, frames);
}
BKN_EXPORT snd_pcm_sframes_t snd_pcm_readi(snd_pcm_t* pcm, void* buffer, snd_pcm_uframes_t frames) {
  return pcm_readi(pcm, buffer, frames);
}
BKN_EXPORT snd_pcm_sframes_t snd_pcm_readn(snd_pcm_t* pcm, void** buffers, snd_pcm_uframes_t frames) {
  return pcm_readn(pcm, buffers, frames);
}
BKN_EXPORT int snd_pcm_hw_params(snd_pcm_t* pcm, snd_pcm_hw_params_t* params) { return pcm_hw_params(pcm, params); }
BKN_EXPORT int snd_pcm_close(snd_pcm_t* pcm) { return pcm_close(pcm); }
BKN_EXPORT int snd_pcm_wait(snd_pcm_t* pcm, int timeout) { return pcm_wait(pcm, timeout); }
BKN_EXPORT int snd_pcm_open(snd_pcm_t** pcm, const char* name, int stream, int mode) {
  return usb48k_open(pcm, name, stream, mode);
}
}
