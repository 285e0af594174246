/*
 * Decides for one MIDI message at a time whether the stock receiver may see it. Activity is noted
 * first, so a message that is then dropped still counts as input. Program changes are held against
 * the channel in the stock's settings object, which lookup finds and checks; without a good object
 * they pass.
 */
#include "ui/pcchan.h"

#include "core/builds/layout.h"
#include "core/midimsg.h"
#include "core/peek.h"
#include "ui/sleep.h"

namespace L = stock_layout;

namespace {

constexpr int32_t kFirstInternalPort = 0x7ffffff0;

pcchan_stock stock;
uintptr_t cached;  // written only on the MIDI reading thread

// The settings object when the lookup finds a good one, else 0.
uintptr_t lookup() {
  uintptr_t f = stock.filemgmt ? stock.filemgmt() : 0;
  if (!f) return 0;
  uintptr_t s = uintptr_t(peek_ptr(f + L::filemgmt_midi));
  if (!s) return 0;
  if (stock.by_root) {
    uintptr_t shared = peek_ptr(s + L::midisettings_shared);
    if (!shared || shared != peek_ptr(f + L::filemgmt_root)) return 0;
  } else if (!stock.settings_vtable || uintptr_t(peek_ptr(s)) != stock.settings_vtable) {
    return 0;
  }
  uint32_t channel = peek_u32(s + L::midisettings_channel, uint32_t(-1));
  uint32_t mode = peek_u32(s + L::midisettings_mode, uint32_t(-1));
  if (channel == uint32_t(-1) || (channel & 0xff) > 16 || mode >= 3) return 0;  // unsigned: an unread mode is bad
  return s;
}

}  // namespace

pcchan_upper& pcchan_up() {
  static pcchan_upper up;
  return up;
}

void pcchan_use(const pcchan_stock& s) {
  stock = s;
  cached = 0;
}

int pcchan_filter(const void* message, int32_t port) {
  int32_t count;
  const uint8_t* b = midimsg_bytes(message, &count);
  if (!b) return 0;
  if (b[0] >= 0x80 && b[0] <= 0xef) sleep_midi_activity();
  if (port < kFirstInternalPort && pcchan_up().split_midi_drop.call_or(0, b, count) == 1) return 1;
  if (count < 2 || (b[0] & 0xf0) != 0xc0) return 0;
  // A failed lookup is not kept, so the next program change tries again; a found object is reused
  // without another check.
  if (!cached) cached = lookup();
  if (!cached) return 0;
  uint32_t channel = peek_u32(cached + L::midisettings_channel, 0) & 0xff;
  // The status nibble counts from 0: 0xC4 is channel 5, passed under a setting of 5 and dropped
  // under 3. A setting outside 1 to 16 drops nothing.
  return channel >= 1 && channel <= 16 && channel != uint32_t((b[0] & 0x0f) + 1);
}
