// The pad flash in Chop mode: a recorded slice note lights its slice pad white as the playhead
// passes it, on both sides of the loop end, from the stop tick after a restart, and not while
// muted.
#include "tests/device/device.h"

namespace {

// Pad A01 holds a sample; the notes of sequence 1 each play one slice (slice s flashes pad s).
device_options chop_project(const std::string& track_lines = "") {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Clicks\\n" + track_lines + "' > /data/Song.xpj",
             std::string(SOX_PATH) + " -D -n -r 44100 -c 2 -b 16 /data/Clicks.wav synth 0.5 sine 440"};
  return opt;
}

std::string white(int light) {
  char m[40];
  snprintf(m, sizeof m, "04 %02X 7F 7F 7F F7", light);
  return m;
}
std::string chop_colour(int light) { return "light " + std::to_string(light) + " 00 20 60\n"; }

// In Chop mode on pad A01, with the notes given (slice, tick).
std::vector<std::string> in_chop(const std::vector<std::pair<int, int>>& notes) {
  std::vector<std::string> s = {kScreensFound, kSetterFound, kSequencerFound, "wait-log context: PadBankControls @",
                                "wait-log chop: init", "wait-log l16flash: on", "project-load /data/Song.xpj",
                                "current-pad 0", "sample-load /data/Clicks.wav", "go SampleScreen",
                                "until objects ~ shown SampleScreen", "chop enter", "until chop-state ~ ready=1",
                                "wait-log chop: active=1", "until lights ~ " + chop_colour(5)};
  for (auto [slice, tick] : notes)
    s.push_back("event-add 1 1 chop 36 " + std::to_string(slice) + " " + std::to_string(tick) + " 0.8 60");
  s.push_back("idle");
  return s;
}

const char kViolet5[] = "light 5 50 00 7f\n";  // the stock's 16 Levels colour

// 16 Levels of type Velocity on pad A01, with the notes given (level, tick): a note of level l
// has the velocity (8 l + 7) / 127 and flashes the light of pad index l.
std::vector<std::string> in_levels(const std::vector<std::pair<int, int>>& notes) {
  std::vector<std::string> s = {kScreensFound, kSetterFound, kSequencerFound, "wait-log l16flash: on",
                                "project-load /data/Song.xpj", "current-pad 0", "go SampleScreen",
                                "until objects ~ shown SampleScreen", "l16 button",
                                "until lights ~ " + std::string(kViolet5)};
  for (auto [level, tick] : notes) {
    char velocity[16];
    snprintf(velocity, sizeof velocity, "%.4f", (8 * level + 7) / 127.0);
    s.push_back("event-add 1 1 note 36 " + std::to_string(tick) + " " + velocity + " 60");
  }
  s.push_back("idle");
  return s;
}

}  // namespace

// Each audio period moves the running playhead on; a pass scans what it passed.
TEST(PadFlash, ASliceNoteFlashesItsPadWhiteThenItsColourComesBack) {
  std::vector<std::string> s = in_chop({{5, 1000}});
  s.insert(s.end(), {"loop 1 1 1", "note 82 127", "note 82 0", "audio 200", "until lights ~ " + white(5),
                     "until lights ~ " + chop_colour(5), "note 81 127", "note 81 0", "quit"});
  device_run r = run_device(s, chop_project());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "l16flash: chop pad 6\n")) << log;
  EXPECT_FALSE(contains(r.out, white(4))) << r.out;  // only the note's pad
}

// Stopped at `from`, the transport runs again from `to` with no period between: the one pass that
// starts the scan decides, from the stop tick.
std::vector<std::string> restart(int from, int to) {
  return {"transport " + std::to_string(from) + " 0 0 0", "until call l16flash_stop_tick ~ -> " + std::to_string(from),
          "transport " + std::to_string(to) + " 1 0 0", "until call l16flash_last_tick ~ -> " + std::to_string(to)};
}

