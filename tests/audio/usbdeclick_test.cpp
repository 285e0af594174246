// Click repair on the USB capture, read through the snd_pcm_readi interposer's hook.
#include "audio/usbdeclick.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/settings.h"
#include "tests/audio/fake_alsa.h"
#include "tests/core/log_capture.h"

namespace {

constexpr int kDeclickRow = SROW_usbdeclick;

class UsbDeclickTest : public testing::Test {
 protected:
  void SetUp() override {
    fake_alsa_reset();
    usbdeclick_reset_for_tests();
    settings_set_value(kDeclickRow, 1);
    gadget.name = "hw:UAC2Gadget";
    gadget.capture = 1;
    fake_register(&gadget);
  }
  void TearDown() override { settings_set_value(kDeclickRow, 0); }

  // A quiet stereo sine with full-scale spikes at the given frames.
  static std::vector<int32_t> signal(int frames, const std::vector<int>& spikes) {
    std::vector<int32_t> f(size_t(frames) * 2);
    for (int i = 0; i < frames; i++) f[2 * i] = f[2 * i + 1] = int32_t(2e7 * sin(2 * M_PI * 300 * i / 44100.0));
    for (int s : spikes) f[2 * s] = f[2 * s + 1] = 1500000000;
    return f;
  }
  // Read in periods of 128 frames, as the stock does.
  std::vector<int32_t> read(std::vector<int32_t> f, snd_pcm_t* pcm = nullptr) {
    for (size_t at = 0; at < f.size() / 2; at += 128)
      usbdeclick_read(pcm ? pcm : as_pcm(&gadget), &f[2 * at], snd_pcm_sframes_t(std::min<size_t>(128, f.size() / 2 - at)));
    return f;
  }
  fake_stream gadget;
};

TEST_F(UsbDeclickTest, OutputRunsOneFrameLate) {
  std::vector<int32_t> in = signal(1000, {}), out = read(in);
  EXPECT_EQ(out[0], in[0]);
  for (size_t i = 1; i < 1000; i++) ASSERT_EQ(out[2 * i], in[2 * i - 2]) << i;
}

TEST_F(UsbDeclickTest, ALoneSpikeIsKept) {
  std::vector<int32_t> in = signal(44100, {12345}), out = read(in);
  EXPECT_EQ(out[2 * 12346], 1500000000);
  EXPECT_EQ(out[2 * 12346 + 1], 1500000000);
}

TEST_F(UsbDeclickTest, SpikesEvery441FramesAreRepairedOnceTwentyVotesGather) {
  std::vector<int> spikes;
  for (int i = 0; i < 40; i++) spikes.push_back(100 + 441 * i);
  std::vector<int32_t> in = signal(100 + 441 * 40, spikes), out = read(in);
  for (int i = 0; i < 40; i++) {
    int32_t got = out[2 * (spikes[i] + 1)];
    if (i < 19)
      EXPECT_EQ(got, 1500000000) << "spike " << i;
    else
      EXPECT_NEAR(got, (int64_t(in[2 * (spikes[i] - 1)]) + in[2 * (spikes[i] + 1)]) / 2, 1) << "spike " << i;
  }
  usbdeclick_log();
  EXPECT_NE(log_text().find("usbdeclick: 21 frames repaired (+21)\n"), std::string::npos) << log_text();

  // closed and opened again: the first frame passes, the votes start from nothing, so the
  // same input comes out as the first time
  usbdeclick_close(as_pcm(&gadget));
  EXPECT_EQ(read(in), out);
}

TEST_F(UsbDeclickTest, OtherStreamsAndTheSettingOffPassUnchanged) {
  std::vector<int> spikes;
  for (int i = 0; i < 40; i++) spikes.push_back(100 + 441 * i);
  std::vector<int32_t> in = signal(100 + 441 * 40, spikes);
  fake_stream s16 = gadget;
  s16.format = 2;
  fake_register(&s16);
  EXPECT_EQ(read(in, as_pcm(&s16)), in);
  fake_stream codec;  // main role, capture
  codec.capture = 1;
  fake_register(&codec);
  EXPECT_EQ(read(in, as_pcm(&codec)), in);
  settings_set_value(kDeclickRow, 0);
  EXPECT_EQ(read(in), in);
}

}  // namespace
