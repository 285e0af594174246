// The stock audio streams on the simulated device: what the interposers pass on, the stream
// registry, and the tuner tap with its detector.
#include <cmath>
#include <cstring>
#include <regex>

#include "tests/device/device.h"

// A mono 16-bit WAV of a sine.
static std::string write_tone(double hz, double seconds) {
  std::string path = test_dir() + "/tone.wav";
  int frames = int(44100 * seconds);
  std::string data(size_t(frames) * 2, '\0');
  for (int i = 0; i < frames; i++) {
    int16_t v = int16_t(12000 * sin(2 * M_PI * hz * i / 44100));
    memcpy(&data[size_t(i) * 2], &v, 2);
  }
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  std::string wav = "RIFF" + u32(36 + uint32_t(data.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(44100) +
                    u32(88200) + u16(2) + u16(16) + "data" + u32(uint32_t(data.size())) + data;
  std::ofstream(path, std::ios::binary) << wav;
  return path;
}

// Bursts of audio on the deterministic clock, each stepped over by the detector, reading the
// tuner after each burst of the second half: the readings that show a measured pitch. A step
// that finds no new audio (the next one may come before the read) keeps the note shown without
// a level: that is no measurement.
static std::vector<std::smatch> tuner_readings(const std::vector<std::string>& setup, device_run* r) {
  std::vector<std::string> script = setup;
  for (int i = 0; i < 40; i++) {
    script.push_back("audio 17");
    script.push_back(kDetectorCaughtUp);
    if (i >= 20) script.push_back("mod-tuner-read");
  }
  *r = run_device(script);
  std::vector<std::smatch> valid;
  static const std::regex reading(R"(tuner valid=1 freq=(\S+) note=(\d+) octave=(\d+) cents=(\S+) level=(\S+)\n)");
  for (auto it = std::sregex_iterator(r->out.begin(), r->out.end(), reading); it != std::sregex_iterator(); ++it)
    if ((*it)[5] != "-120.0") valid.push_back(*it);
  return valid;
}

TEST(Audio, CaptureToneReadsAsA4OnTheCaptureTap) {
  device_run r;
  auto readings = tuner_readings({"capture " + write_tone(440, 3), "mod-tuner-tap 1"}, &r);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "capture 132300 frames")) << r.out;
  ASSERT_FALSE(readings.empty()) << r.out;
  for (const auto& m : readings) {
    EXPECT_EQ(m[2], "9") << m[0];
    EXPECT_EQ(m[3], "4") << m[0];
    EXPECT_NEAR(std::stod(m[1]), 440.0, 1.0);
    EXPECT_NEAR(std::stod(m[4]), 0.0, 3.0);
  }
  EXPECT_TRUE(std::regex_search(r.log(), std::regex(R"(tuner: pcm 0x[0-9a-f]+ 'i2s_in' card=-1 '\?' capture fmt=10 ch=2 )"
                                                    R"(rate=44100 period=128 buffer=384 access=3 role=main\n)")))
      << r.log();
}

// The output tap reads the gain stage's block before MAIN VOLUME (0.5): a half-scale sine
// there measures -9 dB, not the -15 dB that reaches the codec.
TEST(Audio, PlaybackTapSeesTheOutputBeforeMainVolume) {
  device_run r;
  auto readings = tuner_readings({"tone 329.63", "mod-tuner-tap 2"}, &r);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.log(), "tuner: output tap before MAIN VOLUME (gain stage wrap)\n")) << r.log();
  ASSERT_FALSE(readings.empty()) << r.out;
  for (const auto& m : readings) {
    EXPECT_EQ(m[2], "4") << m[0];
    EXPECT_EQ(m[3], "4") << m[0];
    EXPECT_NEAR(std::stod(m[5]), -9.0, 0.3);
  }
}

TEST(Audio, WritesReachTheCodecUnchanged) {
  device_run r = run_device({"tone 220", "audio 50", "xrun", "audio 10", "audio-state"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(audio periods=60 xruns=1 out_hash=([0-9a-f]{16}))"))) << r.out;
  std::string codec = r.file("tmp/codec_out.raw");
  EXPECT_EQ(codec.size(), 59u * 128 * 8);  // S32 stereo; the period that ran into the xrun is dropped
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : codec) hash = (hash ^ c) * 0x100000001b3ull;
  char hex[17];
  snprintf(hex, sizeof hex, "%016llx", (unsigned long long)hash);
  EXPECT_EQ(m[1].str(), hex);
}

// The gadget's host takes 44.1 kHz: its streams carry the USB role, so of the stock's
// playback writes only the codec's runs the audio ticks, once per period.
TEST(Audio, GadgetStreamsTakeTheUsbRoleAndRunNoTicks) {
  device_run r = run_device({"tone 220", "audio 20", "mod-tick-streams", "audio-state"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "ticks: i2s_out\n")) << r.out;
  for (const char* dir : {"playback", "capture"})
    EXPECT_TRUE(std::regex_search(r.log(), std::regex(std::string(R"('hw:UAC2Gadget' card=-1 '\?' )") + dir +
                                                      R"( fmt=10 ch=2 rate=44100 .* role=usb\n)")))
        << r.log();
  // what the gadget played: the stock's S32 stereo blocks, as the codec got them
  EXPECT_EQ(r.file("tmp/usb_out.raw"), r.file("tmp/codec_out.raw"));
}

TEST(Audio, ClosingAStreamClearsItsSlot) {
  device_run r = run_device({"pcm-open aux_out", "audio 2", "mod-pcm-info aux_out", "pcm-close aux_out",
                             "mod-pcm-info aux_out", "pcm-open aux_out", "mod-pcm-info aux_out", "audio 2"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "pcm aux_out flags=0x00030202\npcm aux_out flags=0x00000000\npcm aux_out flags=0x00030202\n"))
      << r.out;
}

TEST(Audio, StockAudioAloneWithoutTheLibrary) {
  device_options opt;
  opt.mod = false;
  device_run r = run_device({"tone 220", "audio 5", "audio-state"}, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "audio periods=5 xruns=0")) << r.out;
  EXPECT_EQ(r.file("tmp/codec_out.raw").size(), 5u * 128 * 8);
}
