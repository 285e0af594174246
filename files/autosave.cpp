// The autosave delay's decision.
#include "files/autosave.h"

#include <cstdio>

namespace {

constexpr int64_t kQuietMs = 2999, kMostMs = 59999;

}  // namespace

int autosave_decide(int64_t now, int64_t last_input, int64_t* began, char* said, int said_size) {
  said[0] = 0;
  // Both limits are inclusive: with the last input at 10000, a step at 12999 waits and one at
  // 13000 runs.
  if (last_input > 0 && now - last_input <= kQuietMs) {
    if (*began && now - *began > kMostMs) {
      snprintf(said, size_t(said_size), "autosave: tick after %ld s of input\n", long((now - *began) / 1000));
      *began = 0;
      return 1;
    }
    // Zero in *began means no deferral, so one that begins at clock 0 is stored as 1.
    if (!*began) *began = now > 0 ? now : 1;
    return 0;
  }
  if (*began) snprintf(said, size_t(said_size), "autosave: tick after %ld s of input\n", long((now - *began) / 1000));
  *began = 0;
  return 1;
}
