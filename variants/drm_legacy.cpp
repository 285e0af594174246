// libdrm's legacy names, exported by the library for stock 1.3.0, which registers its frames
// with drmModeAddFB and shows them with drmModePageFlip (the atomic names are left to the real
// libdrm there). Each passes on to the next definition in the process, straight through while
// the overlay is not installed; a next definition that is missing answers -1 with ENOSYS.
#include <errno.h>
#include <xf86drm.h>

#include "core/uipost.h"
#include "ui/a11y.h"
#include "ui/drm_next.h"

namespace {
void find_next(overlay_drm& next) {
  drm_next_find(next.add_fb, "drmModeAddFB");
  drm_next_find(next.page_flip, "drmModePageFlip");
  drm_next_find(next.dirty_fb, "drmModeDirtyFB");
  drm_next_find(next.ioctl, "drmIoctl");
}

const overlay_drm& real() { return drm_next(find_next); }

int missing() {
  errno = ENOSYS;
  return -1;
}
}  // namespace

extern "C" BKN_EXPORT int drmIoctl(int fd, unsigned long request, void* arg) {
  return real().ioctl ? real().ioctl(fd, request, arg) : missing();
}

extern "C" BKN_EXPORT int drmModeAddFB(int fd, uint32_t width, uint32_t height, uint8_t depth, uint8_t bpp,
                                       uint32_t pitch, uint32_t handle, uint32_t* id) {
  const overlay_drm& next = real();
  if (!next.add_fb) return missing();
  if (!overlay_installed()) return next.add_fb(fd, width, height, depth, bpp, pitch, handle, id);
  return overlay_add_fb(fd, width, height, depth, bpp, pitch, handle, id);
}

extern "C" BKN_EXPORT int drmModePageFlip(int fd, uint32_t crtc, uint32_t fb, uint32_t flags, void* user) {
  // a stock frame means the stock's UI is up; with the paint capture the first paint opens them
  if (!a11y_running()) uipost_open();
  const overlay_drm& next = real();
  if (!next.page_flip) return missing();
  if (!overlay_installed()) return next.page_flip(fd, crtc, fb, flags, user);
  return overlay_page_flip(fd, crtc, fb, flags, user);
}
