// Input monitoring without the stock: blocks captured into the ring and mixed into output
// blocks of each format, the fades, the gain ramp and the resync; the gate and the input-effects
// switch as step scripts over fake stock objects and a fake stock setter.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/inmon.h"
#include "audio/tuner/tuner_tap.h"
#include "core/builds/layout.h"
#include "core/peek.h"

namespace L = stock_layout;

// The neighbours a test plays: the mixer's input program and its chain switch.
std::vector<int> chain_writes;
uintptr_t input_program;

namespace {

[[maybe_unused]] const bool mixer_joined = [] {
  inmon_up().padmix_input_chain_write.fill([](int on) { chain_writes.push_back(on); });
  inmon_up().knobfx_input.fill([] { return input_program; });
  inmon_up().padmix_program_chain.fill([](uintptr_t program) { return program + L::build_130.program_inserts; });
  return true;
}();

constexpr uint32_t kMain = kPcmMainRole, kUsb = kPcmUsbRole;
uint32_t flags(uint32_t format, int channels, uint32_t role) { return format | uint32_t(channels) << 8 | role; }

struct stock_objects {
  alignas(8) unsigned char monitor[16] = {};
  alignas(8) unsigned char volume[8] = {};
  alignas(8) unsigned char rule[32] = {};
  alignas(8) int32_t props[3] = {};
  alignas(8) unsigned char input[2048] = {};  // an input program with its insert chain
  unsigned char* chain = input + L::build_130.program_inserts;  // the chain where Pad Mix says
};

std::vector<std::pair<uintptr_t, long>> setter_calls;
long fake_set_bool(void* cell, long value) {
  setter_calls.push_back({uintptr_t(cell), value});
  *static_cast<uint8_t*>(cell) = uint8_t(value);
  return 0;
}
long fake_update(void*, long, long, long) { return 0; }

struct InmonTest : testing::Test {
  stock_objects o;
  std::vector<float> left = std::vector<float>(4096), right = std::vector<float>(4096);
  float* bufs[2] = {left.data(), right.data()};
  stock_audio_block block{2, 0, 0, bufs};

