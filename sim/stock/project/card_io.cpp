// The SD card's own pace: with SIM_CARD_UNLINK_MS=MS every file removed from the card (a path
// under /media/) takes MS milliseconds longer, as a slow card does, so a delete of a few
// thousand files runs for seconds on any machine. Exported, so the library's unlinks come here.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

long card_delay_us() {
  static const long us = [] {
    const char* v = getenv("SIM_CARD_UNLINK_MS");
    long ms = v ? strtol(v, nullptr, 10) : 0;
    return ms > 0 && ms <= 1000 ? ms * 1000 : 0L;
  }();
  return us;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int unlink(const char* path) noexcept {
  if (long us = card_delay_us(); us && !strncmp(path, "/media/", 7)) usleep(useconds_t(us));
  return unlinkat(AT_FDCWD, path, 0);
}
