/*
 * Sits between the stock code and the raw MIDI write, learning the button and pad colours the
 * stock sends and changing them on the way out for brightness, sleep, a fader level or a
 * SAMPLE/SEQ swap. btnled_write finds the control port by its SysEx header and remembers the stock
 * values before any change, so the other entry points can later work out the lights again and send
 * them. The state sits behind one mutex, and the module's own messages go straight to the next
 * write function, not back through btnled_write. btnled_use_next must supply that function, and
 * until btnled_init has run writes pass through untouched.
 */
#include "ui/btnled.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bklog.h"
#include "core/settings.h"
#include "core/teardown.h"

// The null name ends the table, not the number, since 0 is also KNOB FX.
const surface_button surface_buttons[] = {
    {0, "KNOB FX"},      {1, "PAD FX"},     {6, "SAMPLE"},         {7, "SEQ"},       {9, "ERASE"},
    {11, "NOTE REPEAT"}, {12, "B1"},        {13, "B2"},            {14, "B3"},       {35, "PAD BANK"},
    {36, "SAMPLE SELECT"}, {40, "16 LEVELS"}, {43, "MUTE"},        {49, "SHIFT"},    {53, "TAP TEMPO"},
    {54, "+"},           {55, "-"},         {73, "SAMPLE RECORD"}, {74, "LOOP"},     {75, "CHOP"},
    {80, "SEQ RECORD"},  {81, "STOP"},      {82, "PLAY"},          {111, "ENCODER PUSH"}, {0, nullptr},
};

// Returns either a table string or own, so own must hold at least 12 bytes and live as long as the
// result is used. "BUTTON 0x" takes 9, the two hex digits 2 and the terminator 1; the mask keeps
// it to two digits.
const char* surface_button_name(int number, char* own) {
  for (const surface_button* b = surface_buttons; b->name; b++)
    if (b->number == number) return b->name;
  snprintf(own, 12, "BUTTON 0x%02x", number & 0xff);
  return own;
}

// A lit value never scales down to dark: 1 at 50 percent gives 1, not 0, while 127 gives 63. A
// value of 0 stays 0.
int btnled_scale(int value, int percent) {
  int scaled = percent * value;
  return value > 0 && scaled < 100 ? 1 : scaled / 100;
}

