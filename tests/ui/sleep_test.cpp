// Screen sleep: which control events are swallowed around a sleep, and the 30 ms tick against
// the backlight file.
#include "ui/sleep.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// An ordinary file takes the backlight's place, so tests can read what a tick wrote and change the
// level behind its back.
constexpr const char* kBacklight = "/tmp/brightness";
int minutes = 5, playing, question;
std::vector<int> light_calls;

// The lambdas read the globals at each call, so changing `minutes`, `playing` or `question` in
// mid-test works without another `sleep_use`.
sleep_neighbours fakes() {
  sleep_neighbours nb{};
  nb.minutes = [] { return minutes; };
  nb.transport_running = [] { return playing; };
  nb.question_active = [] { return question; };
  nb.btnled_sleep = [](int on) { light_calls.push_back(on); };
  return nb;
}

// The temporary stream closes at the end of the statement, so the level is in the file before the
// next tick reads it.
void set_backlight(int level) { std::ofstream(kBacklight) << level << "\n"; }
int backlight() {
  // Stays -99 when the file is missing or empty, so a failed read cannot pass for a dark screen at
  // 0.
  int level = -99;
  std::ifstream(kBacklight) >> level;
  return level;
}

// The stock parser's event record: bytes inline, the count at byte 16.
struct event {
  uint8_t bytes[32] = {};
  // Means "count the bytes given". It lies outside the counts the tests pass on purpose, such as
  // 0, 9 and -3.
  static constexpr int kAuto = 1000;
  explicit event(std::initializer_list<int> b, int count = kAuto) {
    int i = 0;
    for (int v : b) bytes[i++] = uint8_t(v);
    int32_t n = count == kAuto ? i : count;
    memcpy(bytes + 16, &n, sizeof n);
  }
};
int dispatch(std::initializer_list<int> b, int count = event::kAuto) {
  event e(b, count);
  return sleep_dispatch(nullptr, e.bytes);
}

struct Sleep : testing::Test {
  // The sleep state outlives a test, so an input followed by one tick wakes the module. The level
  // 6 is written first, to be there when that tick runs.
  void SetUp() override {
    minutes = 5;
    playing = question = 0;
    light_calls.clear();
    set_backlight(6);
    sleep_use(fakes(), kBacklight, 0);
    sleep_midi_activity();
    sleep_tick();  // awake, whatever an earlier test left
  }
  void ticks(int n) {
    for (int i = 0; i < n; i++) sleep_tick();
  }
  void fall_asleep() {  // an input just before restarts the count at the next tick
    // One round more than the 10,000 quiet ticks, for the tick that an earlier input uses up. The
    // bound ends the loop if sleep never comes.
    for (int i = 0; i < 10'001 && !sleep_active(); i++) sleep_tick();
    ASSERT_EQ(sleep_active(), 1);
  }
};

}  // namespace

