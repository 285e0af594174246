// Lazy submix buses on the simulated device: a loaded project shows the stock only the buses it
// uses and gets bus tracks as far as those, a route to a hidden bus shows it and the buses
// before it in order, the safety net finds a bus in use through the side file, and with lazy
// buses off every bus stays.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/device/device.h"

namespace {

const char kReady[] = "wait-log context: AutomationParameterSetter";
const std::string kNote = std::string(NOTES_DIR) + "/0_45.wav";
constexpr int kFrames = 128;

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

// Lazy buses off, bus sleep on: after 30 s of silence the pass is still cut past the highest
// routed bus (Submix 7), though all eight stay in the list.
TEST(SubmixLazy, OffLazySleepStillCutsIdleBuses) {
  constexpr int kSilence = 30 * 44100 / kFrames + 1;
  device_options opt;
  opt.env = {"BRAKMOD_OFF_LAZY=1"};
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\npad-route 1 1 6\\n' > /data/p.xpj"};
  device_run r = run_device({kReady, "project-load /data/p.xpj", "idle", "audio " + std::to_string(kSilence), "mixer"}, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  size_t at = r.out.find("mixer buses=8 ");
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.compare(r.out.find("passed=", at), 9, "passed=7\n"), 0) << r.out;
}

// A rate set while buses are hidden reaches them too: Submix 5, shown later by a route, plays
// (the stock's pass skips a bus not prepared for the mixer's rate).
TEST(SubmixLazy, HiddenBusesTakeTheMixerRate) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\n' > /data/p.xpj"};
  device_run r = run_device({kReady, "project-load /data/p.xpj", "idle", "mixer rate 48000", "pad-load 1 1 " + kNote,
                             "track-route 1 1 4 1", "idle", "pad 0 127", "idle", "audio 120", "mixer"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.log(), "submix: rate 48000 also to 7 hidden buses tid=")) << r.log();
  size_t bus = r.out.find("bus 5 \"Submix 5\"");
  ASSERT_NE(bus, std::string::npos) << r.out;
  float peak = std::strtof(r.out.c_str() + r.out.find("peak=", bus) + 5, nullptr);
  EXPECT_GT(peak, 0.01f) << r.out;
}

// A second load after a trim: the mixer reset shows all eight again, so the file's eight bus
// tracks bind, and the load trims once more to what it uses (Submix 2).
TEST(SubmixLazy, ASecondLoadResetsToEightAndTrimsAgain) {
  const char* const plain[8] = {"", "", "", "", "", "", "", ""};
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\npad-route 0 1 3\\n' > /data/p.xpj",
             "printf 'vaz-project 1\\ntrack drum Kit\\npad-route 0 1 1\\n" + bus_track_lines(plain) + "' > /data/q.xpj"};
  device_run r = run_device({kReady, "project-load /data/p.xpj", "idle", "mixer", "project-load /data/q.xpj", "idle",
                             "bus-tracks", "mixer"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  size_t first = r.out.find("mixer buses=4 ");
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_TRUE(contains(r.out.substr(first), "bus-tracks 2\n")) << r.out;
  EXPECT_TRUE(contains(r.out.substr(first), "bus-track 2 \"Submix 2\" colour=ff6d17 mute=0 events=0\nmixer buses=2 ")) << r.out;
  EXPECT_TRUE(contains(log, "submix: mixer reset: n_live 4 -> 8 tid=")) << log;
  EXPECT_TRUE(contains(log, "submix: load trim n_live 8 -> 2, bus tracks 8 -> 2, used *r------ tid=")) << log;
}

// The command words: "subroute" moves a pad already on a submix to another (showing that bus),
// "subtrack" routes the track's program, "padout" puts a pad on Out 1/2; "subroute" on that pad
// is refused and leaves it there.
TEST(SubmixLazy, CommandWordsRouteAndThePadOutIsRefused) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};  // the command file is read
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\npad-route 0 1 0\\n' > /data/p.xpj"};
  device_run r = run_device({kReady, "project-load /data/p.xpj", "idle", "put /tmp/brakmod.cmd subroute 0 0 4",
                             "until outs 1 ~ A01=1,4", "mixer", "put /tmp/brakmod.cmd subtrack 0 2",
                             "until outs 1 ~ program=1,2", "put /tmp/brakmod.cmd padout 0 0 2",
                             "wait-log submix: padout: track 0 pad 0 (1,4) -> (2,0), now (2,0)", "outs 1",
                             "put /tmp/brakmod.cmd subroute 0 0 3",
                             "wait-log submix: subroute: pad 0 route type 2 idx 0 is not a submix -- route it to Submix 1 first",
                             "outs 1"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "mixer buses=5 ")) << r.out;  // Submix 5 shown by the route
  size_t on_out = r.out.find("outs 1 ", r.out.find("outs 1 program=1,2") + 1), last = r.out.rfind("outs 1 ");
  ASSERT_NE(on_out, last) << r.out;
  EXPECT_EQ(r.out.substr(on_out, r.out.find('\n', on_out) - on_out), "outs 1 program=1,2 A01=2,0") << r.out;
  EXPECT_EQ(r.out.substr(last, r.out.find('\n', last) - last), "outs 1 program=1,2 A01=2,0") << r.out;
}


