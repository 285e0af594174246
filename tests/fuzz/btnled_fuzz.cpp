// The light write path on any buffer: the first byte picks the brightness, sleep and the swap;
// the rest goes to the control port. What leaves has the buffer's length, and changes only
// 7-bit data bytes into 7-bit values.
#include <cstring>
#include <vector>

#include "ui/btnled.h"

static int brightness = 100;
int settings_pad_brightness() { return brightness; }

static const uint8_t* given;
static size_t given_length;
static bool checking;  // the library's own messages are not compared

static ssize_t check(snd_rawmidi_t*, const void* buffer, size_t length) {
  const auto* out = static_cast<const uint8_t*>(buffer);
  if (!checking) return ssize_t(length);
  if (length != given_length) __builtin_trap();
  for (size_t i = 0; i < length; i++)
    if (out[i] != given[i] && (out[i] >= 0x80 || given[i] >= 0x80)) __builtin_trap();
  return ssize_t(length);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static snd_rawmidi_t* const port = reinterpret_cast<snd_rawmidi_t*>(0x10);
  static const uint8_t learn[] = {0xf0, 0x47, 0x7f, 0x5c, 0x65, 0x00, 0x04, 0, 1, 2, 3, 0xf7};
  btnled_use_next(check);
  btnled_init();
  brightness = 25 * ((data[0] & 3) + 1);
  checking = false;
  btnled_write(port, learn, sizeof learn);
  btnled_override(data[0] & 4);
  btnled_sleep(data[0] & 8);
  checking = true;
  given = data + 1;
  given_length = size - 1;
  btnled_write(port, data + 1, size - 1);
  return 0;
}