// 5 minutes are 300,000 ms, and at 30 ms a tick that makes 10,000 ticks: still awake after 9,999,
// asleep with the next.
TEST_F(Sleep, FiveMinutesAre10000QuietTicks) {
  ticks(9'999);
  EXPECT_EQ(sleep_active(), 0);
  sleep_tick();
  EXPECT_EQ(sleep_active(), 1);
  EXPECT_EQ(backlight(), 0);
  EXPECT_EQ(light_calls, std::vector<int>{1});
  sleep_midi_activity();  // a MIDI note from outside
  sleep_tick();
  EXPECT_EQ(sleep_active(), 0);
  EXPECT_EQ(backlight(), 6) << "the saved level comes back";
  EXPECT_EQ(light_calls, (std::vector<int>{1, 0}));
}

TEST_F(Sleep, BusyOrOffNeverSleeps) {
  playing = 1;
  ticks(12'000);
  EXPECT_EQ(sleep_active(), 0);
  playing = 0;
  // One tick short of sleep. Had the 12,000 ticks with the transport running counted, the screen
  // would be dark by now.
  ticks(9'999);
  EXPECT_EQ(sleep_active(), 0) << "the idle count restarts when the transport stops";
  question = 1;
  // The first of these would be the 10,000th quiet tick; the open question holds sleep off.
  ticks(5);
  question = 0;
  minutes = 0;
  ticks(20'000);
  EXPECT_EQ(sleep_active(), 0);
  minutes = 5;
  fall_asleep();
  minutes = 0;
  sleep_tick();
  EXPECT_EQ(sleep_active(), 0) << "switching Off wakes within a tick";
}

TEST_F(Sleep, AScreenLitAgainIsDarkenedAtTheNextCheck) {
  fall_asleep();
  set_backlight(4);
  // The file is looked at again every tenth tick, about 300 ms: nine ticks leave the 4, the tenth
  // writes 0.
  ticks(9);
  EXPECT_EQ(backlight(), 4);
  sleep_tick();
  EXPECT_EQ(backlight(), 0);
}

TEST_F(Sleep, ClockBytesAndMalformedEventsAreNoInput) {
  fall_asleep();
  EXPECT_EQ(dispatch({0xf8}), 0);
  EXPECT_EQ(dispatch({0xfe}), 0);
  EXPECT_EQ(dispatch({0x90, 60, 100}, 0), 0);
  EXPECT_EQ(dispatch({0x90, 60, 100}, 9), 0) << "longer events are not read";
  EXPECT_EQ(dispatch({0x90, 60, 100}, -3), 0);
  EXPECT_EQ(sleep_dispatch(nullptr, nullptr), 0);
  // Waking happens only in a tick, so the check below would prove nothing without this one.
  sleep_tick();
  EXPECT_EQ(sleep_active(), 1) << "none of these woke the device";
}

// A release is judged by where its press went: swallowed if the press was, passed on if the stock
// saw the press. Otherwise the stock would get a stray release or keep a pad held.
TEST_F(Sleep, TheWakingPressAndItsReleaseAreSwallowed) {
  EXPECT_EQ(dispatch({0x99, 37, 100}), 0) << "awake: PAD 1 plays";
  EXPECT_EQ(dispatch({0x90, 12, 127}), 0) << "B1 held from before the sleep";
  fall_asleep();
  EXPECT_EQ(dispatch({0x99, 37, 0}), 0) << "the release of a pad held since before reaches the stock";
  struct {
    std::initializer_list<int> bytes;
    int swallowed;
  } steps[] = {
      {{0x99, 36, 90}, 1},   // PAD 2 pressed: swallowed, remembered
      {{0xa9, 36, 40}, 1},   // its pressure
      {{0xb0, 16, 5}, 1},    // a knob: not tracked, swallowed while asleep
      {{0x80, 12, 0}, 0},    // B1's release: its press reached the stock
  };
  for (auto& s : steps) EXPECT_EQ(dispatch(s.bytes), s.swallowed);
  sleep_tick();
  EXPECT_EQ(sleep_active(), 0) << "the wake comes at the next tick";
  // Already awake, yet still swallowed: the mark set by the waking press lasts until the release.
  EXPECT_EQ(dispatch({0xa9, 36, 30}), 1) << "pressure keeps the mark";
  EXPECT_EQ(dispatch({0x99, 36, 0}), 1) << "the release (note-on 0) is swallowed";
  EXPECT_EQ(dispatch({0x99, 36, 100}), 0) << "the next press plays";
  EXPECT_EQ(dispatch({0x89, 36, 0}), 0);
}

// The release of the swallowed press never arrives, so its mark is still set at the second press.
// That press has to clear it, or the button would stay dead for one more press.
TEST_F(Sleep, APressWhileAwakeAfterAMissedReleasePlays) {
  fall_asleep();
  EXPECT_EQ(dispatch({0x90, 7, 127}), 1);
  sleep_tick();
  EXPECT_EQ(dispatch({0x90, 7, 127}), 0) << "a new press clears the mark and reaches the stock";
  EXPECT_EQ(dispatch({0x80, 7, 0}), 0);
}

TEST_F(Sleep, LastInputTime) {
  uint64_t before = sleep_last_input_ms();
  dispatch({0xb0, 16, 1});
  // Not strictly greater: both readings can fall in the same millisecond.
  EXPECT_GE(sleep_last_input_ms(), before);
  EXPECT_GT(sleep_last_input_ms(), 0u);
}
