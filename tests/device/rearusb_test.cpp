// Rear+USB on the device: choice 8 on the Source knobs keeps the stock on Rear, is saved, and
// brings the USB input into what the input monitoring plays.
#include <cmath>
#include <cstring>

#include "tests/device/device.h"

namespace {

constexpr const char* kCard = "/media/VAZSD/brakmod.conf";
constexpr int kPeriod = 128;

// RMS of the codec's left channel over periods [from, to).
double codec_rms(const device_run& r, int from, int to) {
  std::string raw = r.file("tmp/codec_out.raw");
  double sum = 0;
  size_t n = 0;
  for (size_t i = size_t(from) * kPeriod; i < size_t(to) * kPeriod && i * 8 + 4 <= raw.size(); i++, n++) {
    int32_t v;
    memcpy(&v, &raw[i * 8], 4);
    sum += (v / 2147483648.0) * (v / 2147483648.0);
  }
  return n ? std::sqrt(sum / double(n)) : -1;
}

}  // namespace

TEST(RearUsb, ChoiceEightShowsRearUsbKeepsRearAndIsSaved) {
  device_run r = run_device({"wait-log rearusb: on=0", "wait-log context: Sample Record screen @", "source-show ic",
                             "source-knob ic 8", "dump", "wait-log settings: saved", "source-show sr", "source-knob sr 5",
                             "source-knob sr 8", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "wait-log timeout")) << r.out;
  // the stock's own Input Config knob: 0 to 7, Mic shown for its first source
  EXPECT_TRUE(contains(r.out, "source ic value=0 label=Mic range=0..8 selection=0\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "source ic value=8 label=Rear+USB range=0..8 selection=1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "input selection=1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "source sr value=8 label=Rear+USB range=0..8 selection=1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "source sr value=5 label=USB range=0..8 selection=5\n")) << r.out;
  std::string log = r.log();
  for (const char* hook : {"rearusb_fmt_ic", "rearusb_fmt_sr", "rearusb_c2p", "rearusb_p2c", "rearusb_bind_ic",
                           "rearusb_bind_sr", "rearusb_tap"})
    EXPECT_TRUE(contains(log, hook)) << hook << log;
  EXPECT_TRUE(contains(log, "rearusb: on\n")) << log;
  EXPECT_TRUE(contains(log, "rearusb: off\n")) << "USB turned it off" << log;
  EXPECT_TRUE(contains(r.file("card/brakmod.conf"), "\nrearusb=1\n")) << "saved while it was on";

  // After a restart with the setting on, both screens show Rear+USB while the stock is on Rear.
  std::string saved = test_dir() + "/brakmod.conf";
  std::ofstream(saved) << "rearusb=1\n";
  device_options again;
  again.pre = {"cp " + shell_quote(saved) + " " + kCard};
  device_run second = run_device({"wait-log rearusb: on=1", "wait-log context: Sample Record screen @", "input-source 1",
                                  "source-show ic", "source-show sr", "input-source 4", "source-show sr", "quit"},
                                 again);
  ASSERT_EQ(second.status, 0) << second.out;
  EXPECT_FALSE(contains(second.out, "wait-log timeout")) << second.out;
  EXPECT_TRUE(contains(second.out, "source ic value=8 label=Rear+USB range=0..8 selection=1\n")) << second.out;
  EXPECT_TRUE(contains(second.out, "source sr value=8 label=Rear+USB range=0..8 selection=1\n")) << second.out;
  // the stock on another source: the knob shows it and the choice goes off
  EXPECT_TRUE(contains(second.out, "source sr value=4 label=Resample range=0..8 selection=4\n")) << second.out;
  EXPECT_TRUE(contains(second.log(), "rearusb: off\n")) << second.log();
}

// With the stock on Rear and the codec silent, Monitor carries the USB tone only with Rear+USB.
TEST(RearUsb, MonitorCarriesTheUsbInputWithRearUsb) {
  std::string tone = test_dir() + "/tone.wav";
  ASSERT_EQ(system(("sox -q -n -r 44100 -b 16 -c 2 " + shell_quote(tone) + " synth 2 sine 1000 vol 0.5").c_str()), 0);
  double level[2];
  for (int on = 0; on < 2; on++) {
    device_run r = run_device({"wait-log inmon: speaker rule", "wait-log rearusb: on=0", "volume 0.5",
                               "usb-capture " + tone, "source-show ic", on ? "source-knob ic 8" : "source-knob ic 1",
                               "audio 10", "monitor on", "audio 30", "dump", "quit"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "wait-log timeout")) << r.out;
    EXPECT_TRUE(contains(r.out, "input selection=1\n")) << r.out;
    level[on] = codec_rms(r, 20, 40);
  }
  EXPECT_EQ(level[0], 0.0) << "Rear alone: the codec input is silent";
  // the tone at half scale, monitored at MAIN VOLUME 0.5 through the master level
  EXPECT_NEAR(level[1], 0.5 / std::sqrt(2.0) * 0.9144 * 0.5, 0.01);
}

// The Tuner picks Rear+USB: the stock goes to Rear and the Sample Record knob shows 8.
TEST(RearUsb, TunerSelectsRearUsb) {
  // the refresh finds the screen in the locator's screen list, recorded after its row
  std::vector<std::string> script = {"wait-log context: AC50KnobFxInserts @",
                                     "wait-log context: 32 of 32 stock screens found", "source-show sr"};
  script.insert(script.end(), kOpenTuner.begin(), kOpenTuner.end());
  script.insert(script.end(), {"cc 16 127", "idle", "cc 100 127", "idle", "wait-log tuner: stock input source 5",
                               "cc 100 127", "idle", "wait-log rearusb: refresh knob -> 8", "source-show sr",
                               "call rearusb_on", "quit"});
  device_run r = run_device(script);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "wait-log timeout")) << r.out;
  EXPECT_TRUE(contains(r.log(), "tuner: stock input source 1 (InputSelection 1, route 0)\n")) << r.log();
  EXPECT_TRUE(contains(r.out, "source sr value=8 label=Rear+USB range=0..8 selection=1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "rearusb_on -> 1\n")) << r.out;
}
