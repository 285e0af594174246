// Submixes 2 to 8 on the simulated device: pads routed to them are heard through each bus's own
// processing, project loads keep routes to them, the widened USB outputs play a pad routed
// there, and a program past the route table's 256 keeps the stock's routes.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tests/device/device.h"

namespace {

const char kReady[] = "wait-log context: AutomationParameterSetter";
const std::string kNote = std::string(NOTES_DIR) + "/0_45.wav";
constexpr int kSegmentPeriods = 12, kFrames = 128;
constexpr float kUnity = 0.70794576f;  // the volume position of unit gain
constexpr float kHeard = 0.01f, kSilent = 1e-6f;

struct peaks {
  float left = 0, right = 0;
};
// Peaks of each segment of interleaved S32 frames with `channels` channels, from channel `first`.
std::vector<peaks> segment_peaks(const std::string& raw, int channels, int first, size_t skip, int segments) {
  std::vector<peaks> out(static_cast<size_t>(segments));
  const size_t frame = size_t(channels) * 4, per = size_t(kSegmentPeriods) * kFrames;
  for (int s = 0; s < segments; s++)
    for (size_t i = 0; i < per; i++) {
      size_t at = (skip + size_t(s) * per + i) * frame + size_t(first) * 4;
      if (at + 8 > raw.size()) break;
      int32_t l, r;
      memcpy(&l, raw.data() + at, 4);
      memcpy(&r, raw.data() + at + 4, 4);
      out[size_t(s)].left = std::max(out[size_t(s)].left, std::fabs(float(l / 2147483648.0)));
      out[size_t(s)].right = std::max(out[size_t(s)].right, std::fabs(float(r / 2147483648.0)));
    }
  return out;
}

}  // namespace

// One pad, its Out moved to Submix 2, 3 ... 8 in turn while it plays; the buses are panned hard
// left and right by turns, so each stretch of the codec output is heard on that bus's side
// alone. The stock's recorder and stem writer, given the stock's own bus records, read every
// bus. The same with the stock's second audio thread rendering every other program.
TEST(Submix, PadsRoutedToSubmixesTwoToEightAreHeardThroughTheirBus) {
  for (const char* threads : {"1", "2"}) {
    std::vector<std::string> script = {kReady, "pad-load 1 1 " + kNote};
    for (int bus = 2; bus <= 8; bus++)
      script.push_back("mixer bus " + std::to_string(bus) + " " + std::to_string(kUnity) + (bus % 2 ? " 1" : " 0"));
    script.insert(script.end(), {"mixer stem 5", "track-route 1 1 1 1", "pad 0 127", "idle", "audio 1"});
    for (int bus = 2; bus <= 8; bus++)
      script.insert(script.end(), {"track-route 1 1 " + std::to_string(bus - 1) + " 1",
                                   "audio " + std::to_string(kSegmentPeriods)});
    script.insert(script.end(), {"mixer", "wait-log submix: stem writer reached idx=4 tid="});
    device_options opt;
    opt.env = {std::string("SIM_MIXER_THREADS=") + threads};
    device_run r = run_device(script, opt);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
    std::vector<peaks> seen = segment_peaks(r.file("tmp/codec_out.raw"), 2, 0, kFrames, 7);
    for (int bus = 2; bus <= 8; bus++) {
      const peaks& p = seen[size_t(bus - 2)];
      float on = bus % 2 ? p.right : p.left, off = bus % 2 ? p.left : p.right;
      EXPECT_GT(on, kHeard) << "Submix " << bus << " threads " << threads;
      EXPECT_LT(off, kSilent) << "Submix " << bus << " threads " << threads;
    }
    for (int bus = 2; bus <= 8; bus++) {
      size_t at = r.out.rfind("bus " + std::to_string(bus) + " \"Submix " + std::to_string(bus) + "\" type=8 ");
      ASSERT_NE(at, std::string::npos) << r.out;
      EXPECT_GT(atof(r.out.c_str() + r.out.find("peak=", at) + 5), kHeard) << r.out;
    }
    EXPECT_GT(atof(r.out.c_str() + r.out.rfind("stem 5 peak=") + 12), kHeard) << r.out;
    // lines the audio hooks only count, written by the module's line thread
    EXPECT_TRUE(contains(r.log(), "submix: recorder ctor on Submix 1 rec=0x")) << r.log();
    EXPECT_TRUE(contains(r.log(), "submix: resize n=8 tid=")) << r.log();
  }
}