namespace {

// Lights 0 to 15 are the pads and 16 is the fader, so one colour array serves both.
constexpr int kLights = 17, kFader = 16;
constexpr size_t kCopy = 4096;
constexpr size_t kSysex = 12;
constexpr uint8_t kHeader[] = {0xf0, 0x47, 0x7f, 0x5c};
constexpr uint8_t kPadPrefix[] = {0xf0, 0x47, 0x7f, 0x5c, 0x65, 0x00, 0x04};
constexpr int kSample = 6, kSeq = 7;

// The buttons whose lights go dark in sleep. btnled_write and btnled_sleep both use it, so a stock
// write during sleep cannot light one again.
bool in_sleep_list(int n) {
  static constexpr uint8_t kSleep[] = {0,  1,  6,  7,  9,  11, 35, 36, 40, 43, 49, 53, 54, 55, 57, 58,
                                       59, 60, 61, 62, 63, 64, 73, 74, 75, 80, 81, 82};
  for (uint8_t s : kSleep)
    if (s == n) return true;
  return false;
}

// Guarded by mu. Colours and button values are kept as the stock sent them, before scaling,
// swapping or sleep, so they can be worked out anew when a setting changes. -1 means not seen yet,
// and for fader_level no override.
struct light_state {
  snd_rawmidi_t* port;
  int colour[kLights][3];
  int button[128];
  int sample, seq;
  bool sleeping;
  int fader_level;
  int fader_log;  // 1 the override ended, 2 it began
  uint8_t copy[kCopy];
};

pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
light_state st;
std::atomic<bool> ready, swap;
std::atomic<rawmidi_write_fn> next;
int debug;

struct hold {
  hold() { pthread_mutex_lock(&mu); }
  ~hold() { pthread_mutex_unlock(&mu); }
};

bool stopping() { return teardown_stopping && teardown_stopping(); }

bool has_header(const uint8_t* b, size_t n) {
  return n >= sizeof kHeader && memmem(b, n, kHeader, sizeof kHeader) != nullptr;
}

// A pad or fader colour message: all 12 bytes in the buffer, 7-bit light and colour.
bool is_pad_sysex(const uint8_t* b) {
  if (memcmp(b, kPadPrefix, sizeof kPadPrefix) != 0 || b[11] != 0xf7) return false;
  return b[7] < 0x80 && b[8] < 0x80 && b[9] < 0x80 && b[10] < 0x80;
}

// MIDI as the control port carries it: real-time bytes skipped, SysEx until the next status
// byte, running status (0xC0-0xDF one data byte, the others two).
template <typename OnCc>
void walk(const uint8_t* b, size_t n, OnCc on_cc) {
  int status = 0, need = 0, have = 0;
  uint8_t data[2] = {};
  size_t first = 0;
  for (size_t i = 0; i < n; i++) {
    uint8_t c = b[i];
    // A real-time byte may stand inside another message, so it leaves status and collected data
    // alone. That is why first and last need not be neighbours.
    if (c > 0xf7) continue;
    if (c >= 0x80) {
      // Status 0 makes the data bytes of a SysEx fall through unread until another status byte
      // comes.
      status = c == 0xf0 ? 0 : c;
      need = c >= 0xc0 && c <= 0xdf ? 1 : 2;
      have = 0;
      continue;
    }
    if (!status) continue;
    if (have == 0) first = i;
    data[have++] = c;
    if (have < need) continue;
    if (status == 0xb0) on_cc(first, i, data[0], data[1]);
    // Only the data count is reset; the status stays, which is what makes running status work.
    have = 0;
  }
}

void fill_pad_message(uint8_t* m, int light, int r, int g, int b) {
  memcpy(m, kPadPrefix, sizeof kPadPrefix);
  m[7] = uint8_t(light);
  m[8] = uint8_t(r);
  m[9] = uint8_t(g);
  m[10] = uint8_t(b);
  m[11] = 0xf7;
}

// The caller holds mu. Calling the next function directly keeps these bytes from being learnt as
// stock values and from locking mu a second time. Nothing is sent before a port is known or during
// teardown.
void send_locked(const uint8_t* m, size_t n) {
  rawmidi_write_fn real = next.load();
  if (real && st.port && !stopping()) real(st.port, m, n);
}

// One light as the library shows it now; nothing while its stock colour is unknown.
void send_light_locked(int light) {
  int pct = settings_pad_brightness(), rgb[3];
  // The fader level wins over the stock colour, goes to all three channels, and is shown even if
  // no stock colour has been seen.
  if (light == kFader && st.fader_level >= 0) {
    rgb[0] = rgb[1] = rgb[2] = btnled_scale(st.fader_level, pct);
  } else {
    if (st.colour[light][0] < 0) return;
    for (int c = 0; c < 3; c++) rgb[c] = btnled_scale(st.colour[light][c], pct);
  }
  if (st.sleeping) rgb[0] = rgb[1] = rgb[2] = 0;
  uint8_t m[kSysex];
  fill_pad_message(m, light, rgb[0], rgb[1], rgb[2]);
  send_locked(m, sizeof m);
}

// What one stock write learnt, for the log lines written after the mutex.
struct write_report {
  uint32_t changed = 0;  // lights whose stock colour changed
  int colours[kLights][3];
  int fader_log = 0, fader_level = -1;
  bool carried_67 = false, swapped = false;
  int sample = -1, seq = -1;
};

void log_report(const write_report& r) {
  if (r.fader_log) bkn_log("btnled: fader LED override %s (%d)\n", r.fader_log == 2 ? "on" : "off", r.fader_level);
  for (int h = 0; h < kLights; h++)
    if (r.changed & (1u << h))
      bkn_log("btnled: pad %d LED %d %d %d\n", h, r.colours[h][0], r.colours[h][1], r.colours[h][2]);
  if (r.carried_67) bkn_log("btnled: stock SAMPLE=%d SEQ=%d%s\n", r.sample, r.seq, r.swapped ? " (swapped)" : "");
}

}  // namespace

