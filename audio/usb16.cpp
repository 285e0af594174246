/*
 * Grows the stock's set of two stereo output buffers to ten, and changes which output pair a
 * track, pad or submix plays to. usb16_use arms the widening, usb16_gadget_config raises the
 * playback channel count before the gadget is built, and usb16_global_ob swaps a larger array into
 * the set and publishes that set through `widened`. The output count, the peaks line and the range
 * check on routes go by that pointer. A route request is checked on the caller's thread, packed
 * into one 64-bit word, and unpacked by route_apply on the stock UI thread.
 */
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
#include "core/padroute.h"
#include "core/peek.h"
#include "core/uipost.h"

namespace L = stock_layout;

namespace {

constexpr uint32_t kStockOuts = 2, kOuts = 10;
constinit bool on = false;
using resize_fn_t = void (*)(void* set, int frames);
constinit resize_fn_t resize_fn = nullptr;
// Null until a set has been widened. Its acquire loads pair with the release store that ends
// usb16_global_ob, so a thread that sees the pointer also sees the new array and count.
constinit std::atomic<void*> widened{nullptr};

char* entry(void* array, uint32_t i) { return static_cast<char*>(array) + size_t(i) * L::outbuf_size; }

}  // namespace

// %li accepts decimal, 0x hex and leading-0 octal. The result is the number of bits set in the
// mask, so 0x3ffff gives 18. An unreadable, zero or negative mask gives 0.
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
  // Just the first character counts: 0 or 1 overrides both the setting and the channel count, and
  // other text falls through to them.
  if (env && (env[0] == '0' || env[0] == '1')) return env[0] == '1';
  return setting_on && channels == 18;
}

