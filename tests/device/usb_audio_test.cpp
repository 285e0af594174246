// The USB gadget at each rate its host may offer, and what reaches the host through the
// library's 48 kHz wrapper.
#include <cmath>
#include <cstring>
#include <regex>

#include "tests/device/device.h"

namespace {

struct offer_case {
  const char* gadget;
  std::vector<std::string> logged, not_logged;
  const char* ticks;
};

TEST(UsbAudio, EachGadgetOfferOpens) {
  const offer_case cases[] = {
      {"44100", {}, {"usb48k:"}, "ticks: i2s_out\n"},
      {"both", {}, {"usb48k:"}, "ticks: i2s_out\n"},
      {"48000",
       {"usb48k: play: 44100 Hz app view on the 48000 Hz gadget\n", "usb48k: capt: 44100 Hz app view on the 48000 Hz gadget\n",
        "usb48k: play 2 ch, app 44100 period 128 buffer 512 | usb 48000 period 140 buffer 560, q3, latency 24 frames\n"},
       {"plain hw pcm"},
       "ticks: i2s_out\n"},
      {"48000-s16",
       {"usb48k: play gadget rate 48000-48000, no 48000 S32_LE -- plain hw pcm\n",
        "usb48k: capt gadget rate 48000-48000, no 48000 S32_LE -- plain hw pcm\n"},
       {"app view"},
       "ticks: i2s_out\n"},
  };
  for (const offer_case& c : cases) {
    device_options opt;
    opt.env = {std::string("SIM_GADGET=") + c.gadget};
    device_run r = run_device({"tone 440", "audio 8", "mod-tick-streams"}, opt);
    ASSERT_EQ(r.status, 0) << c.gadget << r.out;
    std::string log = r.log();
    for (const auto& line : c.logged) EXPECT_TRUE(contains(log, line)) << c.gadget << ": " << line << log;
    for (const auto& line : c.not_logged) EXPECT_FALSE(contains(log, line)) << c.gadget << ": " << line << log;
    EXPECT_TRUE(contains(r.out, c.ticks)) << c.gadget << r.out;
    // what the stock opened carries the USB role at 44.1 kHz; a gadget it cannot use is not opened
    bool opened = strcmp(c.gadget, "48000-s16") != 0;
    EXPECT_EQ(std::regex_search(log, std::regex(R"('hw:UAC2Gadget' card=-1 '\?' playback fmt=10 ch=2 rate=44100 .* role=usb\n)")),
              opened)
        << c.gadget << log;
    EXPECT_EQ(contains(r.out, "stock: cannot set up hw:UAC2Gadget"), !opened) << c.gadget << r.out;
  }
}

std::vector<float> read_floats(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<float> out(bytes.size() / 4);
  memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

// A sweep the stock plays reaches the 48 kHz host as sox renders it at 48 kHz (after MAIN
// VOLUME's 0.5), above the converter's floor, once the priming silence is lined up.
TEST(UsbAudio, SweepReachesThe48kHzHostAboveTheFloor) {
  std::string dir = test_dir();
  std::string cmd = "sox -D -n -r 44100 -c 1 -e floating-point -b 32 " + dir + "/sweep.wav synth 2 sine 20/18000 gain -3" +
                    " && sox -D -n -r 48000 -c 1 -e floating-point -b 32 -t raw " + dir + "/sweep48.f32 synth 2 sine 20/18000 gain -3";
  ASSERT_EQ(system(cmd.c_str()), 0);
  device_options opt;
  opt.env = {"SIM_GADGET=48000"};
  device_run r = run_device({"play " + dir + "/sweep.wav", "audio 700", "quit"}, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_TRUE(contains(r.out, "play 88200 frames")) << r.out;
  std::string raw = r.file("tmp/usb_out.raw");
  std::vector<double> left(raw.size() / 8);
  for (size_t i = 0; i < left.size(); i++) {
    int32_t v;
    memcpy(&v, &raw[i * 8], 4);
    left[i] = v / 2147483648.0;
  }
  std::vector<float> want = read_floats(dir + "/sweep48.f32");
  ASSERT_GT(left.size(), want.size());
  // the silence the wrapper primes the gadget with comes first, a period at most
  const size_t from = 4800, to = want.size() - 4800;
  auto snr_at = [&](size_t lag) {
    double s = 0, n = 0;
    for (size_t i = from; i < to; i++) {
      double w = 0.5 * want[i], d = left[i + lag] - w;
      s += w * w;
      n += d * d;
    }
    return 10 * log10(s / n);
  };
  double best = -1e9;
  for (size_t lag = 0; lag <= 160; lag++) best = std::max(best, snr_at(lag));
  RecordProperty("snr", std::to_string(best));
  EXPECT_GE(best, 85.0);
}

}  // namespace

namespace {

const char* const kConfUsb16On = "echo usb16outs=1 > /media/VAZSD/brakmod.conf";

// An 18-channel gadget with "16 USB Outputs" on: the stock gadget plays 18 channels and the
// output-buffer set grows to 10 pairs as the stock builds it; a 16-channel gadget keeps the
// stock's 2.
TEST(UsbAudio, SixteenUsbOutputsWithAnEighteenChannelGadget) {
  struct row {
    const char* chmask;
    const char* decided;
    int channels, outs;
  } rows[] = {{"0x3ffff", "usb16: setting On, gadget 18 ch: on (10 Out pairs at mixer start)\n", 18, 10},
              {"0xffff", "usb16: setting On, gadget 16 ch: off\n", 2, 0}};
  for (const row& c : rows) {
    device_options opt;
    opt.env = {std::string("SIM_P_CHMASK=") + c.chmask, "BRAKMOD_DEBUG=1"};
    opt.pre = {kConfUsb16On};
    std::vector<std::string> script = {"audio 4", "call usb16_outs", "audio 4"};
    if (c.outs) script.push_back("wait-log usb16: count=10 peaks 0:");  // the debug thread, once a second
    device_run r = run_device(script, opt);
    ASSERT_EQ(r.status, 0) << r.out;
    std::string log = r.log();
    EXPECT_TRUE(contains(log, c.decided)) << log;
    EXPECT_EQ(contains(log, "usb16: gadget ctor: playback count 2 -> 18\n"), c.outs == 10) << log;
    EXPECT_TRUE(contains(log, "'hw:UAC2Gadget' card=-1 '?' playback fmt=10 ch=" + std::to_string(c.channels) + " "))
        << log;
    EXPECT_TRUE(contains(r.out, "usb16_outs -> " + std::to_string(c.outs) + "\n")) << r.out;
    EXPECT_EQ(contains(log, "usb16: global OB=0x"), c.outs == 10) << log;
    EXPECT_FALSE(contains(log, "WARNING")) << log;
    if (c.outs) {
      EXPECT_TRUE(contains(log, " 9:0.000/0.000\n")) << log;
    }
  }
}

// The stock gadget asks 384 frames of playback buffer; a gadget that takes 512 gets 512 and a
// higher fill target. At 48 kHz the wrapped capture gets a fill target of 64.
TEST(UsbAudio, GadgetBufferAndFillTargets) {
  device_run r = run_device({"audio 4"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "usbfill: gadget playback buffer: stock asks 384, test 0 -> ask 512\n")) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(usbfill: gadget open obj=0x[0-9a-f]+ play=0x[0-9a-f]+ run=0x[0-9a-f]+ )"
                                                R"(buffer=512 period=128 fill 128 -> 256\n)")))
      << log;
  EXPECT_TRUE(contains(log, "playback fmt=10 ch=2 rate=44100 period=128 buffer=512 access=3 role=usb\n")) << log;