void btnled_use_next(rawmidi_write_fn fn) { next.store(fn); }

btnled_upper& btnled_up() {
  static btnled_upper up;
  return up;
}

void btnled_init() {
  hold h;
  st.port = nullptr;
  for (auto& c : st.colour) c[0] = c[1] = c[2] = -1;
  for (int& b : st.button) b = -1;
  st.sample = st.seq = -1;
  st.sleeping = false;
  st.fader_level = -1;
  st.fader_log = 0;
  swap.store(false);
  const char* d = getenv("BRAKMOD_DEBUG");
  debug = d && d[0] == '1';
  // Set last, so that btnled_write does not use the state before the -1 marks are in.
  ready.store(true);
}

ssize_t btnled_write(snd_rawmidi_t* handle, const void* buffer, size_t length) {
  rawmidi_write_fn real = next.load();
  if (!real) return -1;
  if (!buffer || !length || !ready.load()) return real(handle, buffer, length);
  const auto* in = static_cast<const uint8_t*>(buffer);
  write_report report;
  ssize_t result;
  {
    hold h;
    // The first handle that writes the header becomes the control port and stays so until
    // btnled_init runs again. Writes to other handles go through unchanged.
    if (!st.port && has_header(in, length)) st.port = handle;
    if (handle != st.port) return real(handle, buffer, length);
    // A write longer than the copy goes out unchanged, but its values are still learnt.
    const bool fits = length <= kCopy;
    if (fits) memcpy(st.copy, in, length);
    bool rewritten = false;
    // Marks the copy as rewritten only when a byte really differs; otherwise the caller's own
    // buffer is sent.
    auto put = [&](size_t at, int value) {
      if (!fits || st.copy[at] == value) return;
      st.copy[at] = uint8_t(value);
      rewritten = true;
    };
    const bool swapped = swap.load();
    // Parses the caller's bytes, not the copy, so the values learnt are the stock's and not the
    // rewritten ones.
    walk(in, length, [&](size_t first, size_t last, int n, int v) {
      st.button[n] = v;
      if (st.sleeping && in_sleep_list(n)) put(last, 0);
      if (n != kSample && n != kSeq) return;
      (n == kSample ? st.sample : st.seq) = v;
      report.carried_67 = true;
      // Swaps the controller number, not the value: b0 06 7f goes out as b0 07 7f, so the SEQ
      // light shows what the stock meant for SAMPLE.
      if (swapped) put(first, n == kSample ? kSeq : kSample);
    });
    const int pct = settings_pad_brightness();
    for (size_t i = 0; i + kSysex <= length; i++) {
      if (!is_pad_sysex(in + i)) continue;
      const int light = in[i + 7];
      auto led_ok = btnled_up().fadercc_led_ok.get();
      // A fader colour message is also the moment to check the override: it begins with the last
      // fader value, cut to 127, once the hook allows it, and ends when the hook no longer does. A
      // negative value starts nothing.
      if (light == kFader && led_ok) {
        if (led_ok()) {
          auto last = btnled_up().fadercc_last.get();
          if (st.fader_level < 0 && last) {
            int level = last();
            st.fader_level = level > 127 ? 127 : level;
            if (st.fader_level >= 0) st.fader_log = 2;
          }
        } else if (st.fader_level >= 0) {
          st.fader_level = -1;
          st.fader_log = 1;
        }
      }
      if (light < kLights) {
        for (int c = 0; c < 3; c++) {
          if (st.colour[light][c] != in[i + 8 + c]) report.changed |= 1u << light;
          st.colour[light][c] = in[i + 8 + c];
        }
      }
      const bool fader_level = light == kFader && st.fader_level >= 0;
      // Awake, at full brightness and with no fader level, the stock colour is already right.
      if (!st.sleeping && pct >= 100 && !fader_level) continue;
      for (int c = 0; c < 3; c++) {
        int v = fader_level ? st.fader_level : in[i + 8 + c];
        put(i + 8 + c, st.sleeping ? 0 : btnled_scale(v, pct));
      }
    }
    // Written under the mutex, since st.copy is shared and messages from the other entry points
    // must not slip in between learning and sending.
    result = real(handle, rewritten ? st.copy : buffer, length);
    report.swapped = rewritten && swapped && report.carried_67;
    report.sample = st.sample;
    report.seq = st.seq;
    report.fader_log = st.fader_log;
    report.fader_level = st.fader_level;
    // Cleared once reported, so that a change of the override is logged a single time.
    st.fader_log = 0;
    memcpy(report.colours, st.colour, sizeof report.colours);
  }
  if (debug) log_report(report);
  return result;
}