void usb16_gadget_config(void* config, int channels) {
  int out = int(field_get<uint32_t>(config, L::gadget_cfg_playback_channels));
  // A playback count other than 2 is left alone, and so is the configuration when channels is 0
  // because the mask could not be read.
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
  // The last test makes the widening happen once: after a success, later calls return here until
  // usb16_use clears the pointer.
  if (!on || !resize_fn || !set || widened.load(std::memory_order_acquire)) return;
  void* array = field_get<void*>(set, L::outset_array);
  uint32_t count = field_get<uint32_t>(set, L::outset_count);
  // The element count in the 8 bytes before the array has to agree with the set's own count. If it
  // does not, the layout is not the one assumed here, and nothing has been written yet.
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
  // A copy byte for byte: at this point the old and the new array hold the same storage pointers
  // for the two stock entries.
  memcpy(wide, array, size_t(kStockOuts) * L::outbuf_size);
  for (uint32_t i = kStockOuts; i < kOuts; i++) {
    field_put<uint32_t>(entry(wide, i), L::outbuf_channels, 2);
    field_put<uint8_t>(entry(wide, i), L::outbuf_empty, 1);
  }
  field_put<void*>(set, L::outset_array, wide);
  field_put<uint32_t>(set, L::outset_count, kOuts);  // the old array stays allocated
  // The resize function is handed the set, so the new array and count must be in it first. Passing
  // entry 0's present frame count keeps the length unchanged. The loop afterwards checks each
  // entry's storage and length.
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
  // snprintf returns the length it wanted, so `used` can pass size, and the test ends the loop
  // before size - used could wrap. With size 40 and used 35, a 14-character item makes used 49 and
  // the loop stops.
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

namespace {

using set_route_t = void (*)(uintptr_t cell, const void* record);
constinit set_route_t set_route = nullptr;
using submix_fn_t = uintptr_t (*)(int index);
constinit submix_fn_t submix_program = nullptr;

// Inclusive upper bounds, kKinds too: the kinds are 0, 1 and 2.
constexpr int kKinds = 2, kIndexMax = 15, kPadMax = 127, kModeMax = 2;

// A null program has to stay 0, because adding the offsets would give a nonzero address that
// callers take for a cell.
uintptr_t program_cell(uintptr_t program) { return program ? program + L::program_strip + L::strip_route : 0; }

// The route cell of the command's target; 0 when it has none.
uintptr_t target_cell(int kind, int index, int pad) {
  if (kind == 1) return program_cell(submix_program ? submix_program(index) : 0);
  uintptr_t tracks[16];
  int n = padroute_drum_tracks(tracks);
  uintptr_t program = index < n ? peek_ptr(tracks[index] + L::track_program) : 0;
  if (!program || kind == 0) return program_cell(program);
  uintptr_t begin = peek_ptr(program + L::program_pads_begin), end = peek_ptr(program + L::program_pads_end);
  // The pad table holds 8-byte pointers. With two pads, end is begin + 16: pad 1 sits at offset 8
  // and is read, pad 2 would sit at 16 and gives 0.
  uintptr_t instr = begin && begin + 8 * uintptr_t(pad) < end ? peek_ptr(begin + 8 * uintptr_t(pad)) : 0;
  return instr ? instr + L::instr_out : 0;
}

struct cell_route {
  int32_t type = -1, index = -1, left = -1, right = -1;
  uint64_t mode = 0;
};

cell_route read_cell(uintptr_t cell) {
  cell_route r;
  r.type = int32_t(peek_u32(cell + L::route_type, uint32_t(-1)));
  r.index = int32_t(peek_u32(cell + L::route_index, uint32_t(-1)));
  if (peek_bytes(&r.mode, cell + L::route_mode, sizeof r.mode)) r.mode = 0;
  r.left = int32_t(peek_u32(cell + L::route_source_left, uint32_t(-1)));
  r.right = int32_t(peek_u32(cell + L::route_source_right, uint32_t(-1)));
  return r;
}

// The target is looked up here and not when the request is made, so the program in place when the
// UI thread runs this is the one routed.
void route_apply(void* captured) {
  uint64_t w;
  memcpy(&w, captured, sizeof w);
  int index = int(w & 0xff), pair = int(w >> 8 & 0xff), mode = int(w >> 16 & 0xff), kind = int(w >> 24 & 0xff),
      pad = int(w >> 32 & 0xff);
  uintptr_t cell = set_route ? target_cell(kind, index, pad) : 0;
  if (!cell) {
    bkn_log("usb16: usbout: no target (kind %d, %d, pad %d)\n", kind, index, pad);
    return;
  }
  cell_route was = read_cell(cell);
  unsigned char record[L::route_size] = {};
  // stereo keeps the stock's default map; a mono mode takes that side on both, at half gain
  const int32_t type = 2, to = pair, left = mode ? mode - 1 : 0, right = mode ? mode - 1 : 1;
  // Stereo gives sources 0,1 and channels 3, mode 1 gives 0,0 and 1, mode 2 gives 1,1 and 2.
  const int64_t channels = mode ? mode : 3;
  const float gain = mode ? 0.5f : 1.0f;
  field_put<int32_t>(record, L::route_type, type);
  field_put<int32_t>(record, L::route_index, to);
  field_put<int64_t>(record, L::route_mode, channels);
  field_put<int32_t>(record, L::route_source_left, left);
  field_put<int32_t>(record, L::route_source_right, right);
  field_put<float>(record, L::route_gain, gain);
  set_route(cell, record);
  cell_route now = read_cell(cell);
  bkn_log("usb16: usbout: kind %d %d pad %d (%d,%d) -> (2,%d) mode %d, now value (%d,%d) bm=%lu map=%d,%d audio (%d,%d)\n",
          kind, index, pad, was.type, was.index, pair, mode, now.type, now.index, (unsigned long)now.mode, now.left,
          now.right, now.type, now.index);
}

}  // namespace

void usb16_route_use(set_route_t writer, uintptr_t (*submix)(int index)) {
  set_route = writer;
  submix_program = submix;
}

// Keeps the writer that usb16_route_use stored. While no submix function is set, kind 1 finds no
// target.
void usb16_submixes(uintptr_t (*submix)(int index)) { submix_program = submix; }

void usb16_debug_route(int kind, int index, int pad, int pair, int mode) {
  int last_pair = usb16_outs() ? int(kOuts) - 1 : int(kStockOuts) - 1;
  if (kind < 0 || kind > kKinds || index < 0 || index > kIndexMax || pad < 0 || pad > kPadMax || pair < 0 ||
      pair > last_pair || mode < 0 || mode > kModeMax) {
    bkn_log("usb16: usbout: bad args (kind 0-2, track/submix 0-15, pad 0-127, sub 0-%d, mode 0-2)\n", last_pair);
    return;
  }
  // The check above keeps each value within its 8 bits. Index 3, pair 4, mode 1, kind 2, pad 5
  // pack to 0x502010403.
  uint64_t packed = uint64_t(index) | uint64_t(pair) << 8 | uint64_t(mode) << 16 | uint64_t(kind) << 24 |
                    uint64_t(pad) << 32;
  if (stock_post_fn post = uipost_fn())
    ui_post(post, route_apply, packed);
  else
    bkn_log("usb16: usbout: no stock UI queue -- not routed\n");
}
