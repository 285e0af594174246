// Cost of the overlay inside the stock frame commit (atomic) and page flip (legacy), against a
// plain memcpy of the same bytes. The simulated display's libdrm provides the buffers; the real
// commit or flip below the overlay is a no-op, so only the library's own work (clean, paint,
// clean) is timed.
#include <drm_fourcc.h>
#include <sys/mman.h>
#include <xf86drm.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/best_time.h"
#include "bench/goal.h"
#include "sim/drm/simdrm.h"
#include "ui/overlay.h"

namespace {

constexpr uint32_t kFbIdProp = 17;
int64_t fake_ms = 1000000;

int commit_nothing(int, drmModeAtomicReqPtr, uint32_t, void*) { return 0; }
int flip_nothing(int, uint32_t, uint32_t, uint32_t, void*) { return 0; }
int dirty_nothing(int, uint32_t, drmModeClipPtr, uint32_t) { return 0; }

}  // namespace

// No stock Message popup here; in the library the object locator answers.
int context_message_active() { return 0; }

// Region 64's painter in the build for stock 1.3.0 draws its whole rectangle, as this does.
void paint_corner(overlay_fb* fb, overlay_region* r) {
  for (int y = r->y; y < r->y + r->h; y++)
    for (int x = r->x; x < r->x + r->w; x++) fb->map[y * (fb->pitch / 4) + x] = x < r->x + 37 ? 0xFFFFFF : 0x45454D;
}

