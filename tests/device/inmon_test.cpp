// Input monitoring on the device: the stock Monitor switch turns the library's monitoring on,
// and the codec receives the captured input faded in and out at the main volume's level.
#include <cmath>
#include <cstring>

#include "tests/device/device.h"

namespace {

constexpr int kPeriod = 128;
constexpr double kGain = 0.9144 * 0.5;  // at MAIN VOLUME 0.5, master level 1

// A mono 16-bit sine made by sox; returns its samples as the codec captures them (S32).
std::vector<int32_t> sox_sine(const std::string& path, double hz) {
  std::string cmd = "sox -q -n -r 44100 -b 16 -c 1 " + shell_quote(path) + " synth 1 sine " + std::to_string(hz) +
                    " vol 0.5";
  EXPECT_EQ(system(cmd.c_str()), 0);
  std::ifstream in(path, std::ios::binary);
  std::string wav((std::istreambuf_iterator<char>(in)), {});
  std::vector<int32_t> samples;
  size_t data = wav.find("data");
  for (size_t at = data + 8; data != std::string::npos && at + 1 < wav.size(); at += 2) {
    int16_t v;
    memcpy(&v, &wav[at], 2);
    samples.push_back(int32_t(v) * 65536);
  }
  return samples;
}

// The left channel of what reached the codec, as floats.
std::vector<double> codec_left(const device_run& r) {
  std::string raw = r.file("tmp/codec_out.raw");
  std::vector<double> left(raw.size() / 8);
  for (size_t i = 0; i < left.size(); i++) {
    int32_t v;
    memcpy(&v, &raw[i * 8], 4);
    left[i] = v / 2147483648.0;
  }
  return left;
}

// Every frame of the codec's output carries the input once at the gain: never twice (the stock
// and the library both mixing it), never a dropped block; from frame `from` on at full level.
void expect_input_once(const std::vector<double>& out, const std::vector<int32_t>& in, size_t from) {
  for (size_t n = 0; n < out.size(); n++) {
    double single = kGain * (n < in.size() ? in[n] / 2147483648.0 : 0.0);
    if (n >= from)
      ASSERT_NEAR(out[n], single, 2e-6) << "frame " << n;
    else
      ASSERT_LE(fabs(out[n]), fabs(single) + 2e-6) << "frame " << n;
  }
}

std::vector<std::string> monitored(const std::string& tone, std::vector<std::string> before = {}) {
  std::vector<std::string> s = {"wait-log inmon: speaker rule", "volume 0.5", "capture " + tone};
  s.insert(s.end(), before.begin(), before.end());
  for (const char* line : {"audio 10", "monitor on", "audio 20", "dump", "monitor off", "audio 10", "quit"}) s.push_back(line);
  return s;
}

}  // namespace

TEST(InputMonitoring, MonitorOnFadesTheInputInAndOut) {
  std::string tone = test_dir() + "/tone.wav";
  std::vector<int32_t> in = sox_sine(tone, 1000);
  device_run r = run_device(monitored(tone));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.log(), "inmon: on\n")) << r.log();
  EXPECT_TRUE(contains(r.log(), "inmon: main volume object 0x")) << r.log();
  EXPECT_TRUE(contains(r.out, "monitor cell=0 synced=0 auto=0 volume=0.500")) << "the stock's own monitoring stays off\n"
                                                                             << r.out;
  std::vector<double> out = codec_left(r);
  ASSERT_EQ(out.size(), 40u * kPeriod);
  auto input = [&](size_t n) { return n < in.size() ? in[n] / 2147483648.0 : 0.0; };
  for (size_t n = 0; n < 11 * kPeriod; n++) ASSERT_EQ(out[n], 0.0) << "frame " << n;
  // the first captured block joins the fade that began a block earlier
  for (size_t n = 11 * kPeriod; n < 30 * kPeriod; n++) {
    double level = std::min(1.0, double(n - 10 * kPeriod + 1) / 220);
    ASSERT_NEAR(out[n], kGain * level * input(n), 2e-5) << "frame " << n;
  }
  // off: faded out, then the stock's blocks as they were (silence)
  for (size_t n = 30 * kPeriod; n < 30 * kPeriod + 219; n++) {
    double level = 1 - double(n - 30 * kPeriod + 1) / 220;
    ASSERT_NEAR(out[n], kGain * level * input(n), 2e-5) << "frame " << n;
  }
  for (size_t n = 30 * kPeriod + 221; n < out.size(); n++) ASSERT_EQ(out[n], 0.0) << "frame " << n;
}

