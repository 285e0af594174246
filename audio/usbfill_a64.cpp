// The stock gadget's open, read and write, wrapped; and ALSA's buffer-size request, exported.
#include <cstdlib>

#include "audio/usbfill.h"
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/patch.h"

namespace {

// The stock functions as returned by stock_wrap; null where a wrap failed.
int (*stock_open)(void* gadget);
int (*stock_read)(void* gadget, void* frames, int count);
int (*stock_write)(void* gadget, void* frames, int count);

int open_wrap(void* gadget) {
  usbfill_open_begin();
  int result = stock_open(gadget);
  // Runs whatever the result, since the end step must clear the in-open flag and notice a playback
  // stream that did not open.
  usbfill_open_end(gadget);
  return result;
}
int read_wrap(void* gadget, void* frames, int count) {
  int result = stock_read(gadget, frames, count);
  // Counted after the call, so the state seen is the one this read left behind.
  usbfill_count(gadget, 1);
  return result;
}
int write_wrap(void* gadget, void* frames, int count) {
  int result = stock_write(gadget, frames, count);
  usbfill_count(gadget, 0);
  return result;
}

}  // namespace

void usbfill_init(uintptr_t base) {
  stock_open = stock_wrap(base, SYM_stock_gadget_open, open_wrap, "gadget_open");
  // Without this wrap the in-open flag is never set, so buffer requests pass through unchanged.
  if (!stock_open) bkn_log("usbfill: wrap failed -- stock USB fill\n");
  const char* dbg = getenv("BRAKMOD_DEBUG");
  usbfill_set_debug(dbg && dbg[0] == '1');
  stock_read = stock_wrap(base, SYM_stock_gadget_read, read_wrap, "gadget_read");
  stock_write = stock_wrap(base, SYM_stock_gadget_write, write_wrap, "gadget_write");
  // The two wraps are independent: if one fails, the other side still counts.
  if (!stock_read || !stock_write)
    bkn_log("usbfill: gadget block counters off (read %d, write %d)\n", stock_read != nullptr, stock_write != nullptr);
}

// Has ALSA's own name and C linkage, so callers can bind here; the body reaches the real function
// through alsa_next.
extern "C" BKN_EXPORT int snd_pcm_hw_params_set_buffer_size_near(snd_pcm_t* pcm, snd_pcm_hw_params_t* params,
                                                                 snd_pcm_uframes_t* size) {
  return usbfill_buffer_size_near(pcm, params, size);
}
