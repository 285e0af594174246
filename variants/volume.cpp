// The volume overlay (region 64). The parser thread notes K3 and SHIFT; the overlay thread
// decides every 50 ms whether the corner shows it; the paint runs under the overlay lock.
#include "variants/volume.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/gate.h"
#include "core/peek.h"
#include "core/sfa.h"
#include "ui/a11y.h"
#include "ui/overlay.h"
#include "ui/text.h"

namespace {

constexpr int kLabelSize = 768;  // the label's text size, 1/64 pixel
constexpr uint32_t kBarOff = 0x45454D;

int64_t clock_monotonic_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
using clock_fn = int64_t (*)();
constinit clock_fn now = clock_monotonic_ms;

constinit std::atomic<float> shown_volume{-1.0f};  // what the overlay shows; negative: unknown
constinit std::atomic<int> shift_on;
constinit std::atomic<int64_t> k3_ms{INT64_MIN / 2};

// The overlay thread's own.
int audio_latched, covered, region_shown;
float drawn_volume = -1;

// "Prev. Vol." as an alpha mask, rendered once by the text renderer on the overlay thread; the
// paint reads it only once it is ready.
uint8_t mask[kVolumeMaskH][kVolumeMaskW];
std::atomic<bool> mask_ready;

void render_mask() {
  if (mask_ready.load()) return;
  uint32_t white_on_black[kVolumeMaskH * kVolumeMaskW] = {};
  // the label has no descenders: its baseline is the mask's last row
  if (text_draw_quiet(white_on_black, kVolumeMaskW, kVolumeMaskH, 0, kVolumeMaskH - 1, "Prev. Vol.", 0xFFFFFF,
                      kLabelSize) <= 0)
    return;  // the renderer is not up yet: the next cycle tries again
  for (int y = 0; y < kVolumeMaskH; y++)
    for (int x = 0; x < kVolumeMaskW; x++) mask[y][x] = uint8_t(white_on_black[y * kVolumeMaskW + x] & 0xFF);
  mask_ready.store(true);
}

void draw_label(uint32_t* pixels, int stride) {
  if (!mask_ready.load()) return;
  for (int y = 0; y < kVolumeMaskH; y++)
    for (int x = 0; x < kVolumeMaskW; x++)
      if (mask[y][x]) pixels[y * stride + x] = volume_blend(pixels[y * stride + x], mask[y][x]);
}

int sample_select_candidate(int shift) {
  uintptr_t fsel = context_fsel_object();
  if (context_sample_select_active() && fsel && !context_other_screen_active(fsel)) {
    if (!shift) audio_latched = context_selected_is_audio();
    return audio_latched;
  }
  if (!shift) audio_latched = 0;
  return 0;
}

int corner_covered() {
  uint32_t stock[kVolumeW * kVolumeH];
  if (overlay_stock_rect(stock, kVolumeX, kVolumeY, kVolumeW, kVolumeH) != 0) return 0;
  return volume_covered(stock, kVolumeW * kVolumeH);
}

// The accessibility text reads the overlay from a buffer of its own, as drawn.
void report(float volume) {
  uint32_t buf[kVolumeW * kVolumeH] = {};
  draw_label(buf, kVolumeW);
  char text[32];
  snprintf(text, sizeof text, "Prev. Vol.: %d%%", int(std::lround(volume * 100)));
  a11y_own_text(buf, kVolumeW, 0, kVolumeMaskH, text, kLabelSize);
  a11y_region(kOverlayVolumeRegion, buf, kVolumeX, kVolumeY, kVolumeW, kVolumeH, kVolumeX, kVolumeY, kVolumeW,
              kVolumeH);
}

float clamp_volume(float v) { return std::isnan(v) || v < 0 ? 0.0f : v > 1 ? 1.0f : v; }

}  // namespace

// ---- the rules ----

int volume_columns(float volume) {
  float v = clamp_volume(volume);
  return int(v * kVolumeW + 0.5f);
}

uint32_t volume_blend(uint32_t pixel, int alpha) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    uint32_t c = (pixel >> shift) & 0xFF;
    out |= (c + uint32_t(alpha) * (255 - c) / 255) << shift;
  }
  return out;
}