// A track the library adds to the project mixes too: its pad on Submix 6 reaches that bus.
TEST(Submix, AnAddedTracksPadReachesItsSubmix) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\n' > /data/p.xpj"};
  device_run r = run_device({kReady, "wait-log context: Sequencer", "project-load /data/p.xpj", "call newtrack_post 1",
                             "wait-log newtrack: group closed", "pad-load 2 1 " + kNote, "track-route 2 1 5 1", "track 2",
                             "pad 0 127", "idle", "audio 8", "mixer"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  size_t at = r.out.rfind("bus 6 \"Submix 6\" type=8 ");
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_GT(atof(r.out.c_str() + r.out.find("peak=", at) + 5), kHeard) << r.out;
}

// A project whose pads go to Submix 3 loads whole: the stock's issue about a submix it does not
// know is dropped and the route stays. Submix 9 and an output the mixer lacks stay issues: the
// load fails and those routes go back to Master.
TEST(Submix, LoadIssuesAboutTheAddedBusesAreDropped) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\npad-route 0 1 2\\npad-route 1 1 0\\n' > /data/ok.xpj",
             "printf 'vaz-project 1\\ntrack drum Kit\\npad-route 0 1 8\\npad-route 1 2 6\\n' > /data/bad.xpj"};
  device_run r = run_device({kReady, "project-load /data/ok.xpj", "outs 1", "project-save /data/again.xpj",
                             "project-load /data/bad.xpj", "outs 1"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(r.out, "project-load ok\nouts 1 program=2,0 A01=1,2 A02=1,0\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "project-load failed\nouts 1 program=2,0 A01=2,0 A02=2,0\n")) << r.out;
  EXPECT_TRUE(contains(r.file("data/again.xpj"), "\npad-route 0 1 2\n")) << r.file("data/again.xpj");
  EXPECT_TRUE(contains(log, "submix: load issue 4 \"Submix 3\" dropped tid=")) << log;
  EXPECT_TRUE(contains(log, "submix: load issue 4 \"Submix 9\" kept\n")) << log;
  EXPECT_FALSE(contains(log, "\"Submix 1\"")) << log;
  EXPECT_FALSE(contains(log, "load issue 5")) << log;  // without the USB outputs the stock's to keep
}

// With an 18-channel gadget and 16 USB outputs on, the global set is widened as the stock builds
// it: a pad routed to output group 5 (USB pair 4) plays on the gadget's channels 8 and 9 and nowhere
// else, and a project routing there loads without an issue.
TEST(Submix, SixteenUsbOutputsPlayAPadRoutedThere) {
  device_options opt;
  opt.env = {"SIM_P_CHMASK=0x3ffff"};
  opt.pre = {"echo usb16outs=1 > /media/VAZSD/brakmod.conf",
             "printf 'vaz-project 1\\ntrack drum Kit\\npad-route 0 2 5\\n' > /data/usb.xpj"};
  device_run r = run_device({kReady, "call usb16_outs", "project-load /data/usb.xpj", "outs 1", "pad-load 1 1 " + kNote,
                             "pad 0 127", "idle", "audio 1", "audio " + std::to_string(kSegmentPeriods), "mixer"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(r.out, "usb16_outs -> 10\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "project-load ok\nouts 1 program=2,0 A01=2,5\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "outputs 10\n")) << r.out;
  EXPECT_TRUE(contains(log, "usb16: global OB=0x")) << log;
  EXPECT_LT(log.find("usb16: global OB=0x"), log.find("submix: global OB=0x")) << log;  // widened first
  EXPECT_TRUE(contains(log, "submix: load issue 5 \"Out 5\" dropped (usb16)\n")) << log;
  std::string usb = r.file("tmp/usb_out.raw");
  peaks pair5 = segment_peaks(usb, 18, 8, 0, 1)[0], main = segment_peaks(usb, 18, 0, 0, 1)[0];
  EXPECT_GT(pair5.left, kHeard);
  EXPECT_GT(pair5.right, kHeard);
  EXPECT_LT(main.left, kSilent);
  EXPECT_EQ(r.file("tmp/codec_out.raw").find_first_not_of('\0'), std::string::npos);  // nothing on Out 1/2
}

// The developer words route a track, a submix and a pad to USB pairs, as the mixer shows them; a
// pair past the widened set and a track the project lacks are refused and route nothing.
TEST(Submix, UsbWordsRouteATrackASubmixAndAPad) {
  device_options opt;
  opt.env = {"SIM_P_CHMASK=0x3ffff", "BRAKMOD_DEBUG=1"};
  opt.pre = {"echo usb16outs=1 > /media/VAZSD/brakmod.conf", "printf 'vaz-project 1\\ntrack drum Kit\\n' > /data/usb.xpj"};
  device_run r = run_device({kReady, "call usb16_outs", "project-load /data/usb.xpj", "idle",
                             "put /tmp/brakmod.cmd usbout 0 4 0", "until strip track 1 ~ route=2,4",
                             "put /tmp/brakmod.cmd usbsub 0 6 1", "until strip submix 1 ~ route=2,6",
                             "put /tmp/brakmod.cmd usbpad 0 0 9 2", "until outs 1 ~ A01=2,9",
                             "put /tmp/brakmod.cmd usbout 0 10 0", "wait-log sub 0-9, mode 0-2",
                             "put /tmp/brakmod.cmd usbout 3 2 0", "wait-log usb16: usbout: no target (kind 0, 3, pad 0)",
                             "outs 1", "strip submix 1"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "usb16_outs -> 10\n")) << r.out;
  size_t last = r.out.rfind("outs 1 ");
  EXPECT_EQ(r.out.substr(last, r.out.find('\n', last) - last), "outs 1 program=2,4 A01=2,9") << r.out;
  EXPECT_TRUE(contains(r.out.substr(last), " route=2,6\n")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "usb16: usbout: kind 1 0 pad 0 (2,0) -> (2,6) mode 1, now value (2,6) bm=1 map=0,0 ")) << log;
  EXPECT_TRUE(contains(log, "usb16: usbout: kind 2 0 pad 0 (0,0) -> (2,9) mode 2, now value (2,9) bm=2 map=1,1 ")) << log;
}

// A soundfont piano note on a pad routed to Submix 5, whose one insert halves it: the codec
// gets the note at half level and MAIN VOLUME's 0.5, sample by sample what sox renders of the
// same file at 0.25, within one 24-bit step.
TEST(Submix, ASoundfontPadThroughSubmixFiveMatchesSox) {
  constexpr int kPeriods = 120;
  device_run r = run_device({kReady, "pad-load 1 1 " + kNote, "track-route 1 1 4 1", "insert -5 0 5",
                             "fx-param submix 5 0 1 0.0625", "pad 0 127", "idle", "audio " + std::to_string(kPeriods)});
  ASSERT_EQ(r.status, 0) << r.out;
  std::string reference = r.keep + "/../reference.raw";
  std::string cmd = "sox -D -q " + shell_quote(kNote) + " -t raw -e signed -b 32 -c 2 " + shell_quote(reference) + " vol 0.25";
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::ifstream in(reference, std::ios::binary);
  std::string want((std::istreambuf_iterator<char>(in)), {});
  std::string got = r.file("tmp/codec_out.raw");
  const size_t samples = size_t(kPeriods) * kFrames * 2;
  ASSERT_GE(got.size(), samples * 4);
  ASSERT_GE(want.size(), samples * 4);
  int64_t worst = 0;
  int32_t loudest = 0;
  for (size_t i = 0; i < samples; i++) {
    int32_t a, b;
    memcpy(&a, got.data() + 4 * i, 4);
    memcpy(&b, want.data() + 4 * i, 4);
    worst = std::max<int64_t>(worst, std::llabs(int64_t(a) - int64_t(b)));
    loudest = std::max(loudest, std::abs(b));
  }
  EXPECT_LE(worst, 256);             // one step of 24 bits in 32
  EXPECT_GT(loudest, 1 << 26);       // the note is there to compare
}

// Past 256 program sets the table is full: the line comes once, and the programs past it keep
// the stock's routes; once programs go, a new one takes a freed entry again.
TEST(Submix, TheTwoHundredFiftySeventhProgramKeepsStockRoutes) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run_device({kReady, "mixer spare 250", "mixer spare 0", "mixer spare 1", "mixer"}, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_EQ(count_of(log, "submix: table full (256) -- new programs keep stock routes\n"), 1u) << log;
  EXPECT_EQ(count_of(log, "submix: dtor local OB="), 250u - 3u) << log;  // three of them found no room
  EXPECT_TRUE(contains(r.out, "mixer buses=8 stages=10 ")) << r.out;
  EXPECT_EQ(count_of(log, " slot=9 progs=10 tid="), 2u) << log;  // the first spare's entry, then again
}
