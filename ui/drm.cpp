// libdrm's names, exported so that the stock application's calls reach the overlay first; each
// passes on to the next definition in the process (the real libdrm), straight through while the
// overlay is not installed (an unknown stock build, or the module gated off).
#include <dlfcn.h>
#include <pthread.h>
#include <xf86drm.h>

#include "core/dynsym.h"
#include "ui/overlay.h"

namespace {
pthread_once_t found_once = PTHREAD_ONCE_INIT;
overlay_drm next;

template <typename F>
void find(F& fn, const char* name) {
  fn = dynsym_fn<F>(RTLD_NEXT, name);
}

void find_next() {
  find(next.add_fb2, "drmModeAddFB2");
  find(next.atomic_add_property, "drmModeAtomicAddProperty");
  find(next.atomic_commit, "drmModeAtomicCommit");
  find(next.get_property, "drmModeGetProperty");
  find(next.free_property, "drmModeFreeProperty");
  find(next.dirty_fb, "drmModeDirtyFB");
  find(next.ioctl, "drmIoctl");
  overlay_use_drm(next);
}

const overlay_drm& real() {
  pthread_once(&found_once, find_next);
  return next;
}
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
  const overlay_drm& next = real();
  if (!overlay_installed() && next.atomic_commit) return next.atomic_commit(fd, req, flags, user);
  return overlay_commit(fd, req, flags, user);
}