// Played on from 3700, the playhead comes round the loop end (3840) to 100: the notes before the
// end and after the start flash, the one past the playhead does not; in Chop mode (slices 2, 3, 4)
// and in 16 Levels (levels 2, 3, 4).
TEST(PadFlash, AtTheLoopWrapBothEndsOfTheLoopFlash) {
  const std::vector<std::pair<int, int>> notes = {{2, 3800}, {3, 20}, {4, 200}};
  for (bool levels : {false, true}) {
    std::vector<std::string> s = levels ? in_levels(notes) : in_chop(notes);
    s.push_back("loop 1 1 1");
    for (const std::string& step : restart(3700, 3700)) s.push_back(step);
    s.insert(s.end(), {"lights", "transport 100 1 0 0", "until call l16flash_last_tick ~ -> 100",
                       "until lights ~ " + white(2), "lights", "transport 100 0 0 0", "quit"});
    device_run r = run_device(s, chop_project());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "timeout")) << levels << "\n" << r.out;
    size_t from = r.out.find("l16flash_last_tick -> 3700");
    ASSERT_NE(from, std::string::npos) << r.out;
    std::string after = r.out.substr(r.out.find("lights control:", from));
    EXPECT_TRUE(contains(after, white(2)) && contains(after, white(3))) << levels << "\n" << r.out;
    EXPECT_FALSE(contains(after, white(4))) << levels << "\n" << r.out;
  }
}

// A restart within a bar of the stop tick scans from it, however far the playhead is by then;
// stopping ends the flash.
TEST(PadFlash, ARestartScansFromTheStopTickAndStopEndsTheFlash) {
  std::vector<std::string> s = in_chop({{5, 9010}});
  for (const std::string& step : restart(9000, 9300)) s.push_back(step);
  s.insert(s.end(), {"until lights ~ " + white(5), "note 81 127", "note 81 0", "until lights ~ " + chop_colour(5), "quit"});
  device_run r = run_device(s, chop_project());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
}

// Stopped and started again while the UI thread is busy: the pass posted at the stop runs only
// after the start, so no pass sees the transport stopped; the restart still scans from the stop
// tick and flashes the note again.
TEST(PadFlash, AStopAndStartBetweenTwoPassesStillScansFromTheStopTick) {
  std::vector<std::string> s = in_chop({{5, 1000}});
  for (const std::string& step : restart(900, 1100)) s.push_back(step);
  s.insert(s.end(), {"until lights ~ " + white(5), "until lights ~ " + chop_colour(5), "ui-busy on",
                     "transport 900 0 0 0", "until call l16flash_stop_tick ~ -> 900", "transport 1100 1 0 0",
                     "ui-busy off", "idle", "lights", "until lights ~ " + chop_colour(5), "quit"});
  device_run r = run_device(s, chop_project());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  size_t off = r.out.find("ui-busy off");
  ASSERT_NE(off, std::string::npos) << r.out;
  EXPECT_TRUE(contains(r.out.substr(off), white(5))) << r.out;
}

// Muted, the pass over the note lights nothing; unmuted, the same pass flashes it. The track is
// muted in its project file.
TEST(PadFlash, AMutedTrackOrPadStartsNoFlash) {
  struct {
    const char *lines, *mute, *unmute;
  } cases[] = {{"mute track\\n", "idle", nullptr}, {"", "pad-mute 1 1 1", "pad-mute 1 1 0"}};
  for (auto c : cases) {
    std::vector<std::string> s = in_chop({{5, 1000}});
    s.insert(s.end(), {c.mute, "idle"});
    for (const std::string& step : restart(900, 1100)) s.push_back(step);
    s.insert(s.end(), {"lights", "transport"});
    if (c.unmute) {
      s.insert(s.end(), {c.unmute, "idle"});
      for (const std::string& step : restart(900, 1100)) s.push_back(step);
      s.push_back("until lights ~ " + white(5));
    }
    s.push_back("quit");
    device_run r = run_device(s, chop_project(c.lines));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "timeout")) << c.mute << "\n" << r.out;
    size_t end = r.out.find("transport position=1100 running=1");
    ASSERT_NE(end, std::string::npos) << r.out;
    EXPECT_FALSE(contains(r.out.substr(0, end), white(5))) << c.mute << "\n" << r.out;
  }
}

// 16 Levels of type Velocity on pad A01: a note of level 5 ((8 x 5 + 7) / 127) flashes pad 6's
// light (index 5) white on playback; stopping gives the stock's violet back.
TEST(PadFlash, ALevelFiveNoteFlashesItsLevelPad) {
  std::vector<std::string> s = in_levels({{5, 1000}});
  s.insert(s.end(), {"loop 1 1 1", "note 82 127", "note 82 0", "audio 200", "until lights ~ " + white(5), "note 81 127",
                     "note 81 0", "until lights ~ " + std::string(kViolet5), "quit"});
  device_run r = run_device(s, chop_project());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.log(), "l16flash: 16 Levels pad 6\n")) << r.log();
  EXPECT_FALSE(contains(r.out, white(4))) << r.out;  // only the note's level
}
