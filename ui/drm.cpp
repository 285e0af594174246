// libdrm's names, exported so that the stock application's calls reach the overlay first; each
// passes on to the next definition in the process (the real libdrm), straight through while the
// overlay is not installed (an unknown stock build, or the module gated off).
#include <xf86drm.h>

#include "core/uipost.h"
#include "ui/a11y.h"
#include "ui/drm_next.h"

namespace {
void find_next(overlay_drm& next) {
  drm_next_find(next.add_fb2, "drmModeAddFB2");
  drm_next_find(next.atomic_add_property, "drmModeAtomicAddProperty");
  drm_next_find(next.atomic_commit, "drmModeAtomicCommit");
  drm_next_find(next.get_property, "drmModeGetProperty");
  drm_next_find(next.free_property, "drmModeFreeProperty");
  drm_next_find(next.dirty_fb, "drmModeDirtyFB");
  drm_next_find(next.ioctl, "drmIoctl");
}

const overlay_drm& real() { return drm_next(find_next); }
}  // namespace

extern "C" BKN_EXPORT int drmIoctl(int fd, unsigned long request, void* arg) {
  return real().ioctl ? real().ioctl(fd, request, arg) : -1;
}

extern "C" BKN_EXPORT int drmModeAddFB2(int fd, uint32_t width, uint32_t height, uint32_t format,
                                        const uint32_t handles[4], const uint32_t pitches[4], const uint32_t offsets[4],
                                        uint32_t* id, uint32_t flags) {
  const overlay_drm& next = real();
  if (!overlay_installed() && next.add_fb2)
    return next.add_fb2(fd, width, height, format, handles, pitches, offsets, id, flags);
  return overlay_add_fb2(fd, width, height, format, handles, pitches, offsets, id, flags);
}

extern "C" BKN_EXPORT int drmModeAtomicAddProperty(drmModeAtomicReqPtr req, uint32_t object, uint32_t property,
                                                   uint64_t value) {
  const overlay_drm& next = real();
  if (!overlay_installed() && next.atomic_add_property) return next.atomic_add_property(req, object, property, value);
  return overlay_add_property(req, object, property, value);
}

extern "C" BKN_EXPORT int drmModeAtomicCommit(int fd, drmModeAtomicReqPtr req, uint32_t flags, void* user) {
  // a stock frame means the stock's UI is up; with the paint capture the first paint opens them
  if (!(flags & DRM_MODE_ATOMIC_TEST_ONLY) && !a11y_running()) uipost_open();
  const overlay_drm& next = real();
  if (!overlay_installed() && next.atomic_commit) return next.atomic_commit(fd, req, flags, user);
  return overlay_commit(fd, req, flags, user);
}
