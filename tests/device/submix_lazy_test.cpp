// Lazy submix buses on the simulated device: a loaded project shows the stock only the buses it
// uses and gets bus tracks as far as those, a route to a hidden bus shows it and the buses
// before it in order, the safety net finds a bus in use through the side file, and with lazy
// buses off every bus stays.
#include <cstdlib>
#include <cstring>

#include "tests/device/device.h"

namespace {

const char kReady[] = "wait-log context: AutomationParameterSetter";

std::string bus_track_lines(const char* const (&extra)[8]) {
  std::string text;
  for (int n = 1; n <= 8; n++)
    text += "bus-track " + std::to_string(n) + (extra[n - 1][0] ? extra[n - 1] : " colour ff6d17 mute 0 events 0") + "\\n";
  return text;
}

}  // namespace

// Pads on Submix 4 only: the stock sees four buses and the project has bus tracks Submix 1 to 4.
// A pad routed to Submix 7 later shows Submixes 5, 6 and 7, with their bus tracks in order.
TEST(SubmixLazy, Submix4ThenSubmix7) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\npad-route 0 1 3\\n' > /data/p.xpj"};
  device_run r = run_device({kReady, "project-load /data/p.xpj", "idle", "bus-tracks", "mixer", "track-route 1 1 6 2",
                             "idle", "bus-tracks", "mixer"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  size_t first = r.out.find("bus-tracks 4\n"), later = r.out.find("bus-tracks 7\n");
  ASSERT_NE(first, std::string::npos) << r.out;
  ASSERT_NE(later, std::string::npos) << r.out;
  EXPECT_TRUE(contains(r.out.substr(first), "bus-track 4 \"Submix 4\" colour=ff6d17 mute=0 events=0\nmixer buses=4 "))
      << r.out;
  EXPECT_TRUE(contains(r.out.substr(later), "bus-track 5 \"Submix 5\" colour=ff6d17 mute=0 events=0\n"
                                            "bus-track 6 \"Submix 6\" colour=ff6d17 mute=0 events=0\n"
                                            "bus-track 7 \"Submix 7\" colour=ff6d17 mute=0 events=0\nmixer buses=7 "))
      << r.out;
  EXPECT_FALSE(contains(r.out, "bus 8 \"Submix 8\"")) << r.out;  // never listed
  EXPECT_TRUE(contains(log, ", used *--r---- tid=")) << log;
  EXPECT_TRUE(contains(log, "submix: activate Submix 7 (route): n_live 4 -> 7, bus tracks 4 -> 7 tid=")) << log;
  EXPECT_TRUE(contains(log, "sleep=on (hold 20 s) lazy=on\n")) << log;
}

// Nothing routes to them, but a bus track coloured, muted or with automation keeps its bus at
// load: the trim stops above the highest of them.
TEST(SubmixLazy, ColouredMutedOrAutomatedBusTracksKeepTheirBus) {
  const char* const extra[8] = {"", "", " colour 00ff00 mute 0 events 0", "", " colour ff6d17 mute 1 events 0", "",
                                " colour ff6d17 mute 0 events 1", ""};
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\nsequence 1 A\\n" + bus_track_lines(extra) + "' > /data/p.xpj"};
  device_run r = run_device({kReady, "project-load /data/p.xpj", "idle", "bus-tracks", "mixer"}, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "submix: load trim n_live 8 -> 7, bus tracks 8 -> 7, used *-c-t-a- tid=")) << log;
  EXPECT_TRUE(contains(r.out, "bus-tracks 7\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "bus-track 3 \"Submix 3\" colour=00ff00 mute=0 events=0\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "bus-track 5 \"Submix 5\" colour=ff6d17 mute=1 events=0\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "bus-track 7 \"Submix 7\" colour=ff6d17 mute=0 events=1\nmixer buses=7 ")) << r.out;
}

// A mute group for Submix 3 in the side file puts it in use: the safety net, off the UI thread,
// posts its activation once and Submixes 2 and 3 show with their bus tracks.
TEST(SubmixLazy, AMuteGroupFoundByTheSafetyNetShowsTheBus) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\n' > /data/p.xpj"};
  device_run r = run_device({kReady, "project-load /data/p.xpj", "idle", "bus-tracks", "mod-sidecar submixgrp 3 2",
                             "wait-log submix: activate Submix 3 (posted)", "idle", "bus-tracks", "mixer"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(r.out, "bus-tracks 1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "bus-track 3 \"Submix 3\" colour=ff6d17 mute=0 events=0\nmixer buses=3 ")) << r.out;
  EXPECT_EQ(count_of(log, "submix: late activate Submix 3 (safety net g, tid="), 1u) << log;
  EXPECT_TRUE(contains(log, "submix: activate Submix 3 (posted): n_live 1 -> 3, bus tracks 1 -> 3 tid=")) << log;
}

// Lazy buses off: every bus stays in the list and a loaded project gets all eight bus tracks.
TEST(SubmixLazy, OffLazyKeepsAllEight) {
  device_options opt;
  opt.env = {"BRAKMOD_OFF_LAZY=1"};
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\n' > /data/p.xpj"};
  device_run r = run_device({kReady, "project-load /data/p.xpj", "idle", "bus-tracks", "mixer", "track-route 1 1 6 2",
                             "idle", "mixer"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "submix: step A + C + 4c armed, K=8 table=256 sleep=on (hold 20 s) lazy=off\n")) << log;
  EXPECT_TRUE(contains(log, "submix: topup bus tracks 1 -> 8 tid=")) << log;
  EXPECT_TRUE(contains(r.out, "bus-tracks 8\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "bus-track 8 \"Submix 8\" colour=ff6d17 mute=0 events=0\nmixer buses=8 ")) << r.out;
  EXPECT_FALSE(contains(log, "submix: activate Submix")) << log;
}

