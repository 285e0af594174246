// Mute mode follows the selected track: while the stock Mute mode is on, a track selection
// switches it off and on again around the selection. From another thread than the one that
// switched Mute mode, the switching is handed to the audio thread, which the stock's Mute mode
// belongs to.
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "core/bklog.h"
#include "tracks/trksel/trksel.h"

namespace {

constexpr int kPolls = 100;
constexpr long kPollNs = 500000;  // 0.5 ms: 50 ms in all
enum : int { kIdle = 0, kOff = 1, kOn = 2, kRunning = -1 };

// Kept by reference: the installer fills in the trampolines as its wraps go in.
const mutemode_stock* table;
const mutemode_stock& stock() { return *table; }
int debug;
std::atomic<uintptr_t> mute_object;  // while the stock's Mute mode is on
std::atomic<long> switch_thread;
std::atomic<int> state, result;

long thread_id() { return long(syscall(SYS_gettid)); }

void pause_poll() {
  timespec ts{0, kPollNs};
  nanosleep(&ts, nullptr);
}

// Hands one switch to the audio tick: 1 when it ran, 0 when it was withdrawn unrun.
int hand_off(int request) {
  state.store(request);
  for (int i = 0; i < kPolls; i++) {
    if (state.load() == kIdle) return 1;
    pause_poll();
  }
  int expected = request;
  if (state.compare_exchange_strong(expected, kIdle)) return 0;
  while (state.load() != kIdle) pause_poll();  // the tick has it in hand
  return 1;
}

}  // namespace

void mutemode_use_stock(const mutemode_stock& s, int d) {
  table = &s;
  debug = d;
}

void trksel_mutemode(uintptr_t object, int on) {
  stock().mute_switch(object, on);
  switch_thread.store(thread_id());
  mute_object.store(on & 1 ? object : 0);
}

void trksel_settrack(uintptr_t project, uintptr_t track) {
  uintptr_t mute = mute_object.load();
  if (!track || !project || !mute || (stock().current_track && stock().current_track(project) == track)) {
    stock().select_track(project, track);
    return;
  }
  if (thread_id() == switch_thread.load()) {
    stock().mute_switch(mute, 0);
    stock().select_track(project, track);
    stock().mute_switch(mute, 1);
    return;
  }
  result.store(0);
  if (!hand_off(kOff)) {
    stock().select_track(project, track);
    bkn_log("trksel: Mute mode follows track %p: off %d on %d\n", reinterpret_cast<void*>(track), 0, 0);
    return;
  }
  int off = result.load();
  stock().select_track(project, track);
  int on = off && hand_off(kOn);
  if (debug || !off || !on)
    bkn_log("trksel: Mute mode follows track %p: off %d on %d\n", reinterpret_cast<void*>(track), off, on);
}

void trksel_audio_tick() {
  int request = state.load(std::memory_order_relaxed);
  if (request != kOff && request != kOn) return;
  if (!state.compare_exchange_strong(request, kRunning)) return;
  uintptr_t mute = mute_object.load();
  if (mute) stock().mute_switch(mute, request == kOn);
  result.store(mute != 0);
  state.store(kIdle);
  if (debug)
    bkn_log("trksel: audio tick ran Mute %s, stock's thread %d\n", request == kOn ? "on" : "off",
            thread_id() == switch_thread.load());
}

void mutemode_reset_for_tests() {
  mute_object.store(0);
  switch_thread.store(0);
  state.store(kIdle);
  result.store(0);
  table = nullptr;
  debug = 0;
}
