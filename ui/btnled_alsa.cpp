// ALSA's raw MIDI write, exported so that the stock application's light messages reach the
// surface lights first; the real function is the next definition in the process.
#include <dlfcn.h>
#include <pthread.h>

#include "core/dynsym.h"
#include "ui/btnled.h"

namespace {
pthread_once_t found_once = PTHREAD_ONCE_INIT;

void find_next() {
  btnled_use_next(dynsym_fn<rawmidi_write_fn>(RTLD_NEXT, "snd_rawmidi_write"));
}
}  // namespace

extern "C" BKN_EXPORT ssize_t snd_rawmidi_write(snd_rawmidi_t* handle, const void* buffer, size_t length) {
  pthread_once(&found_once, find_next);
  return btnled_write(handle, buffer, length);
}
