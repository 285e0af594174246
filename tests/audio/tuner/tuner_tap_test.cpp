// The stream registry, the loud and peak tests, the taps and the gain-stage wrap.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/pcm.h"
#include "audio/tuner/tuner_tap.h"
#include "tests/audio/fake_alsa.h"
#include "tests/audio/race.h"
#include "tests/core/log_capture.h"

namespace {

// The ring belongs to the tap code and is shared by all the tests, which read the tapped samples
// straight from it. Turning the tap off in TearDown keeps one test's tap from receiving the next
// test's blocks.
struct TunerTapTest : testing::Test {
  void SetUp() override { fake_alsa_reset(); }
  void TearDown() override { tuner_tap_set(kTapOff); }
  tuner_tap_ring* ring = tuner_tap_state();
};

// The expected words are built from fields: the format in the low byte, the channel count in the
// next, then bit 16 for planar access, bit 17 for the main role, bit 18 for the gadget role and
// bit 19 for capture. So 0x000B010E is format 14, one channel, planar, main and capture. A stream
// with an unsuitable rate, format or channel count keeps its low fields but gets no role.
TEST_F(TunerTapTest, FlagsAndRoles) {
  struct {
    const char* what;
    const char *name, *card;
    int format, access;
    unsigned channels, rate;
    int capture;
    uint32_t flags;
  } cases[] = {
      {"UAC capture", "hw:UAC2Gadget", "", 10, 3, 2, 44100, 1, 0x000C020A},
      {"gadget by its card name", "plughw:1,0", "g_audio Gadget", 10, 3, 2, 44100, 1, 0x000C020A},
      {"uac in lower case", "uac_in", "", 2, 3, 2, 44100, 0, 0x00040202},
      {"27 gadget channels", "hw:UAC2Gadget", "", 10, 3, 27, 44100, 0, 0x00041B0A},
      {"28 gadget channels", "hw:UAC2Gadget", "", 10, 3, 28, 44100, 0, 0x00001C0A},
      {"8 main channels", "i2s", "", 10, 3, 8, 44100, 0, 0x0002080A},
      {"9 main channels", "i2s", "", 10, 3, 9, 44100, 0, 0x0000090A},
      {"48 kHz", "i2s", "", 10, 3, 2, 48000, 0, 0x0000020A},
      {"planar S16 playback", "aux", "", 2, 4, 2, 44100, 0, 0x00030202},
      {"planar mmap", "aux", "", 14, 1, 1, 44100, 1, 0x000B010E},
      {"S24_3LE is not understood", "i2s", "", 32, 3, 2, 44100, 0, 0x00000220},
      {"no channels", "i2s", "", 10, 3, 0, 44100, 0, 0x0000000A},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The registry holds eight streams and there are more cases than that, so it is emptied for
    // each one. This also drops the previous entry, whose stack address the new stream may reuse.
    fake_alsa_reset();
    fake_stream s;
    s.name = c.name;
    s.card_name = c.card;
    s.card = c.card[0] ? 1 : -1;
    s.format = c.format;
    s.access = c.access;
    s.channels = c.channels;
    s.rate = c.rate;
    s.capture = c.capture;
    fake_register(&s);
    EXPECT_EQ(tuner_pcm_info(as_pcm(&s)), c.flags);
  }
}

// Format, channels, rate, period, buffer and access aren't set here, so the expected line depends
// on the defaults of fake_stream.
TEST_F(TunerTapTest, RegistrationIsLogged) {
  fake_stream s;
  s.name = "hw:UAC2Gadget";
  s.card = 2;
  s.card_name = "UAC2Gadget";
  s.capture = 1;
  fake_register(&s);
  char want[256];
  snprintf(want, sizeof want,
           "tuner: pcm %p 'hw:UAC2Gadget' card=2 'UAC2Gadget' capture fmt=10 ch=2 rate=44100 period=128 buffer=384 "
           "access=3 role=usb\n",
           static_cast<void*>(&s));
  EXPECT_NE(log_text().find(want), std::string::npos) << log_text();
}

// The size is kept for a main playback stream alone and has to fit in 16 bits: 65535 is stored,
// while 65536 reads back as 0.
TEST_F(TunerTapTest, MainPlaybackBufferSize) {
  struct {
    const char* what;
    const char* name;
    int capture;
    unsigned long buffer;
    uint32_t kept;
  } cases[] = {
      {"main playback", "i2s", 0, 384, 384},     {"largest", "i2s", 0, 65535, 65535},
      {"too large", "i2s", 0, 65536, 0},        {"main capture", "i2s", 1, 384, 0},
      {"gadget playback", "hw:UAC2Gadget", 0, 384, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake_alsa_reset();
    fake_stream s;
    s.name = c.name;
    s.capture = c.capture;
    s.buffer = c.buffer;
    fake_register(&s);
    EXPECT_EQ(tuner_main_playback_buffer(), c.kept);
  }
}

// Eight streams fill the registry. The ninth is refused with a log line, and its info reads 0, the
// same answer as for a closed stream.
TEST_F(TunerTapTest, FullRegistryAndClosedStreams) {
  fake_stream s[9];
  for (auto& x : s) fake_register(&x);
  EXPECT_NE(tuner_pcm_info(as_pcm(&s[7])), 0u);
  EXPECT_EQ(tuner_pcm_info(as_pcm(&s[8])), 0u);
  char want[64];
  snprintf(want, sizeof want, "tuner: pcm table full, %p not tapped\n", static_cast<void*>(&s[8]));
  EXPECT_NE(log_text().find(want), std::string::npos);

  // closing frees the slot before the real close; the same handle value registers afresh
  pcm_close(as_pcm(&s[3]));
  EXPECT_EQ(tuner_pcm_info(as_pcm(&s[3])), 0u);
  fake_register(&s[8]);
  EXPECT_EQ(tuner_pcm_info(as_pcm(&s[8])), 0x0002020Au);
  // The new rate makes stale flags visible: at 48000 the stream gets no role, so 0x0002020A would
  // mean that the old entry had survived. The table is full again by now, so another stream must
  // close first to make room.
  s[3].rate = 48000;
  pcm_close(as_pcm(&s[0]));
  fake_register(&s[3]);
  EXPECT_EQ(tuner_pcm_info(as_pcm(&s[3])), 0x0000020Au);
}

// Peaks are in millionths of full scale, so 1 % is 10000. For S16 the first loud value is 328, as
// 328 / 32768 is 0.0100098, which gives 10009. The S24 words carry junk in the top byte to show
// that the sign comes from bit 23 and the byte above is ignored.
TEST_F(TunerTapTest, LoudAndPeakPerFormat) {
  struct {
    const char* what;
    int format;
    uint32_t quiet, loud;  // raw sample words just under and at 1 % of full scale
    int64_t loud_peak;
  } cases[] = {
      {"S16", 2, 0xFEB9 /* -327 */, 328, 10009},
      {"S24 with junk in the top byte", 6, 0xAB000000 | 83885, 0x7F000000 | (0x1000000 - 83886), 10000},
      {"S32", 10, 21474835, uint32_t(-21474836), 10000},
      {"FLOAT", 14, 0x3C23D709 /* just under 0.01f */, 0x3C23D70A /* 0.01f */, 10000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake_alsa_reset();
    fake_stream s;
    s.format = c.format;
    fake_register(&s);
    snd_pcm_t* pcm = as_pcm(&s);
    bool s16 = c.format == 2;
    uint8_t block[16 * 2 * 4] = {};
    // For S16 this copies the first two bytes of the word, which hold its low half on a
    // little-endian machine.
    auto put = [&](int frame, int ch, uint32_t word) {
      if (s16)
        memcpy(block + (frame * 2 + ch) * 2, &word, 2);
      else
        memcpy(block + (frame * 2 + ch) * 4, &word, 4);
    };
    // Frame 4 is one of the frames looked at, so the 0 here comes from the threshold and not from
    // the skipping.
    put(4, 1, c.quiet);
    EXPECT_EQ(tuner_pcm_loud(pcm, 0, block, 16), 0);
    put(3, 0, c.loud);  // only every fourth frame is looked at
    EXPECT_EQ(tuner_pcm_loud(pcm, 0, block, 16), 0);
    put(8, 1, c.loud);
    EXPECT_EQ(tuner_pcm_loud(pcm, 0, block, 16), 1);
    EXPECT_NEAR(double(tuner_pcm_peak(pcm, 0, block, 16)), double(c.loud_peak), 1.0);
    // The second argument says whether the buffer is planar. When it disagrees with the registered
    // access, the loud test answers 0 and the peak -1, so the buffer isn't read with the wrong
    // layout.
    EXPECT_EQ(tuner_pcm_loud(pcm, 1, block, 16), 0);  // the stream is interleaved
    EXPECT_EQ(tuner_pcm_peak(pcm, 1, block, 16), -1);
  }
}

// The peak tells "can't measure" from "silent": an unknown format, an unregistered stream, no
// frames or a missing buffer gives -1, while a known format with zero channels gives 0.
TEST_F(TunerTapTest, LoudAndPeakPreconditions) {
  fake_stream mono, planar, none, unknown;
  mono.channels = 1;
  planar.access = 4;
  none.channels = 0;
  unknown.format = 1;  // S8
  for (auto* s : {&mono, &planar, &none, &unknown}) fake_register(s);
  fake_stream unregistered;
  // The one loud sample sits in the right channel at frame 4, a frame that is looked at. 1 << 30
  // is half of full scale, hence the peak of 500000.
  int32_t left[8] = {}, right[8] = {0, 0, 0, 0, 1 << 30};
  void* both[2] = {left, right};
  void* left_only[2] = {left, nullptr};
  EXPECT_EQ(tuner_pcm_loud(as_pcm(&planar), 1, both, 8), 1);
  EXPECT_EQ(tuner_pcm_peak(as_pcm(&planar), 1, both, 8), 500000);
  EXPECT_EQ(tuner_pcm_loud(as_pcm(&planar), 1, left_only, 8), 0);
  EXPECT_EQ(tuner_pcm_peak(as_pcm(&planar), 1, left_only, 8), -1);
  // a mono stream looks at channel 0 only
  int32_t mono_block[8] = {0, 0, 0, 0, 0, 1 << 30};
  // Index 5 is where a second channel of frame 4 would be read, so a loud sample there must go
  // unnoticed in a mono stream.
  EXPECT_EQ(tuner_pcm_loud(as_pcm(&mono), 0, mono_block, 8), 0);
  mono_block[4] = 1 << 30;
  EXPECT_EQ(tuner_pcm_loud(as_pcm(&mono), 0, mono_block, 8), 1);
  EXPECT_EQ(tuner_pcm_peak(as_pcm(&none), 0, left, 8), 0);
  EXPECT_EQ(tuner_pcm_peak(as_pcm(&unknown), 0, left, 8), -1);
  EXPECT_EQ(tuner_pcm_peak(as_pcm(&unregistered), 0, left, 8), -1);
  EXPECT_EQ(tuner_pcm_peak(as_pcm(&mono), 0, mono_block, 0), -1);
  EXPECT_EQ(tuner_pcm_peak(as_pcm(&mono), 0, nullptr, 8), -1);
}

// The first capture stream that delivers a block owns the tap until it closes or the tap is
// changed. Without that lock, two running streams would interleave their blocks in the ring.
TEST_F(TunerTapTest, TapLocksOnTheFirstQualifyingStream) {
  fake_stream first, second, mono, playback;
  first.capture = second.capture = mono.capture = 1;
  second.access = 4;
  mono.channels = 1;
  for (auto* s : {&first, &second, &mono, &playback}) fake_register(s);
  int32_t stereo[2 * 4] = {1 << 30, 0, 1 << 30, 0, 1 << 30, 0, 1 << 30, 0};
  int32_t mono_block[4] = {1 << 30, 1 << 30, 1 << 30, 1 << 30};
  int32_t left[4] = {1 << 29, 1 << 29, 1 << 29, 1 << 29};
  void* planar[2] = {left, left};

  tuner_tap_set(kTapMainCapture);
  tuner_tap_interleaved(as_pcm(&playback), 1, stereo, 4);  // a playback write feeds no capture tap
  EXPECT_EQ(ring->counter.load(), 0u);
  tuner_tap_interleaved(as_pcm(&first), 0, stereo, 4);
  EXPECT_EQ(ring->counter.load(), 4u);
  EXPECT_FLOAT_EQ(ring->ring[0], 0.25f);  // the average of both channels
  tuner_tap_planar(as_pcm(&second), 0, planar, 4);
  EXPECT_EQ(ring->counter.load(), 4u);  // locked on the first

  // Closing the owner releases the lock, so the second stream's next block goes in after the first
  // one's, at ring index 4.
  pcm_close(as_pcm(&first));
  tuner_tap_planar(as_pcm(&second), 0, planar, 4);
  EXPECT_EQ(ring->counter.load(), 8u);
  EXPECT_FLOAT_EQ(ring->ring[4], 0.25f);

  tuner_tap_set(kTapOff);
  tuner_tap_set(kTapMainCapture);  // a tap change releases the lock
  // Selecting a tap moves start up to the current counter, which marks the samples already in the
  // ring as old, and raises reset for the reader.
  EXPECT_EQ(ring->start.load(), 8u);
  EXPECT_EQ(ring->reset.load(), 1);
  tuner_tap_interleaved(as_pcm(&mono), 0, mono_block, 4);
  EXPECT_EQ(ring->counter.load(), 12u);
  EXPECT_FLOAT_EQ(ring->ring[8], 0.5f);  // mono at full value
  // An interleaved block sets the bit of its stream's slot and a planar one the bit eight higher,
  // even when the tap takes no samples from it. The bits outlast a tap change: slots 0 and 3 were
  // last used before it. Bit 16 stands for a stream that isn't registered.
  EXPECT_EQ(ring->seen.load(), 1u | (1u << (8 + 1)) | (1u << 2) | (1u << 3));  // slots 0, 1 planar, 2, 3
  fake_stream stranger;
  tuner_tap_interleaved(as_pcm(&stranger), 0, stereo, 4);
  EXPECT_TRUE(ring->seen.load() & (1u << 16));
}

// The tap may be chosen before any gadget stream exists. That is logged, but the choice stands,
// and a gadget that registers later feeds the ring.
TEST_F(TunerTapTest, UsbTapWantsAGadgetCapture) {
  fake_stream gadget;
  gadget.name = "hw:UAC2Gadget";
  gadget.capture = 1;
  gadget.format = 2;
  tuner_tap_set(kTapUsbCapture);
  EXPECT_NE(log_text().find("tuner: USB tap, but no gadget capture pcm seen\n"), std::string::npos);
  fake_register(&gadget);
  int16_t block[4] = {16384, 16384, -16384, -16384};
  tuner_tap_interleaved(as_pcm(&gadget), 0, block, 2);
  EXPECT_EQ(ring->counter.load(), 2u);
  EXPECT_FLOAT_EQ(ring->ring[1], -0.5f);
}

// The stock gain stage's layout in this build, as the wrap reads it.
struct audio_block {
  uint32_t channels;
  int32_t frames;
  uint8_t flags;
  float** buffers;
};
// The wrap takes its samples from the strip of kind 0, which is the master in the test below.
struct channel_strip {
  uint32_t kind;
  audio_block* block;
};
struct gain_stage {
  void* vtable;
  channel_strip** begin;
  channel_strip** end;
};

// Nothing resets this count, so the total checked below holds for a single run of the one test
// that uses the fake stage.
long stock_calls;
// The result depends on both stage and frames, so one comparison shows that the arguments went in
// and the result came back unchanged.
long fake_gain_stage(void* stage, long frames, long, long) {
  stock_calls++;
  return reinterpret_cast<long>(stage) + frames;
}

TEST_F(TunerTapTest, GainStageWrapFeedsTheOutputTap) {
  float left[4] = {0.5f, 0.5f, 0.5f, 0.5f}, right[4] = {0.25f, 0.25f, 0.25f, 0.25f};
  float* buffers[2] = {left, right};
  audio_block out{2, 4, 0, buffers}, other{1, 4, 0, buffers};
  channel_strip submix{1, &other}, master{0, &out};
  // The list begins with a null strip and a submix, both of which must be passed over. The master
  // averages to (0.5 + 0.25) / 2 = 0.375, while the submix would give 0.5.
  channel_strip* strips[3] = {nullptr, &submix, &master};
  gain_stage stage{nullptr, strips, strips + 3};
  fake_stream i2s;
  fake_register(&i2s);
  int32_t block[8] = {};

  tuner_gain_entry_set(fake_gain_stage);
  EXPECT_EQ(tuner_gain_wrap(&stage, 4, 0, 0), reinterpret_cast<long>(&stage) + 4);
  EXPECT_EQ(ring->counter.load(), 0u);  // no tap yet
  tuner_tap_set(kTapMainPlayback);
  tuner_gain_wrap(&stage, 4, 0, 0);
  EXPECT_EQ(ring->counter.load(), 4u);
  EXPECT_FLOAT_EQ(ring->ring[3], 0.375f);
  tuner_tap_interleaved(as_pcm(&i2s), 1, block, 4);  // the I2S write no longer feeds it
  EXPECT_EQ(ring->counter.load(), 4u);
  // With flag bit 0 set the block counts as empty, and its four frames enter the ring as zeros
  // instead of the old buffer contents. The counter still moves from 4 to 8, so time in the ring
  // keeps running.
  out.flags = 1;
  tuner_gain_wrap(&stage, 4, 0, 0);
  EXPECT_FLOAT_EQ(ring->ring[4], 0.0f);
  // A call with 8193 frames leaves the ring as it was, yet the stock stage still runs. That makes
  // four stock calls, including the one made before a tap was set.
  tuner_gain_wrap(&stage, 8193, 0, 0);
  EXPECT_EQ(ring->counter.load(), 8u);
  EXPECT_EQ(stock_calls, 4);

  tuner_gain_entry_set(nullptr);  // without the wrap the I2S write is the output tap
  tuner_tap_interleaved(as_pcm(&i2s), 1, block, 4);
  EXPECT_EQ(ring->counter.load(), 12u);
}

}  // namespace

// There are as many threads as slots, so two streams claiming the same slot would leave one of
// them without an entry. Each round first closes all eight streams, so the claims start from free
// slots.
TEST_F(TunerTapTest, NewStreamsRegisteringAtOnceEachGetTheirOwnSlot) {
  fake_stream s[8];
  int failed = race_rounds(
      8, 300, [&] { for (auto& x : s) tuner_pcm_close(as_pcm(&x)); },
      [&](int t) { tuner_pcm_params(as_pcm(&s[t]), params_of(&s[t])); },
      [&] {
        // This runs after all eight calls of the round have finished, so an info of 0 means a lost
        // registration and not one still under way.
        for (auto& x : s)
          if (tuner_pcm_info(as_pcm(&x)) == 0) return false;
        return true;
      });
  EXPECT_EQ(failed, 0) << "rounds in which a stream lost its slot";
}
