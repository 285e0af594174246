// Cost of the overlay inside the stock frame commit (atomic) and page flip (legacy), against a
// plain memcpy of the same bytes. The simulated display's libdrm provides the buffers; the real
// commit or flip below the overlay is a no-op, so only the library's own work (clean, paint,
// clean) is timed.
#include <drm_fourcc.h>
#include <sys/mman.h>
#include <xf86drm.h>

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
  // two framebuffers of each kind: the atomic path's and the legacy path's
  uint32_t fb[4];
  for (int i = 0; i < 4; i++) {
    drm_mode_create_dumb c = {};
    c.width = kPanelWidth, c.height = kPanelHeight, c.bpp = 32;
    drmIoctl(fd, DRM_IOCTL_MODE_CREATE_DUMB, &c);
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
  double memcpy_frame = best_ns(2000, [&](int i) {
    src[i % src.size()] = i;
    memcpy(dst.data(), src.data(), frame_bytes);
  });
  printf("memcpy of one frame (%zu bytes): %.1f us\n", frame_bytes, memcpy_frame / 1000);

  std::vector<uint32_t> pixels(kPanelWidth * kPanelHeight, 0x335577);
  for (int want : {1, 8, kOverlayVolumeRegion}) {
    for (int id = 0; id < want; id++) overlay_update(id, pixels.data(), 1);
    double ns = best_ns(500, commit);
    printf("composed commit, regions 0-%d shown: %7.1f us = %.2f memcpy's of the frame\n", want - 1, ns / 1000,
           ns / memcpy_frame);
  }
  // the build for stock 1.3.0: region 64 joins; both paths with all 65 regions shown
  overlay_join_region(kOverlayVolumeRegion, paint_corner, nullptr);
  overlay_update(kOverlayVolumeRegion, nullptr, 1);
  double ns = best_ns(500, commit);
  printf("composed commit, regions 0-64 shown: %7.1f us = %.2f memcpy's of the frame\n", ns / 1000, ns / memcpy_frame);
  bench_goal("ui composed commit, all 65 regions", ns / memcpy_frame, "memcpy's of the frame", 3, false);
  ns = best_ns(500, flip);
  printf("composed page flip, regions 0-64 shown: %7.1f us = %.2f memcpy's of the frame\n", ns / 1000,
         ns / memcpy_frame);
  bench_goal("ui composed page flip, all 65 regions", ns / memcpy_frame, "memcpy's of the frame", 3, false);
  for (int id = 0; id < kOverlayRegions; id++) overlay_update(id, nullptr, 0);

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
