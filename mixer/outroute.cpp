/*
 * Lists the outputs a strip may be routed to, finds the strip's present route in that list, writes
 * a chosen one and makes its label. Routes are read from the strip's memory on each call, and
 * nothing is cached here. The order outroute_options builds is shared by the rest: outroute_index
 * returns a position in it and outroute_zone turns that position into a fraction. Submixes, USB
 * pairs and the route writer come through nb, whose null entries shorten the lists or make a write
 * return 0.
 */
#include "mixer/outroute.h"

#include <cstdio>

#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/peek.h"

namespace {

namespace L = stock_layout;
constexpr int kMaxOptions = 34;

// Knob FX and the USB outputs join here.
outroute_neighbours nb = {
    .knobfx_route = nullptr,
    .knobfx_submix = nullptr,
    .knobfx_submix_count = nullptr,
    .usb16_outs = nullptr,
};

int usb_pairs() { return nb.usb16_outs ? nb.usb16_outs() : 0; }

struct route {
  int type, index, mode;  // -1 when unreadable
};

// A field that cannot be read becomes -1, which matches no choice and gets no label.
route read_route(uintptr_t strip) {
  if (!strip) return {-1, -1, -1};
  uintptr_t r = strip + L::strip_route;
  uint64_t mode;
  if (peek_bytes(&mode, r + L::route_mode, sizeof mode) != 0) mode = uint64_t(-1);
  return {int32_t(peek_u32(r + L::route_type, uint32_t(-1))), int32_t(peek_u32(r + L::route_index, uint32_t(-1))),
          int32_t(mode)};
}

bool usb_pair(const route& r, int pairs) { return r.type == 2 && r.index >= 2 && r.index < pairs; }

// The USB channels a route sends to: two bits per pair p at bit 2 (p - 1), left then right.
uint64_t usb_bits(const route& r, int pairs) {
  // Index 32 is the last that fits: its two bits start at 62. Pair 2 gives 4 for left, 8 for right
  // and 12 for stereo, so left and right of one pair do not count as shared.
  if (!usb_pair(r, pairs) || r.index > 32) return 0;
  uint64_t pair = r.mode == 1 ? 1 : r.mode == 2 ? 2 : 3;
  return pair << (2 * (r.index - 1));
}

// Another strip, a drum track's or a submix's, sends to one of this route's USB channels.
bool usb_shared(uintptr_t strip, const route& r, int pairs) {
  uint64_t mine = usb_bits(r, pairs);
  uintptr_t tracks[16];
  int n = padroute_drum_tracks(tracks);
  for (int i = 0; i < n; i++) {
    uintptr_t program = peek_ptr(tracks[i] + L::track_program);
    uintptr_t other = program ? program + L::program_strip : 0;
    if (other && other != strip && (usb_bits(read_route(other), pairs) & mine)) return true;
  }
  // Both hooks are needed before the count is used, so the loop never calls a null knobfx_submix.
  int submixes = nb.knobfx_submix && nb.knobfx_submix_count ? nb.knobfx_submix_count() : 0;
  for (int j = 0; j < submixes; j++) {
    uintptr_t other = nb.knobfx_submix(j);
    if (other && other != strip && (usb_bits(read_route(other), pairs) & mine)) return true;
  }
  return false;
}

}  // namespace

void outroute_use(const outroute_neighbours& neighbours) { nb = neighbours; }

int outroute_options(int kind, outroute_option* options, int max) {
  int u = usb_pairs();
  if (kind == 2 && u == 0) return 0;
  int s = kind == 2 || !nb.knobfx_submix_count ? 0 : nb.knobfx_submix_count();
  int n = 0;
  auto add = [&](int type, int index, int channels) {
    // Choices past max are dropped, so the count returned never exceeds the caller's array.
    if (n < max) options[n++] = {type, index, channels};
  };
  if (kind == 0) add(0, 0, 3);
  for (int j = 0; j < s; j++) add(1, j, 3);
  add(2, 0, 3);
  // Single channels come before the stereo pairs. Kind 1 with 2 submixes and 4 USB pairs gives 9
  // choices: two submixes, Master, left and right of pairs 2 and 3, then both in stereo.
  if (kind != 0 && u > 2) {
    for (int p = 2; p < u; p++) {
      add(2, p, 1);
      add(2, p, 2);
    }
    for (int p = 2; p < u; p++) add(2, p, 3);
  }
  return n;
}

int outroute_index(const outroute_option* options, int count, uintptr_t strip) {
  // The mode counts only for USB pairs, where three choices share one type and index; elsewhere
  // any mode matches.
  route r = read_route(strip);
  int pairs = usb_pairs();
  for (int i = 0; i < count; i++)
    if (options[i].type == r.type && options[i].index == r.index &&
        (!usb_pair(r, pairs) || options[i].channels == r.mode))
      return i;
  return -1;
}

float outroute_zone(int kind, uintptr_t strip) {
  outroute_option options[kMaxOptions];
  int count = outroute_options(kind, options, kMaxOptions);
  int i = outroute_index(options, count, strip);
  if (i < 0) return -1;
  // The third of 9 choices gives 2 / 8 = 0.25. A lone choice gives 0, as the division would be 0 /
  // 0.
  return count == 1 ? 0 : float(i) / float(count - 1);
}

int outroute_write(uintptr_t route_record, const outroute_option* option) {
  if (!nb.knobfx_route || !route_record || !option) return 0;
  int r = nb.knobfx_route(route_record, option->type, option->index);
  // A single channel is set after knobfx_route, so these values stand last: both sides take the
  // same source, 0 for left or 1 for right, at half gain.
  if (option->channels == 1 || option->channels == 2) {
    auto* rec = reinterpret_cast<unsigned char*>(route_record);
    int32_t source = option->channels - 1;
    int64_t mode = option->channels;
    float gain = 0.5f;
    __builtin_memcpy(rec + L::route_mode, &mode, sizeof mode);
    __builtin_memcpy(rec + L::route_source_left, &source, sizeof source);
    __builtin_memcpy(rec + L::route_source_right, &source, sizeof source);
    __builtin_memcpy(rec + L::route_gain, &gain, sizeof gain);
  }
  return r;
}

void outroute_name(uintptr_t strip, int track_number, char* buffer, size_t size) {
  if (!size) return;
  buffer[0] = 0;
  route r = read_route(strip);
  int pairs = usb_pairs();
  // USB pairs are tested first, as their indexes also fit the Out case below. Index 3 reads "U5/6"
  // as a USB pair but "Out 7/8" otherwise. A route that fits no case leaves the label empty.
  if (usb_pair(r, pairs)) {
    const char* shared = usb_shared(strip, r, pairs) ? "+" : "";
    int i = r.index;
    if (r.mode == 1 || r.mode == 2)
      snprintf(buffer, size, "USB %d%s", r.mode == 1 ? 2 * i - 1 : 2 * i, shared);
    else
      snprintf(buffer, size, "U%d/%d%s", 2 * i - 1, 2 * i, shared);
  } else if (r.type == 0 && r.index == 0) {
    if (track_number >= 1)
      snprintf(buffer, size, "Track %d", track_number);
    else
      snprintf(buffer, size, "Track");
  } else if (r.type == 1 && r.index >= 0 && r.index <= 7) {
    snprintf(buffer, size, "Sub %d", r.index + 1);
  } else if (r.type == 2 && r.index == 0) {
    snprintf(buffer, size, "Master");
  } else if (r.type == 2 && r.index >= 1 && r.index <= 7) {
    snprintf(buffer, size, "Out %d/%d", 2 * r.index + 1, 2 * r.index + 2);
  }
}
