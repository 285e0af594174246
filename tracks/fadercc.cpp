/*
 * Turns fader moves into MIDI controller messages through a single atomic slot: a move is packed
 * into one 64-bit word, and the next flush takes the word out, unpacks it and sends it.
 * fadercc_send fills the same slot with values given by its caller, so whichever store comes last
 * before a flush wins. Nothing is queued until fadercc_set_flush turns the module on. The menu
 * half adds the row and, on selection, writes the setting that decides whether fadercc_cc takes a
 * move.
 */
#include "tracks/fadercc.h"

#include <atomic>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "core/settings.h"

namespace L = stock_layout;

namespace {

// Ports from here up are refused, which also rejects kFaderccNoPort.
constexpr int32_t kFirstInternalPort = 0x7ffffff0;
constexpr uint64_t kPending = uint64_t(1) << 63;
// Rows count from 0, so the row added after seven stock rows has index 7.
constexpr int kRowsBefore = 7, kMidiCcRow = 7;

fadercc_stock stock;
fadercc_menu_stock menu_stock;
constinit std::atomic<int> flush_on;
constinit std::atomic<uint64_t> pending;
constinit std::atomic<int> last_value{-1}, last_key{-1};
constinit std::atomic<int32_t> cached_port{kFaderccNoPort};
constinit std::atomic<uint32_t> cached_until;  // 0: nothing cached

bool in_range(int v, int lo, int hi) { return v >= lo && v <= hi; }

// The cached port while it is younger than its life, else the current track's, cached anew.
int32_t output_port() {
  uint32_t now = stock.clock_ms();
  uint32_t until = cached_until.load(std::memory_order_acquire);
  // The signed difference survives the clock's wrap: cached at 0xfffffff0, `until` becomes 0xeb,
  // and 0xeb - 0xfffffff0 is still 251 ms ahead.
  if (until && int32_t(until - now) > 0) return cached_port.load(std::memory_order_relaxed);
  int32_t port = stock.current_port ? stock.current_port() : kFaderccNoPort;
  cached_port.store(port, std::memory_order_relaxed);
  // The | 1 keeps the deadline from being 0, which would read as nothing cached. The release store
  // comes after the port, so a reader that sees the deadline sees its port.
  cached_until.store((now + kFaderccPortLife) | 1, std::memory_order_release);
  return port;
}

void led(int level) {
  if (stock.fader_led) stock.fader_led(level);
}

}  // namespace

uint64_t fadercc_word(int32_t port, int channel, int controller, int value) {
  // Port 2, channel 3, controller 7, value 100 give 0x8000000002b20764. The uint32_t cast stops a
  // negative port from spreading into the upper bits.
  return kPending | uint64_t(uint32_t(port)) << 24 | uint64_t(0xb0 + channel - 1) << 16 |
         uint64_t(controller) << 8 | uint64_t(value);
}

void fadercc_use(const fadercc_stock& s) { stock = s; }
void fadercc_use_menu(const fadercc_menu_stock& s) { menu_stock = s; }
void fadercc_set_flush(int on) { flush_on.store(on); }

void fadercc_reset() {
  pending.store(0);
  last_value.store(-1);
  last_key.store(-1);
  cached_port.store(kFaderccNoPort);
  cached_until.store(0);
}

int fadercc_port_ok(int32_t port) { return port >= 0 && port < kFirstInternalPort; }

int fadercc_cc(int value) {
  if (!flush_on.load() || !settings_fader_midi()) return 0;
  if (!stock.menu_acts || !stock.menu_acts()) {
    led(-1);
    return 0;
  }
  int channel = settings_fader_ch(), controller = settings_fader_cc();
  // Channel 3 with controller 7 gives 775. Keeping the pair beside the value means a changed
  // channel or controller sends again even when the fader value is the same.
  int key = controller + channel * 256;
  if (value == last_value.load() && key == last_key.load()) return 1;
  int32_t port = output_port();
  // Leaving before last_value is stored lets the same value go out once a usable port appears.
  if (!fadercc_port_ok(port)) return 1;
  last_value.store(value);
  last_key.store(key);
  if (in_range(channel, 1, 16) && in_range(value, 0, 127) && in_range(controller, 0, 127))
    pending.store(fadercc_word(port, channel, controller, value), std::memory_order_release);
  led(value);
  return 1;
}