// Without the library the stock monitors itself: the input joins its output before MAIN VOLUME.
TEST(InputMonitoring, TheStockAloneMixesTheInputItself) {
  std::string tone = test_dir() + "/tone.wav";
  std::vector<int32_t> in = sox_sine(tone, 1000);
  device_options opt;
  opt.mod = false;
  std::vector<std::string> script = monitored(tone);
  script[0] = "idle";  // no library, no log: the stock's monitor is built on its UI thread
  device_run r = run_device(script, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "monitor cell=1 synced=1 auto=1")) << r.out;
  std::vector<double> out = codec_left(r);
  ASSERT_EQ(out.size(), 40u * kPeriod);
  for (size_t n = 10 * kPeriod; n < 30 * kPeriod; n++)
    ASSERT_NEAR(out[n], kGain * (n < in.size() ? in[n] / 2147483648.0 : 0.0), 2e-6) << "frame " << n;
}

TEST(InputMonitoring, SpeakerOnRoute1MixesNothingOnTheMainOutput) {
  std::string tone = test_dir() + "/tone.wav";
  sox_sine(tone, 1000);
  device_run r = run_device(monitored(tone, {"speaker on", "route 1"}));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "monitor cell=0 synced=0 auto=0 volume=0.500 speaker=1 route=1")) << r.out;
  for (double v : codec_left(r)) ASSERT_EQ(v, 0.0);
}

// The stock restored Monitor on at start-up: the boot gate takes it over once the main volume
// is known, switching the stock off at the next output block.
TEST(InputMonitoring, BootGateTakesOverARestoredMonitor) {
  device_options opt;
  opt.env = {"SIM_MONITOR=1"};
  device_run r = run_device({"wait-log inmon: speaker rule", "dump", "volume 0.5", "wait-log inmon: boot gate",
                             "audio 2", "wait-log inmon: stock monitor handed over", "dump", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.log(), "inmon: boot gate 1 -> ours 1\n")) << r.log();
  EXPECT_TRUE(contains(r.out, "monitor cell=1 synced=0")) << r.out;
  EXPECT_TRUE(contains(r.out, "monitor cell=0 synced=0")) << r.out;
}

// Monitor on before MAIN VOLUME was ever moved: the stock monitors; once MAIN VOLUME moves the
// library takes over between two blocks, and the codec gets the input at one level on every
// frame, before, across and after the hand-over.
TEST(InputMonitoring, TakingOverFromTheStockLeavesNoGapAndKeepsTheLevel) {
  std::string tone = test_dir() + "/tone.wav";
  std::vector<int32_t> in = sox_sine(tone, 1000);
  device_run r = run_device({"wait-log inmon: speaker rule", "capture " + tone, "monitor on", "audio 10", "volume 0.5",
                             "wait-log inmon: boot gate", "audio 20", "wait-log inmon: stock monitor handed over",
                             "dump", "audio 10", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.log(), "inmon: boot gate 1 -> ours 1\n")) << r.log();
  EXPECT_TRUE(contains(r.out, "monitor cell=0 synced=1")) << "the stock's own monitoring is off\n" << r.out;
  std::vector<double> out = codec_left(r);
  ASSERT_EQ(out.size(), 40u * kPeriod);
  for (size_t n = 0; n < out.size(); n++)
    ASSERT_NEAR(out[n], kGain * (n < in.size() ? in[n] / 2147483648.0 : 0.0), 2e-6) << "frame " << n;
}

// The library forces the stock's Monitor value on while the stock speaker logic runs; with a
// period passing inside that call the stock's own monitoring must not add the input a second time.
TEST(InputMonitoring, AForcedSpeakerUpdateThatOutlastsAPeriodCarriesTheInputOnce) {
  std::string tone = test_dir() + "/tone.wav";
  std::vector<int32_t> in = sox_sine(tone, 1000);
  device_options opt;
  opt.env = {"SIM_SLOW_SPEAKER=1"};
  struct {
    const char* name;
    std::vector<std::string> script;
    size_t from;  // the frame from which the input is at full level
  } cases[] = {
      {"handover",
       {"wait-log inmon: speaker rule", "capture " + tone, "monitor on", "audio 10", "volume 0.5",
        "wait-log inmon: boot gate", "audio 20", "wait-log inmon: stock monitor handed over", "dump", "audio 10",
        "quit"},
       0},
      {"monitor on, then speaker on",
       {"wait-log inmon: speaker rule", "volume 0.5", "capture " + tone, "monitor on", "audio 10", "speaker on",
        "audio 10", "dump", "quit"},
       3 * kPeriod},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    device_run r = run_device(c.script, opt);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "monitor cell=0")) << "the stock's own monitoring is off\n" << r.out;
    std::vector<double> out = codec_left(r);
    ASSERT_GE(out.size(), 20u * kPeriod);
    expect_input_once(out, in, c.from);
  }
}
