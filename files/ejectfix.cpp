// Unmount and eject fixes: the `umount` interposer and the clean-up after the stock eject.
#include "files/ejectfix.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/bklog.h"

namespace {

constexpr size_t kPathBytes = 512;
constexpr unsigned kRetryUs = 500 * 1000;
constexpr char kMedia[] = "/media/";

std::atomic<int (*)(const dialog_spec*)> ask{nullptr};

using umount_fn = int (*)(const char*);

umount_fn next_umount() {
  static std::atomic<umount_fn> next{nullptr};
  static std::atomic<bool> looked{false};
  if (!looked.load(std::memory_order_acquire)) {
    next.store(reinterpret_cast<umount_fn>(dlsym(RTLD_NEXT, "umount")), std::memory_order_release);
    looked.store(true, std::memory_order_release);
  }
  return next.load(std::memory_order_acquire);
}

bool octal(char c, char high) { return c >= '0' && c <= high; }

void log_busy_files() {
  int listed = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      char link[64], target[kPathBytes];
      snprintf(link, sizeof link, "/proc/self/fd/%s", e->d_name);
      ssize_t n = readlink(link, target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = 0;
      if (strncmp(target, kMedia, sizeof kMedia - 1)) continue;
      bkn_log("sdaccess: busy: fd %s -> %s\n", e->d_name, target);
      listed++;
    }
    closedir(d);
  }
  if (!listed) bkn_log("sdaccess: busy: no open file of the app under /media\n");
}

void busy_notice() {
  auto* open = ask.load();
  if (!open) return;
  dialog_spec d =
      dialog_notice_spec(0, "SD CARD ACCESS", "SD card is busy.", "Do not copy files.", "Press Exit, try again.");
  if (open(&d) != 0) bkn_log("sdaccess: busy notice not shown (another dialog is open)\n");
}

// Removes `path` when it is an empty folder: 1 when it is gone.
bool remove_empty(const char* path) { return rmdir(path) == 0; }

}  // namespace

void sdaccess_use(int (*open)(const dialog_spec*)) { ask.store(open); }

int sdaccess_decode(const char* path, char out[kPathBytes]) {
  size_t o = 0;
  bool escaped = false;
  for (const char* p = path; *p; o++) {
    if (o >= kPathBytes - 2) return 0;  // the copy would reach 511 bytes
    if (p[0] == '\\' && octal(p[1], '3') && octal(p[2], '7') && octal(p[3], '7')) {
      out[o] = char((p[1] - '0') << 6 | (p[2] - '0') << 3 | (p[3] - '0'));
      p += 4;
      escaped = true;
    } else {
      out[o] = *p++;
    }
  }
  out[o] = 0;
  return escaped ? 1 : 0;
}

int sdaccess_umount(int (*next)(const char*), const char* path) {
  char decoded[kPathBytes];
  const char* use = sdaccess_decode(path, decoded) ? decoded : path;
  int r = next(use);
  int err = errno;
  if (r != 0 && err == EBUSY) {
    sync();
    usleep(kRetryUs);
    r = next(use);
    err = errno;
  }
  bool differs = use != path;
  bkn_log("sdaccess: umount %s%s%s -> %s\n", path, differs ? " as " : "", differs ? use : "",
          r == 0 ? "ok" : strerror(err));
  if (r != 0 && err == EBUSY) {
    log_busy_files();
    busy_notice();
  }
  errno = err;
  return r;
}

// As the C library's, exported so the stock's calls reach it first.
extern "C" BKN_EXPORT int umount(const char* path) noexcept {
  umount_fn next = next_umount();
  if (!next) {
    errno = ENOSYS;
    return -1;
  }
  if (!path || strncmp(path, kMedia, sizeof kMedia - 1)) return next(path);
  return sdaccess_umount(next, path);
}

void ejectfix_after_eject(const char* media) {
  DIR* d = opendir(media);
  if (!d) return;
  struct stat root{};
  if (fstat(dirfd(d), &root) != 0) {
    closedir(d);
    return;
  }
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    char path[kPathBytes];
    if (snprintf(path, sizeof path, "%s/%s", media, e->d_name) >= int(sizeof path)) continue;
    struct stat st{};
    if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != root.st_dev) continue;
    char sub[kPathBytes + 32];
    bool last = false;
    for (const char* folder : {"VAZ-Sample/Samples", "VAZ-Sample/Projects", "VAZ-Sample"}) {
      snprintf(sub, sizeof sub, "%s/%s", path, folder);
      last = remove_empty(sub);
    }
    if (!last) continue;
    bool kept = !remove_empty(path);
    bkn_log("ejectfix: removed the stock folders on the mount point %s%s\n", path,
            kept ? " (mount point kept: not empty)" : "");
  }
  closedir(d);
}