void fadercc_send(int32_t port, int channel, int controller, int value) {
  if (!flush_on.load() || !fadercc_port_ok(port) || !in_range(channel, 1, 16) || !in_range(controller, 0, 127) ||
      !in_range(value, 0, 127))
    return;
  // last_value and last_key stay untouched, so these messages do not affect the repeat check in
  // fadercc_cc.
  pending.store(fadercc_word(port, channel, controller, value), std::memory_order_release);
}

int fadercc_last() { return last_value.load(); }

int fadercc_led_ok() { return flush_on.load() && settings_fader_midi() && stock.menu_acts && stock.menu_acts() == 1; }

void fadercc_flush_pending(void* output) {
  if (!pending.load(std::memory_order_relaxed)) return;
  // The exchange empties the slot as it reads it, so a word is sent once even if two flushes
  // overlap.
  uint64_t w = pending.exchange(0, std::memory_order_acq_rel);
  if (!(w & kPending) || !stock.send) return;
  alignas(8) uint8_t message[L::midi_size] = {};
  message[L::midi_storage + 0] = uint8_t(w >> 16);
  message[L::midi_storage + 1] = uint8_t(w >> 8);
  message[L::midi_storage + 2] = uint8_t(w);
  const int32_t count = 3;
  memcpy(message + L::midi_count, &count, sizeof count);
  // After the shift, the cast to 32 bits drops the pending flag and leaves just the port.
  stock.send(output, message, int32_t(uint32_t(w >> 24)));
}

// ---- the menu ----

int fadercc_menu_rows(uintptr_t menu) {
  if (!menu) return -1;
  uint64_t ends[2];
  if (peek_bytes(ends, menu + L::fmenu_rows, sizeof ends) != 0 || ends[1] < ends[0] ||
      (ends[1] - ends[0]) % L::fmrow_size)
    return -1;
  uint64_t n = (ends[1] - ends[0]) / L::fmrow_size;
  return n > 1024 ? -1 : int(n);
}

void fadercc_show(uintptr_t menu) {
  int rows = fadercc_menu_rows(menu);
  const fadercc_menu_stock& m = menu_stock;
  // Requiring exactly seven rows keeps a second show of the same menu from adding the row twice.
  if (rows == kRowsBefore && m.string_make && m.row_make && m.rows_emplace) {
    alignas(8) uint8_t name[32] = {}, row[L::fmrow_size] = {};
    m.string_make(name, "MIDI CC");
    m.row_make(row, name, -1);
    m.rows_emplace(reinterpret_cast<void*>(menu + L::fmenu_rows), row);
    m.string_free(row + L::fmrow_name);  // emptied by the emplace, which moved it
    m.string_free(name);
    rows = fadercc_menu_rows(menu);
    if (rows == kRowsBefore + 1)
      bkn_log("fadercc: menu row added (%d rows)\n", rows);
    else
      bkn_log("fadercc: menu row: emplace failed\n");
  }
  if (settings_fader_midi() && rows == kRowsBefore + 1)
    __atomic_store_n(reinterpret_cast<int32_t*>(menu + L::fmenu_selected), kMidiCcRow, __ATOMIC_RELAXED);
}

int fadercc_select(uintptr_t menu) {
  // A null or unreadable menu counts as another row, which switches the MIDI setting off.
  bool midi = menu && int(peek_u32(menu + L::fmenu_selected, 0)) == kMidiCcRow;
  settings_set_fader_midi(midi);
  int last = last_value.load();
  // Before any value was taken the LED shows 0; leaving MIDI CC gives it back to the stock with
  // -1.
  led(midi ? (last < 0 ? 0 : last) : -1);
  return midi;
}
