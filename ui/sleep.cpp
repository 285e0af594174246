/*
 * Counts the time without input and switches the backlight and the button lights. The input side
 * only bumps the activity counter and reads sleeping; sleep_tick alone compares the counter with
 * the last one it saw and changes the state. Waking thus happens on the tick after an input, and
 * until then sleep_dispatch goes on swallowing presses.
 */
#include "ui/sleep.h"

#include <stdio.h>
#include <time.h>

#include <atomic>

#include "core/bklog.h"
#include "core/midimsg.h"

namespace {

// 60000 ms / 30 ms, so a setting of 5 minutes is 10000 ticks.
constexpr int kTicksPerMinute = 2000;  // 30 ms ticks
constexpr int kRecheckTicks = 10;

sleep_neighbours nb;
std::atomic<int (*)()> looper_active{nullptr};
const char* backlight_path = "/sys/class/backlight/backlight/brightness";
int test_ticks;

std::atomic<uint32_t> activity{0};
std::atomic<uint64_t> last_input{0};
std::atomic<int> sleeping{0};

// The settings thread's own: the tick runs there alone.
uint32_t seen;
int idle_ticks, check_ticks, saved_backlight = -1;

// Presses the sleep swallowed, whose releases are swallowed too: notes on channel 1 (buttons)
// and channel 10 (pads). The parser thread and the learn worker both dispatch, so bits are atomic.
struct note_bits {
  std::atomic<uint32_t> word[4];
  // For n from 0 to 127: note 69 is word 2, bit 5.
  bool test(int n) const { return word[n >> 5].load() & (1u << (n & 31)); }
  void set(int n) { word[n >> 5].fetch_or(1u << (n & 31)); }
  void clear(int n) { word[n >> 5].fetch_and(~(1u << (n & 31))); }
};
note_bits held_buttons, held_pads;

uint64_t mono_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

void note_input() {
  last_input.store(mono_ms(), std::memory_order_relaxed);
  activity.fetch_add(1, std::memory_order_release);
}

bool ask(int (*query)()) { return query && query(); }

int read_backlight() {
  FILE* f = fopen(backlight_path, "re");
  int level = -1;
  if (f && fscanf(f, "%d", &level) != 1) level = -1;
  if (f) fclose(f);
  return level;
}

void write_backlight(int level) {
  FILE* f = fopen(backlight_path, "we");
  if (!f) {
    bkn_log("sleep: cannot write %s\n", backlight_path);
    return;
  }
  fprintf(f, "%d\n", level);
  fclose(f);
}

void lights(int off) {
  if (nb.btnled_sleep) nb.btnled_sleep(off);
}

bool busy() {
  return ask(nb.transport_running) || ask(nb.sample_record_active) || ask(looper_active.load()) ||
         ask(nb.question_active);
}

}  // namespace

void sleep_use_looper(int (*active)()) { looper_active.store(active); }

void sleep_use(const sleep_neighbours& neighbours, const char* backlight, int ticks) {
  nb = neighbours;
  backlight_path = backlight;
  test_ticks = ticks;
}

int sleep_dispatch(void*, const void* event) {
  int32_t count;
  const uint8_t* b = midimsg_bytes(event, &count);
  if (!b || count > 8) return 0;  // no control message is longer
  if (b[0] < 0x80 || b[0] >= 0xf0) return 0;
  note_input();
  int kind = b[0] & 0xf0, channel = b[0] & 0x0f;
  note_bits* set = nullptr;
  // Only notes and their aftertouch have a set; a controller is swallowed during sleep but leaves
  // nothing to remember.
  if (kind <= 0xa0 && count >= 2 && (channel == 0 || channel == 9)) set = channel == 0 ? &held_buttons : &held_pads;
  int note = count >= 2 ? b[1] & 0x7f : 0;
  bool press = set && kind == 0x90 && count >= 3 && b[2] > 0;
  if (sleeping.load()) {
    if (!set) return 1;
    if (press) {
      set->set(note);
      return 1;
    }
    // A release whose press came before the sleep still reaches the stock, which would otherwise
    // keep it held.
    return set->test(note);
  }
  if (!set || !set->test(note)) return 0;
  // The bit stays set for the release that follows the aftertouch.
  if (kind == 0xa0) return 1;
  set->clear(note);
  // A release that came during the sleep left its bit set, so a new press clears the bit and
  // passes.
  return !press;
}

void sleep_midi_activity() { note_input(); }

void sleep_tick() {
  uint32_t counter = activity.load(std::memory_order_acquire);
  int minutes = test_ticks ? 1 : nb.minutes ? nb.minutes() : 0;
  // Setting the minutes to 0 makes idle false, which also wakes a sleeping device.
  bool idle = counter == seen && minutes != 0;
  seen = counter;
  if (sleeping.load()) {
    if (idle) {
      // something lit the screen again
      if (++check_ticks % kRecheckTicks == 0 && read_backlight() >= 1) write_backlight(0);
    } else {
      lights(0);
      // Neither -1 (unreadable) nor 0 (already dark) is written back.
      if (saved_backlight >= 1) write_backlight(saved_backlight);
      sleeping.store(0);
      bkn_log("sleep: off\n");
    }
    idle_ticks = 0;
    return;
  }
  if (!idle || busy()) {
    // Being busy restarts the whole countdown instead of pausing it.
    idle_ticks = 0;
    return;
  }
  if (++idle_ticks < (test_ticks ? test_ticks : minutes * kTicksPerMinute)) return;
  idle_ticks = 0;
  check_ticks = 0;
  // Read before the 0 is written, or waking would have no level to restore.
  saved_backlight = read_backlight();
  sleeping.store(1);
  write_backlight(0);
  lights(1);
  bkn_log("sleep: on (backlight was %d)\n", saved_backlight);
}

int sleep_active() { return sleeping.load(); }

uint64_t sleep_last_input_ms() { return last_input.load(std::memory_order_relaxed); }