  void SetUp() override {
    inmon_reset_for_tests();
    setter_calls.clear();
    chain_writes.clear();
    input_program = 0;
    set_volume(0.5f);
    inmon_objects* f = inmon_found();
    f->monitor = uintptr_t(o.monitor);
    f->volume = uintptr_t(o.volume);
    f->rule = uintptr_t(o.rule);
    f->props = uintptr_t(o.props);
    inmon_set_ready(1, 1, 0);
    inmon_set_stock(0, fake_set_bool, fake_update);
  }
  void set_volume(float v) { memcpy(o.volume + L::volume_value, &v, 4); }
  void monitor(int on) { inmon_gate(o.monitor + L::monitor_cell, on, fake_set_bool); }
  // One input block of constant values.
  void capture(float l, float r, long frames = 128) {
    std::fill(left.begin(), left.begin() + frames, l);
    std::fill(right.begin(), right.begin() + frames, r);
    inmon_capture(&block, frames);
  }
  // Monitor on and past the fade-in on these outputs.
  void settle(std::initializer_list<uint32_t> outputs) {
    monitor(1);
    for (int i = 0; i < 4; i++) {
      if (i) capture(0.5f, 0.5f);
      for (uint32_t f : outputs) period<float>(f);
    }
  }
  // A silent output period of 128 frames: the gain the input reached on each frame.
  template <typename T>
  std::vector<T> period(uint32_t f, int channels = 2, uint32_t frames = 128) {
    std::vector<T> out(size_t(frames) * size_t(channels));
    const void* mixed = inmon_mix(f, out.data(), frames);
    if (mixed != out.data()) memcpy(out.data(), mixed, out.size() * sizeof(T));
    return out;
  }
};

constexpr float kMainGain = 0.9144f * 0.5f;

TEST_F(InmonTest, FadesInAndOutOver220Frames) {
  monitor(1);
  EXPECT_EQ(setter_calls.back().second, 0) << "the stock's own monitoring stays off";
  EXPECT_EQ(inmon_monitor_on(), 1);
  auto first = period<float>(flags(14, 2, kMain));  // sets the role's need: nothing captured yet
  for (float v : first) EXPECT_EQ(v, 0.0f);
  capture(0.5f, -0.25f);
  auto second = period<float>(flags(14, 2, kMain));
  // the level moved on every frame of the first block too
  EXPECT_NEAR(second[0], 0.5f * kMainGain * 129 / 220, 1e-5);
  EXPECT_NEAR(second[2 * 91], 0.5f * kMainGain * 220 / 220, 1e-5);
  EXPECT_NEAR(second[2 * 127 + 1], -0.25f * kMainGain, 1e-5);
  monitor(0);
  capture(0.5f, -0.25f);
  auto third = period<float>(flags(14, 2, kMain));
  EXPECT_NEAR(third[0], 0.5f * kMainGain * 219 / 220, 1e-5);
  capture(0.5f, -0.25f);
  auto fourth = period<float>(flags(14, 2, kMain));
  EXPECT_NEAR(fourth[2 * 90], 0.5f * kMainGain * 1 / 220, 1e-5);
  EXPECT_NEAR(fourth[2 * 91], 0.0f, 1e-6);
  EXPECT_EQ(fourth[2 * 92], 0.0f);
  // then the stock buffer itself goes through
  std::vector<float> stock(256, 0.125f);
  EXPECT_EQ(inmon_mix(flags(14, 2, kMain), stock.data(), 128), stock.data());
}

TEST_F(InmonTest, FormatsSaturateAndChannelsGetLeftAndRight) {
  monitor(1);
  set_volume(2.0f);  // gain 1.8288: a half-scale input overflows
  period<int16_t>(flags(2, 2, kMain));
  for (int i = 0; i < 3; i++) {  // past the fade
    capture(0.9f, -0.9f);
    period<int16_t>(flags(2, 2, kMain));
  }
  struct {
    uint32_t format;
    int channels;
  } cases[] = {{2, 2}, {6, 2}, {10, 2}, {14, 2}, {14, 1}, {10, 4}};
  for (const auto& c : cases) {
    capture(0.9f, -0.9f);
    std::vector<int32_t> out32;
    if (c.format == 2) {
      auto out = period<int16_t>(flags(2, c.channels, kMain));
      EXPECT_EQ(out[0], 32767);
      EXPECT_EQ(out[1], -32768);
    } else if (c.format == 14) {
      auto out = period<float>(flags(14, c.channels, kMain), c.channels);
      EXPECT_EQ(out[0], 1.0f);
      // stereo: the right channel; mono: the next frame's left
      EXPECT_EQ(out[1], c.channels == 2 ? -1.0f : 1.0f) << c.channels;
    } else {
      out32 = period<int32_t>(flags(c.format, c.channels, kMain), c.channels);
      int32_t top = c.format == 6 ? 8388607 : 2147483647;
      EXPECT_EQ(out32[0], top) << c.format;
      EXPECT_EQ(out32[1], -top - 1) << c.format;
      if (c.channels == 4) {
        EXPECT_EQ(out32[2], 0);
        EXPECT_EQ(out32[3], 0);
      }
    }
  }
  // in range: S24 adds to the sign-extended low 24 bits, S32 truncates toward zero
  set_volume(0.5f);
  for (int i = 0; i < 2; i++) {
    capture(0.5f, -0.5f);
    period<int32_t>(flags(6, 2, kMain));
  }
  capture(0.001f, -0.001f);
  std::vector<int32_t> s24(256, int32_t(0x00fffffcu));  // -4 in the low 24 bits
  const auto* mixed24 = static_cast<const int32_t*>(inmon_mix(flags(6, 2, kMain), s24.data(), 128));
  EXPECT_EQ(mixed24[0], -4 + int32_t(lrintf(0.001f * kMainGain * 8388608.0f)));
  capture(0.001f, -0.001f);
  std::vector<int32_t> s32(256, 7);
  const auto* mixed32 = static_cast<const int32_t*>(inmon_mix(flags(10, 2, kMain), s32.data(), 128));
  EXPECT_EQ(mixed32[1], int32_t(7 + double(-0.001f * kMainGain) * 2147483648.0));
}

TEST_F(InmonTest, GainChangeRampsAcrossTheNextBlock) {
  settle({flags(14, 2, kMain)});
  set_volume(1.0f);
  capture(0.5f, 0.5f);
  auto out = period<float>(flags(14, 2, kMain));
  EXPECT_NEAR(out[0], 0.5f * kMainGain, 1e-6);
  EXPECT_NEAR(out[2 * 64], 0.5f * 0.9144f * 0.75f, 1e-5);
  EXPECT_NEAR(out[2 * 127], 0.5f * 0.9144f * (0.5f + 0.5f * 127 / 128), 1e-5);
  // the speaker rule's second flag: 4.5 dB less on the main output only
  o.rule[L::rule_attenuate] = 1;
  for (int i = 0; i < 2; i++) {
    capture(0.5f, 0.5f);
    out = period<float>(flags(14, 2, kMain));
  }
  EXPECT_NEAR(out[0], 0.5f * 0.9144f * 0.5956621f, 1e-5);
}

TEST_F(InmonTest, AReaderFarBehindReadsTheNewestFrames) {
  settle({flags(14, 2, kMain)});
  for (int i = 0; i < 20; i++) capture(float(i) / 100, 0);  // 2560 frames while the output stalled
  auto out = period<float>(flags(14, 2, kMain));
  EXPECT_NEAR(out[0], 0.19f * kMainGain, 1e-5) << "the newest 128 frames, not stale audio";
}

// The main and USB outputs are mixed into their own copies: a USB write between a main mix
// and its write leaves the main block intact.
TEST_F(InmonTest, EachRoleHasItsOwnCopy) {
  settle({flags(2, 2, kMain), flags(2, 2, kUsb)});
  capture(0.25f, 0.25f);
  std::vector<int16_t> main_stock(256), usb_stock(256);
  const auto* main_out = static_cast<const int16_t*>(inmon_mix(flags(2, 2, kMain), main_stock.data(), 128));
  std::vector<int16_t> main_copy(main_out, main_out + 256);
  const auto* usb_out = static_cast<const int16_t*>(inmon_mix(flags(2, 2, kUsb), usb_stock.data(), 128));
  EXPECT_NE(static_cast<const void*>(usb_out), static_cast<const void*>(main_out));
  EXPECT_EQ(std::vector<int16_t>(main_out, main_out + 256), main_copy);
  EXPECT_NEAR(usb_out[0], 0.25 * 0.9144 * 1.3227 * 32768, 1);
  EXPECT_NEAR(main_out[0], 0.25 * kMainGain * 32768, 1);
}

TEST_F(InmonTest, SpeakerRouteAndResampleKeepTheOutputsClean) {
  monitor(1);
  o.rule[L::rule_speaker] = 1;
  o.props[2] = 1;  // route 1
  for (int i = 0; i < 4; i++) {
    capture(0.5f, 0.5f);
    std::vector<float> stock(256);
    EXPECT_EQ(inmon_mix(flags(14, 2, kMain), stock.data(), 128), stock.data()) << "speaker with route 1";
    EXPECT_NE(inmon_mix(flags(14, 2, kUsb), stock.data(), 128), stock.data()) << "USB still gets the input";
  }
  o.rule[L::rule_speaker] = 0;
  o.props[0] = 4;  // Resample
  for (int i = 0; i < 4; i++) period<float>(flags(14, 2, kUsb));
  std::vector<float> stock(256);
  EXPECT_EQ(inmon_mix(flags(14, 2, kUsb), stock.data(), 128), stock.data());
  EXPECT_EQ(inmon_mix(flags(10, 2, kMain | kPcmCapture), stock.data(), 128), stock.data());
  EXPECT_EQ(inmon_mix(flags(10, 2, kMain | kPcmPlanar), stock.data(), 128), stock.data());
  EXPECT_EQ(inmon_mix(flags(10, 2, 0), stock.data(), 128), stock.data());
}

TEST_F(InmonTest, GateSteps) {
  struct step {
    const char* what;
    int ready, volume_known, v;
    long stock_value;  // what the stock setter got
    int ours;
  } steps[] = {
      {"on", 1, 1, 1, 0, 1},
      {"off", 1, 1, 0, 0, 0},
      {"no main volume yet", 1, 0, 1, 1, 0},
      {"hooks missing", 0, 1, 1, 1, 0},
  };
  for (const step& s : steps) {
    inmon_set_ready(s.ready, 1, 0);
    inmon_found()->volume = s.volume_known ? uintptr_t(o.volume) : 0;
    monitor(s.v);
    EXPECT_EQ(setter_calls.back().second, s.stock_value) << s.what;
    EXPECT_EQ(inmon_monitor_on(), s.ours && s.volume_known) << s.what;
    EXPECT_EQ(o.monitor[L::monitor_cell], uint8_t(s.stock_value)) << s.what;
  }
  // while monitoring, a stock speaker function sees Monitor on, and the cell is 0 again after
  inmon_set_ready(1, 1, 0);
  inmon_found()->volume = uintptr_t(o.volume);
  monitor(1);
  static int seen;
  inmon_forced([](void* rule, long, long, long) { return long(seen = static_cast<unsigned char*>(rule)[0]); },
               o.monitor + L::monitor_cell, 0, 0, 0);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(o.monitor[L::monitor_cell], 0);
}

// A stock speaker call with Monitor forced on lasts three blocks of the running outputs, whose
// stock mixes the input itself while its cell reads on (into the main block and, after MAIN
// VOLUME, the USB one): every block still holds the input once.
TEST_F(InmonTest, AForcedCallAcrossBlocksCarriesTheInputOnce) {
  settle({flags(14, 2, kMain), flags(14, 2, kUsb)});
  static std::atomic<int> blocks;
  blocks = 0;
  std::atomic<bool> stop{false};
  int off_level_at = -1;
  std::thread output([&] {
    for (int p = 0; !stop; p++) {
      capture(0.5f, 0.5f);
      float stock = __atomic_load_n(&o.monitor[L::monitor_cell], __ATOMIC_ACQUIRE) ? 0.5f * kMainGain : 0.0f;
      std::vector<float> out(256, stock);
      const float* mixed = static_cast<const float*>(inmon_mix(flags(14, 2, kMain), out.data(), 128));
      for (int i = 0; i < 256 && off_level_at < 0; i++)
        if (fabsf(mixed[i] - 0.5f * kMainGain) > 1e-6f) off_level_at = p;
      std::vector<float> usb(256, stock);
      const float* usb_mixed = static_cast<const float*>(inmon_mix(flags(14, 2, kUsb), usb.data(), 128));
      float usb_once = stock ? stock : 0.5f * 0.9144f * 1.3227f;
      for (int i = 0; i < 256 && off_level_at < 0; i++)
        if (fabsf(usb_mixed[i] - usb_once) > 1e-6f) off_level_at = 10000 + p;
      blocks++;
    }
  });
  while (blocks < 2) std::this_thread::yield();
  static int seen;
  inmon_forced(
      [](void* cell, long, long, long) {
        seen = __atomic_load_n(static_cast<unsigned char*>(cell), __ATOMIC_ACQUIRE);
        for (int until = blocks + 3; blocks < until;) std::this_thread::yield();
        return 0L;
      },
      o.monitor + L::monitor_cell, 0, 0, 0);
  for (int until = blocks + 2; blocks < until;) std::this_thread::yield();
  stop = true;
  output.join();
  EXPECT_EQ(seen, 1) << "the stock call sees Monitor on";
  EXPECT_EQ(off_level_at, -1);
  EXPECT_EQ(o.monitor[L::monitor_cell], 0);
}

// The stock restored Monitor on and monitors itself until the boot gate takes over: the output
// switches the stock off between two of its blocks and mixes from the next one at full level,
// so every frame holds the input at one level; the stock setter follows on the UI thread.
TEST_F(InmonTest, TakingOverTheStockMonitorLeavesNoGap) {
  inmon_set_stock(uintptr_t(+[](ui_closure* c) { c->invoker(c->captured); }), fake_set_bool, fake_update);
  o.monitor[L::monitor_cell] = 1;
  inmon_cycle(0);  // the boot gate
  EXPECT_EQ(inmon_monitor_on(), 1);
  EXPECT_TRUE(setter_calls.empty()) << "the stock monitors until the output switches it";
  for (int p = 0; p < 4; p++) {
    capture(0.5f, 0.5f);
    // the stock's block: its own monitoring while its cell is on
    float stock = o.monitor[L::monitor_cell] ? 0.5f * kMainGain : 0.0f;
    std::vector<float> out(256, stock);
    const float* mixed = static_cast<const float*>(inmon_mix(flags(14, 2, kMain), out.data(), 128));
    for (int i = 0; i < 256; i++) ASSERT_NEAR(mixed[i], 0.5f * kMainGain, 1e-6) << "period " << p << " sample " << i;
    if (p == 0) {
      EXPECT_EQ(o.monitor[L::monitor_cell], 0) << "switched off after the stock's last block";
    }
  }
  inmon_cycle(1);
  ASSERT_EQ(setter_calls.size(), 1u);
  EXPECT_EQ(setter_calls[0].second, 0);
}

// The input program's effects switched off and on click-free: the chain write waits for the
// dry signal, and a later request wins.
TEST_F(InmonTest, InputEffectsSwitchSteps) {
  input_program = uintptr_t(o.input);
  inmon_cycle(0);  // the thread finds the input program and its chain
  float level = 1;
  memcpy(o.input + L::program_owner + L::owner_gain, &level, 4);
  o.chain[L::chain_on] = 1;
  auto processed = [](void*, stock_audio_block* b, long n) {
    for (long i = 0; i < n; i++) b->buffers[0][i] = b->buffers[1][i] = 0.0f;  // the effect: silence
    return 0L;
  };
  auto block_out = [&]() {
    std::fill(left.begin(), left.begin() + 128, 1.0f);
    std::fill(right.begin(), right.begin() + 128, 1.0f);
    block.flags = 0;
    inmon_insert(o.chain, &block, 128, processed);
    return left[127];
  };
  EXPECT_EQ(block_out(), 0.0f) << "chain on: wet";
  inmon_input_fx(0);
  inmon_cycle(1);  // takes the request: going dry
  EXPECT_TRUE(chain_writes.empty());
  float dry = 0;
  for (int i = 0; i < 4; i++) dry = block_out();
  EXPECT_EQ(dry, 1.0f) << "the crossfade reached dry in 441 frames";
  inmon_cycle(2);
  EXPECT_EQ(chain_writes, std::vector<int>{0}) << "then the chain goes off";
  // off then on before the chain went off: the later request wins
  inmon_input_fx(0);
  inmon_input_fx(1);
  inmon_cycle(3);
  EXPECT_EQ(chain_writes.back(), 1);
  // without the insert hook the switch is direct
  inmon_set_ready(1, 0, 0);
  inmon_input_fx(0);
  EXPECT_EQ(chain_writes.back(), 0);
}

TEST_F(InmonTest, MetersKeepThePeaksUntilRead) {
  capture(0.25f, -0.75f);
  capture(0.5f, 0.125f);
  float m[2];
  inmon_meter(m);
  EXPECT_EQ(m[0], 0.5f);
  EXPECT_EQ(m[1], 0.75f);
  inmon_meter(m);
  EXPECT_EQ(m[0], 0.0f);
}

}  // namespace