// Submix 5 with one insert that halves it, its pad moved away: after 30 s of silence the bus
// sleeps (the stock's bus pass gets bus 0 alone). The pad routed back and hit is heard from its
// first sample: the codec gets, sample by sample, what sox renders of the note at 0.25 (the
// insert's half and MAIN VOLUME's), within one 24-bit step.
TEST(SubmixLazy, ABusWokenAfterThirtySecondsIsHeardFromItsFirstSample) {
  constexpr int kSilence = 30 * 44100 / kFrames + 1, kPeriods = 120;
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\n' > /data/p.xpj"};
  device_run r = run_device({kReady, "project-load /data/p.xpj", "idle", "pad-load 1 1 " + kNote, "track-route 1 1 4 1",
                             "insert -5 0 5", "fx-param submix 5 0 1 0.0625", "idle", "wait-log routed=0x10 ",
                             "track-route 1 2 0 1", "idle", "wait-log submix: routed 0x10 -> 0x00",
                             "audio " + std::to_string(kSilence), "mixer", "track-route 1 1 4 1", "pad 0 127", "idle",
                             "audio " + std::to_string(kPeriods), "mixer"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  size_t asleep = r.out.find("mixer buses=5 "), woken = r.out.find("mixer buses=5 ", asleep + 1);
  ASSERT_NE(woken, std::string::npos) << r.out;
  EXPECT_EQ(r.out.compare(r.out.find("passed=", asleep), 9, "passed=1\n"), 0) << r.out;  // the bus slept
  EXPECT_EQ(r.out.compare(r.out.find("passed=", woken), 9, "passed=5\n"), 0) << r.out;
  std::string reference = r.keep + "/../reference.raw";
  std::string cmd = "sox -D -q " + shell_quote(kNote) + " -t raw -e signed -b 32 -c 2 " + shell_quote(reference) + " vol 0.25";
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::ifstream in(reference, std::ios::binary);
  std::string want((std::istreambuf_iterator<char>(in)), {});
  std::string got = r.file("tmp/codec_out.raw");
  const size_t skip = size_t(kSilence) * kFrames * 2, samples = size_t(kPeriods) * kFrames * 2;
  ASSERT_GE(got.size(), (skip + samples) * 4);
  ASSERT_GE(want.size(), samples * 4);
  EXPECT_EQ(got.find_first_not_of('\0') / 8, skip / 2);  // silence until the note's first frame
  int64_t worst = 0;
  int32_t loudest = 0;
  for (size_t i = 0; i < samples; i++) {
    int32_t a, b;
    memcpy(&a, got.data() + 4 * (skip + i), 4);
    memcpy(&b, want.data() + 4 * i, 4);
    worst = std::max<int64_t>(worst, std::llabs(int64_t(a) - int64_t(b)));
    loudest = std::max(loudest, std::abs(b));
  }
  EXPECT_LE(worst, 256);        // one step of 24 bits in 32
  EXPECT_GT(loudest, 1 << 26);  // the note is there to compare
}