void btnled_override(int on) {
  bool want = on != 0;
  // The exchange makes a repeated call with the same state do nothing.
  if (swap.exchange(want) == want) return;
  int sample, seq;
  {
    hold h;
    sample = st.sample;
    seq = st.seq;
    // Both values must be known, as each light takes the other's. With SAMPLE = 127 and SEQ = 0,
    // turning on sends 6 = 0 and 7 = 127. In sleep nothing is sent; btnled_sleep applies the swap
    // on waking.
    if (st.port && !st.sleeping && sample >= 0 && seq >= 0) {
      const uint8_t m[6] = {0xb0, kSample, uint8_t(want ? seq : sample), 0xb0, kSeq, uint8_t(want ? sample : seq)};
      send_locked(m, sizeof m);
    }
  }
  if (debug) bkn_log("btnled: override %d (SAMPLE=%d SEQ=%d)\n", int(want), sample, seq);
}

void btnled_pad_refresh() {
  {
    hold h;
    // The lights stay dark in sleep; waking sends them at the brightness set by then.
    if (st.sleeping) return;
    for (int light = 0; light < kLights; light++) send_light_locked(light);
  }
  if (debug) bkn_log("btnled: pads at %d%%\n", settings_pad_brightness());
}

void btnled_sleep(int on) {
  int fader;
  {
    hold h;
    // Set before the lights are sent, because send_light_locked reads it to choose between black
    // and the real colour.
    st.sleeping = on != 0;
    for (int light = 0; light < kLights; light++) send_light_locked(light);
    // Room for one three-byte message per controller number, the most the loop can add.
    uint8_t m[3 * 128];
    size_t n = 0;
    const bool swapped = swap.load();
    for (int b = 0; b < 128; b++) {
      if (st.button[b] < 0 || !in_sleep_list(b)) continue;
      int value = st.button[b];
      // The stored values are unswapped, so the swap is applied here again. The partner may not
      // have been seen yet, hence the second check for a negative value.
      if (swapped && (b == kSample || b == kSeq)) value = b == kSample ? st.seq : st.sample;
      if (value < 0) continue;
      m[n++] = 0xb0;
      m[n++] = uint8_t(b);
      m[n++] = uint8_t(st.sleeping ? 0 : value);
    }
    if (n) send_locked(m, n);
    fader = st.fader_level;
  }
  if (debug) bkn_log("btnled: sleep %d, fader LED %d\n", on != 0, fader);
}

// A negative level ends the override, and the fader goes back to its stock colour if one is known.
// An unchanged level sends nothing.
void btnled_fader_led(int level) {
  if (level > 127) level = 127;
  if (level < 0) level = -1;
  {
    hold h;
    if (level == st.fader_level) return;
    st.fader_level = level;
    send_light_locked(kFader);
  }
  if (debug) bkn_log("btnled: fader LED %d\n", level);
}

// Runs the same parser as btnled_write without touching the light state, so it needs no lock. The
// callback may be null and gets every control change found, but the result counts only SAMPLE and
// SEQ.
int btnled_scan(const uint8_t* buffer, size_t length,
                void (*callback)(size_t first, size_t last, int controller, int value, void* user), void* user) {
  if (!buffer) return 0;
  int count = 0;
  walk(buffer, length, [&](size_t first, size_t last, int n, int v) {
    if (callback) callback(first, last, n, v, user);
    if (n == kSample || n == kSeq) count++;
  });
  return count;
}
