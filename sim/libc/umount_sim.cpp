// Linked ahead of the C library, so the stand-in's plain `umount` calls, and a preloaded
// library's next definition of it (dlsym RTLD_NEXT), end here.
#include "sim/libc/umount_sim.h"

#include <sys/mount.h>

#include <cerrno>

extern "C" {

__attribute__((visibility("default"))) void (*sim_umount_watch)(const char*, int, int) = nullptr;

__attribute__((visibility("default"))) int umount(const char* path) noexcept {
  int r = umount2(path, 0);
  int err = errno;
  if (auto* watch = sim_umount_watch) watch(path ? path : "(null)", r, r == 0 ? 0 : err);
  errno = err;
  return r;
}

}  // extern "C"
