// Click repair on any capture data, read in blocks of any size, with closes in between: every
// sample it writes is one it read or the mean of two it read.
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/tuner/tuner_tap.h"
#include "audio/usbdeclick.h"

// The neighbours, as a gadget capture with the setting on.
uint32_t tuner_pcm_info(snd_pcm_t*) { return kPcmCapture | kPcmUsbRole | 2u << 8 | 10u; }
int settings_usb_declick() { return 1; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static char handle;
  auto* pcm = reinterpret_cast<snd_pcm_t*>(&handle);
  usbdeclick_reset_for_tests();
  int64_t lo = 0, hi = 0;  // the range of what was read
  while (size >= 2) {
    size_t frames = data[0] % 150;
    bool close = data[1] & 1;
    data += 2;
    size -= 2;
    frames = std::min(frames, size / 8);
    std::vector<int32_t> block(frames * 2);
    if (frames) memcpy(block.data(), data, frames * 8);
    data += frames * 8;
    size -= frames * 8;
    for (int32_t s : block) lo = std::min<int64_t>(lo, s), hi = std::max<int64_t>(hi, s);
    usbdeclick_read(pcm, frames ? block.data() : nullptr, snd_pcm_sframes_t(frames));
    for (int32_t v : block)
      if (v < lo || v > hi) abort();  // a mean of two samples lies between them
    if (close) usbdeclick_close(pcm);
  }
  usbdeclick_log();
  return 0;
}
