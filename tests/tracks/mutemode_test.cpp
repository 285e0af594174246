// Mute mode following the selected track: switched directly on its own thread, handed to the
// audio tick from another, and the selection alone when no audio thread runs.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tracks/trksel/trksel.h"

namespace {

// Runs trksel_mutemode and trksel_settrack against a fake stock that logs each switch and
// selection as text, so a test compares one ordered list. Entries may come from the test thread, a
// helper thread or the audio loop, hence the lock in note(). The tests read the list without it,
// after joining those threads.
std::mutex mu;
std::vector<std::string> calls;
// SetUp does not reset this, so each test selects a track value of its own; selecting the current
// track would bring no off/on pair.
uintptr_t current_track_object = 0x10;
const uintptr_t kProject = 0x1, kMute = 0x2;

void note(const std::string& s) {
  std::lock_guard lock(mu);
  calls.push_back(s);
}

struct MuteMode : testing::Test {
  void SetUp() override {
    mutemode_reset_for_tests();
    calls.clear();
    static const mutemode_stock fake = {[](uintptr_t, int on) { note(on ? "mute on" : "mute off"); },
                                        [](uintptr_t, uintptr_t track) {
                                          current_track_object = track;
                                          note("select " + std::to_string(track));
                                        },
                                        [](uintptr_t) { return current_track_object; }};
    mutemode_use_stock(fake, 0);
  }
};

}  // namespace

TEST_F(MuteMode, OnTheThreadThatSwitchedItMuteModeGoesOffAndOnAroundTheSelection) {
  trksel_mutemode(kMute, 1);
  trksel_settrack(kProject, 0x20);
  trksel_settrack(kProject, 0x20);  // already current: the selection alone
  EXPECT_EQ(calls, std::vector<std::string>({"mute on", "mute off", "select 32", "mute on", "select 32"}));
}

TEST_F(MuteMode, FromAnotherThreadTheAudioTickSwitchesIt) {
  // The join puts "mute on" in the log first and leaves a switching thread that is not the one
  // selecting below.
  std::thread([] { trksel_mutemode(kMute, 1); }).join();
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    // Ticks every 100 us or so, well inside the 50 ms a selection waits for one.
    while (!stop.load()) {
      trksel_audio_tick();
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  trksel_settrack(kProject, 0x30);
  stop = true;
  audio.join();
  EXPECT_EQ(calls, std::vector<std::string>({"mute on", "mute off", "select 48", "mute on"}));
}

TEST_F(MuteMode, WithoutAudioTheSelectionGoesAheadAfter50Ms) {
  std::thread([] { trksel_mutemode(kMute, 1); }).join();
  auto start = std::chrono::steady_clock::now();
  // No tick comes, so the wait runs out and 0x40 is logged as "select 64" with no switching around
  // it.
  trksel_settrack(kProject, 0x40);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_EQ(calls, std::vector<std::string>({"mute on", "select 64"}));
  trksel_audio_tick();  // the withdrawn request is not run later
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(MuteMode, WithMuteModeOffNothingIsSwitched) {
  trksel_mutemode(kMute, 1);
  trksel_mutemode(kMute, 0);
  trksel_settrack(kProject, 0x50);
  EXPECT_EQ(calls, std::vector<std::string>({"mute on", "mute off", "select 80"}));
}