int main() {
  overlay_use_drm({drmModeAddFB2, drmModeAtomicAddProperty, commit_nothing, drmModeGetProperty, drmModeFreeProperty,
                   dirty_nothing, drmIoctl, drmModeAddFB, flip_nothing});
  overlay_use_clock([] { return fake_ms; });
  int fd = drmOpen("simdrm", nullptr);
  // two framebuffers of each kind: the atomic path's and the legacy path's, each holding the
  // stock's still picture
  uint32_t fb[4];
  uint32_t* stock[4];
  size_t stride = 0;
  for (int i = 0; i < 4; i++) {
    drm_mode_create_dumb c = {};
    c.width = kPanelWidth, c.height = kPanelHeight, c.bpp = 32;
    drmIoctl(fd, DRM_IOCTL_MODE_CREATE_DUMB, &c);
    drm_mode_map_dumb m = {};
    m.handle = c.handle;
    drmIoctl(fd, DRM_IOCTL_MODE_MAP_DUMB, &m);
    stock[i] = static_cast<uint32_t*>(mmap(nullptr, c.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, off_t(m.offset)));
    stride = c.pitch / 4;
    for (int y = 0; y < kPanelHeight; y++)
      for (int x = 0; x < kPanelWidth; x++) stock[i][y * stride + x] = uint32_t(y * 0x10101 + x) & 0xFFFFFF;
    uint32_t handles[4] = {c.handle}, pitches[4] = {c.pitch}, offsets[4] = {};
    if (i < 2)
      overlay_add_fb2(fd, kPanelWidth, kPanelHeight, DRM_FORMAT_XRGB8888, handles, pitches, offsets, &fb[i], 0);
    else
      overlay_add_fb(fd, kPanelWidth, kPanelHeight, 24, 32, c.pitch, c.handle, &fb[i]);
  }
  auto commit = [&](int i) {
    drmModeAtomicReqPtr req = drmModeAtomicAlloc();
    overlay_add_property(req, kPlaneId, kFbIdProp, fb[i & 1]);
    overlay_commit(fd, req, 0, nullptr);
    drmModeAtomicFree(req);
  };
  auto flip = [&](int i) { overlay_page_flip(fd, kCrtcId, fb[2 + (i & 1)], 0, nullptr); };
  commit(0);

  const size_t frame_bytes = size_t(kPanelWidth) * kPanelHeight * 4;
  std::vector<uint32_t> src(frame_bytes / 4, 0x123456), dst(frame_bytes / 4);
  auto memcpy_frame = [&](int i) {
    src[i % src.size()] = i;
    memcpy(dst.data(), src.data(), frame_bytes);
  };
  printf("memcpy of one frame (%zu bytes): %.1f us\n", frame_bytes, best_ns(2000, memcpy_frame) / 1000);
  // A figure's rounds alternate with the baseline's, the best of each taken, both warm: a change
  // in the load of others between the two moves both alike.
  auto frames = [&](const char* what, auto&& f) {
    double ns = 1e30, base = 1e30;
    for (int turn = 0; turn < 3; turn++) {
      base = std::min(base, best_ns(2000, memcpy_frame));
      ns = std::min(ns, best_ns(500, f));
    }
    printf("%s: %7.1f us = %.2f memcpy's of the frame (%.1f us)\n", what, ns / 1000, ns / base, base / 1000);
    return ns / base;
  };

  std::vector<uint32_t> pixels(kPanelWidth * kPanelHeight, 0x335577);
  char what[64];
  for (int want : {1, 8, kOverlayVolumeRegion}) {
    for (int id = 0; id < want; id++) overlay_update(id, pixels.data(), 1);
    snprintf(what, sizeof what, "composed commit, regions 0-%d shown", want - 1);
    frames(what, commit);
  }
  // the build for stock 1.3.0: region 64 joins; both paths with all 65 regions shown
  overlay_join_region(kOverlayVolumeRegion, paint_corner, nullptr);
  overlay_update(kOverlayVolumeRegion, nullptr, 1);
  bench_goal("ui composed commit, all 65 regions", frames("composed commit, regions 0-64 shown", commit),
             "memcpy's of the frame", 3, false);
  bench_goal("ui composed page flip, all 65 regions", frames("composed page flip, regions 0-64 shown", flip),
             "memcpy's of the frame", 3, false);
  // the stock drawing a new screen into every buffer before it flips it (one pixel of each row
  // changes), so no row is alike in both buffers and every row is kept anew
  frames("composed page flip, regions 0-64 shown, the stock drawing anew", [&](int i) {
    uint32_t* back = stock[2 + (i & 1)];
    for (int y = 0; y < kPanelHeight; y++) back[y * stride + (y + i) % kPanelWidth] = uint32_t(i) & 0xFFFFFF;
    flip(i);
  });
  for (int id = 0; id < kOverlayRegions; id++) overlay_update(id, nullptr, 0);
  // what composing a whole frame this way costs at the least: its three copies (keep, paint, put
  // back) as one memcpy each, two buffers alternating as the flips do (not a goal)
  {
    std::vector<uint32_t> shown[2], kept[2], content(frame_bytes / 4, 0x335577);
    for (int k = 0; k < 2; k++) shown[k] = kept[k] = std::vector<uint32_t>(frame_bytes / 4, 0x123456);
    frames("three whole-frame memcpy's as a flip does them", [&](int i) {
      int now = i & 1, before = now ^ 1;
      memcpy(kept[now].data(), shown[now].data(), frame_bytes);
      memcpy(shown[now].data(), content.data(), frame_bytes);
      memcpy(shown[before].data(), kept[before].data(), frame_bytes);
    });
  }

  // a 320 x 40 band whose every row changes, drawn straight into the shown frame
  fake_ms += 1000;  // long after the last flip, so the update is not left to the next one
  const int band = 16, band_pixels = 320 * 40;
  std::vector<uint32_t> a(band_pixels, 0x111111), b(band_pixels, 0x222222);
  overlay_update(band, a.data(), 1);
  double update = best_ns(2000, [&](int i) { overlay_update(band, (i & 1) ? a.data() : b.data(), 1); });
  double memcpy_band = best_ns(2000, [&](int i) {
    a[i % a.size()] ^= 1;
    memcpy(dst.data(), a.data(), band_pixels * 4);
  });
  printf("overlay_update of a 320x40 band: %.2f us = %.2f memcpy's of the band (%.2f us)\n", update / 1000,
         update / memcpy_band, memcpy_band / 1000);
  return 0;
}
