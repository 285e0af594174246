#include "audio/usb16.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <new>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/fields.h"

namespace L = stock_layout;

namespace {

constexpr uint32_t kStockOuts = 2, kOuts = 10;
constinit bool on = false;
using resize_fn_t = void (*)(void* set, int frames);
constinit resize_fn_t resize_fn = nullptr;
constinit std::atomic<void*> widened{nullptr};

char* entry(void* array, uint32_t i) { return static_cast<char*>(array) + size_t(i) * L::outbuf_size; }

}  // namespace

int usb16_gadget_channels(const char* path) {
  FILE* f = fopen(path, "re");
  if (!f) return 0;
  long mask = 0;
  int parsed = fscanf(f, "%li", &mask);
  fclose(f);
  if (parsed != 1 || mask <= 0) return 0;
  return __builtin_popcountl(static_cast<unsigned long>(mask));
}

bool usb16_switch(const char* env, int setting_on, int channels) {
  if (env && (env[0] == '0' || env[0] == '1')) return env[0] == '1';
  return setting_on && channels == 18;
}

void usb16_gadget_config(void* config, int channels) {
  int out = int(field_get<uint32_t>(config, L::gadget_cfg_playback_channels));
  if (out == 2 && channels >= 2 && channels <= 27) {
    field_put<uint32_t>(config, L::gadget_cfg_playback_channels, uint32_t(channels));
    bkn_log("usb16: gadget ctor: playback count %d -> %d\n", out, channels);
  } else {
    bkn_log("usb16: gadget ctor: p_chmask ch=%d cfg out=%d -- stock kept\n", channels, out);
  }
}

void usb16_use(bool switch_on, void (*resize)(void* set, int frames)) {
  on = switch_on;
  resize_fn = resize;
  widened.store(nullptr);
}

int usb16_outs() { return widened.load(std::memory_order_acquire) ? int(kOuts) : 0; }

void usb16_global_ob(void* set) {
  if (!on || !resize_fn || !set || widened.load(std::memory_order_acquire)) return;
  void* array = field_get<void*>(set, L::outset_array);
  uint32_t count = field_get<uint32_t>(set, L::outset_count);
  uint64_t cookie = array ? field_get<uint64_t>(static_cast<char*>(array) - 8, 0) : 0;
  if (count != kStockOuts || !array || cookie != kStockOuts) {
    bkn_log("usb16: global OB=0x%lx count=%u header=%lu -- unexpected, stock kept\n", (unsigned long)set, count,
            (unsigned long)cookie);
    return;
  }
  // from the stock's own operator new[], with its element count before the array, so the
  // stock's delete[] of the set matches
  size_t bytes = 8 + size_t(kOuts) * L::outbuf_size;
  auto* block = static_cast<char*>(::operator new[](bytes, std::nothrow));
  if (!block) {
    bkn_log("usb16: calloc failed -- stock kept\n");
    return;
  }
  memset(block, 0, bytes);
  field_put<uint64_t>(block, 0, kOuts);
  void* wide = block + 8;
  memcpy(wide, array, size_t(kStockOuts) * L::outbuf_size);
  for (uint32_t i = kStockOuts; i < kOuts; i++) {
    field_put<uint32_t>(entry(wide, i), L::outbuf_channels, 2);
    field_put<uint8_t>(entry(wide, i), L::outbuf_empty, 1);
  }
  field_put<void*>(set, L::outset_array, wide);
  field_put<uint32_t>(set, L::outset_count, kOuts);  // the old array stays allocated
  int frames = int(field_get<uint32_t>(entry(wide, 0), L::outbuf_frames));
  resize_fn(set, frames);
  for (uint32_t i = 0; i < kOuts; i++) {
    int got = int(field_get<uint32_t>(entry(wide, i), L::outbuf_frames));
    if (!field_get<void*>(entry(wide, i), L::outbuf_storage) || got != frames)
      bkn_log("usb16: WARNING out %d not allocated (frames %d)\n", int(i), got);
  }
  widened.store(set, std::memory_order_release);
  bkn_log("usb16: global OB=0x%lx outs 2 -> %d (array 0x%lx -> 0x%lx) frames=%d\n", (unsigned long)set, int(kOuts),
          (unsigned long)array, (unsigned long)wide, frames);
}

bool usb16_peaks_line(char* out, size_t size) {
  void* set = widened.load(std::memory_order_acquire);
  if (!set || size == 0) return false;
  void* array = field_get<void*>(set, L::outset_array);
  uint32_t count = field_get<uint32_t>(set, L::outset_count);
  int used = snprintf(out, size, "usb16: count=%u peaks", count);
  for (uint32_t i = 0; i < count && i < kOuts && used > 0 && size_t(used) < size; i++) {
    const char* e = entry(array, i);
    float peak[2] = {0, 0};
    auto** pointers = field_get<float**>(e, L::outbuf_pointers);
    uint32_t frames = field_get<uint32_t>(e, L::outbuf_frames), channels = field_get<uint32_t>(e, L::outbuf_channels);
    if (!field_get<uint8_t>(e, L::outbuf_empty) && pointers)
      for (uint32_t c = 0; c < 2 && c < channels; c++)
        for (uint32_t f = 0; pointers[c] && f < frames; f++) peak[c] = std::max(peak[c], std::fabs(pointers[c][f]));
    used += snprintf(out + used, size - size_t(used), " %u:%.3f/%.3f", i, double(peak[0]), double(peak[1]));
  }
  return true;
}