  device_options opt;
  opt.env = {"SIM_GADGET=48000"};
  device_run wrapped = run_device({"audio 4"}, opt);
  ASSERT_EQ(wrapped.status, 0) << wrapped.out;
  EXPECT_TRUE(contains(wrapped.log(), "usbfill: 48 kHz capture target 32 -> 64 (buffer 384)\n")) << wrapped.log();
}

}  // namespace

namespace {

// A 48 kHz host sends a tone: the Tuner's USB source reads its note through the wrapper.
TEST(UsbAudio, TunersUsbSourceHearsThe48kHzHost) {
  std::string tone = test_dir() + "/tone48.wav";
  ASSERT_EQ(system(("sox -q -n -r 48000 -b 16 -c 2 " + shell_quote(tone) + " synth 4 sine 440 vol 0.4").c_str()), 0);
  std::vector<std::string> script = {"wait-log context: AC50KnobFxInserts @", "usb-capture " + tone};
  script.insert(script.end(), kOpenTuner.begin(), kOpenTuner.end());
  script.insert(script.end(), {"cc 16 127", "idle", "cc 100 127", "idle", "wait-log tuner: stock input source 5"});
  for (int i = 0; i < 30; i++) {
    script.push_back("audio 17");
    script.push_back(kDetectorCaughtUp);
  }
  script.push_back("mod-page-text A3, in tune");
  device_options opt;
  opt.env = {"SIM_GADGET=48000"};
  device_run r = run_device(script, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.log(), "usb48k: capt: 44100 Hz app view on the 48000 Hz gadget\n")) << r.log();
  EXPECT_FALSE(contains(r.log(), "no gadget capture pcm seen")) << r.log();
  EXPECT_TRUE(contains(r.out, "A3, in tune")) << r.out;
}

}  // namespace