int volume_covered(const uint32_t* pixels, int count) {
  int bright = 0;
  for (int i = 0; i < count; i++) bright += (pixels[i] & 0xC0C0C0) != 0;
  return bright > 2;
}

int volume_show(int candidate, int covered, int shift, int64_t now_ms, int64_t k3) {
  return candidate && (!covered || shift || now_ms - k3 < kVolumeK3Ms);
}

void volume_use_clock(int64_t (*now_ms)()) { now = now_ms ? now_ms : clock_monotonic_ms; }

// ---- the stock side ----

int overlay_shift(int on) {
  shift_on.store(on);
  return on;
}

void overlay_note_k3(int value) {
  k3_ms.store(now());
  shown_volume.store(float(value < 0 ? 0 : value > 127 ? 127 : value) / 127);
}

float bkn_current_volume() {
  uintptr_t sfa = sfa_object() ? sfa_object() : context_sfa_object();
  float v;
  if (!sfa || peek_bytes(&v, sfa + stock_layout::sfa_volume, sizeof v) != 0) return -1;
  return clamp_volume(v);
}

void volume_k3_turned(int value) {
  uintptr_t fsel = context_fsel_object();
  int active = context_sample_select_active(), audio = context_selected_is_audio();
  uintptr_t sfa = sfa_object() ? sfa_object() : context_sfa_object();
  if (debug_on()) bkn_log("K3=%u active=%d audio=%d sfa=%p\n", unsigned(value), active, audio, (void*)sfa);
  if (!active || !audio || !fsel || context_other_screen_active(fsel)) return;
  overlay_note_k3(value);
  // The one write into a stock object off the UI thread: a single aligned 32-bit store into the
  // audition object the locator or the capture found, as the stock's own K3 would make it.
  uintptr_t field = sfa + stock_layout::sfa_volume;
  float v = float(value) / 127;
  uint32_t bits, old;
  memcpy(&bits, &v, sizeof bits);
  if (sfa && field % alignof(uint32_t) == 0 && peek_bytes(&old, field, sizeof old) == 0)
    __atomic_store_n(reinterpret_cast<uint32_t*>(field), bits, __ATOMIC_RELAXED);
}

// ---- the overlay ----

void overlay_paint_volume(overlay_fb* fb, overlay_region* r) {
  int stride = int(fb->pitch / 4);
  uint32_t* corner = fb->map + size_t(r->y) * stride + r->x;
  for (int y = 0; y < r->h; y++) memset(corner + y * stride, 0, r->w * 4u);
  draw_label(corner, stride);
  int n = volume_columns(shown_volume.load());
  for (int y = kVolumeBarTop; y < r->h; y++)
    for (int x = 0; x < r->w; x++) corner[y * stride + x] = x < n ? 0xFFFFFF : kBarOff;
}

void volume_step() {
  render_mask();
  int shift = shift_on.load();
  int candidate = sample_select_candidate(shift);
  float stock = bkn_current_volume();
  int message = context_message_active();
  if (stock >= 0) shown_volume.store(stock);
  if (!message && candidate) {
    int now_covered = corner_covered();
    if (now_covered != covered) bkn_log("overlay: vol covered=%d\n", now_covered);
    covered = now_covered;
  }
  int show = volume_show(candidate, covered, shift, now(), k3_ms.load());
  float volume = shown_volume.load();
  if (show == region_shown) {
    if (!show || volume == drawn_volume) return;
    overlay_update(kOverlayVolumeRegion, nullptr, 1);
  } else {
    overlay_update(kOverlayVolumeRegion, nullptr, show);
    region_shown = show;
  }
  drawn_volume = volume;
  if (show && drawn_volume >= 0) report(drawn_volume);
}

void volume_init() {
  overlay_join_region(kOverlayVolumeRegion, overlay_paint_volume, volume_step);
  dispatch_join(cc_row::volume_k3, [](const cc_event& e) {
    if (e.k == 18) volume_k3_turned(e.v);
    return 0;
  });
  dispatch_join(shift_row::overlay_shift, [](const note_event&) {
    overlay_shift(shift_held());
    return 0;
  });
}
