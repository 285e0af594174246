// The pitch detector against references that are not its own code: sines, notes rendered
// from a General MIDI soundfont, and scripted step sequences for the hold and confirmation.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <thread>

#include "audio/pitch.h"
#include "audio/tuner/tuner_tap.h"
#include "tests/audio/fake_alsa.h"

namespace {

std::vector<tuner_pitch> published;
void keep(const tuner_pitch* r) { published.push_back(*r); }

struct PitchTest : testing::Test {
  pitch_detector det;
  std::vector<float> ring = std::vector<float>(kTapRingSize);
  std::atomic<uint32_t> counter{0};
  void SetUp() override {
    pitch_init(&det);
    published.clear();
  }

  // The detector's reading of a signal: the ring holds it up to the write counter.
  tuner_pitch analyse(const std::vector<float>& signal, size_t from) {
    for (uint32_t i = 0; i < kTapRingSize; i++) ring[i] = signal[from + i];
    counter = kTapRingSize;
    pitch_step(&det, ring.data(), &counter, 0, 0, keep);
    return published.back();
  }
};

std::vector<float> sine(double hz, double amplitude, int frames = 16384) {
  std::vector<float> s(frames);
  for (int i = 0; i < frames; i++) s[i] = float(amplitude * sin(2 * M_PI * hz * i / 44100.0));
  return s;
}

double midi_hz(int note) { return 440.0 * pow(2.0, (note - 69) / 12.0); }

TEST_F(PitchTest, A440) {
  tuner_pitch r = analyse(sine(440, 0.5), 0);
  EXPECT_EQ(r.valid, 1u);
  EXPECT_EQ(r.note, 9);
  EXPECT_EQ(r.octave, 4);
  EXPECT_NEAR(r.frequency, 440.0, 0.5);
  EXPECT_NEAR(r.cents, 0.0, 2.0);
  EXPECT_NEAR(r.level, 10 * log10(0.125), 0.2);  // a sine's mean square is half its peak squared
}

TEST_F(PitchTest, EveryPitchClassOverSeveralOctaves) {
  for (int note = 36; note <= 88; note++) {  // C2 (65 Hz) to E6 (1319 Hz)
    SCOPED_TRACE(note);
    pitch_init(&det);
    tuner_pitch r = analyse(sine(midi_hz(note), 0.3), 0);
    ASSERT_EQ(r.valid, 1u);
    EXPECT_EQ(r.note, note % 12);
    EXPECT_EQ(r.octave, note / 12 - 1);
    EXPECT_NEAR(r.cents, 0.0, 5.0);
  }
}

TEST_F(PitchTest, QuietAndSilentSignalsShowNoPitch) {
  tuner_pitch r = analyse(sine(440, sqrt(2.0) * pow(10.0, -55.0 / 20)), 0);
  EXPECT_EQ(r.valid, 0u);
  EXPECT_NEAR(r.level, -55.0, 0.2);
  pitch_init(&det);
  r = analyse(std::vector<float>(16384, 0.0f), 0);
  EXPECT_EQ(r.valid, 0u);
  EXPECT_EQ(r.level, -120.0f);
}

TEST_F(PitchTest, NeedsAFullWindowOfFreshSamples) {
  std::vector<float> s = sine(440, 0.5);
  for (uint32_t i = 0; i < kTapRingSize; i++) ring[i] = s[i];
  counter = 5000;
  pitch_step(&det, ring.data(), &counter, 5000 - kPitchWindow + 1, 0, keep);  // one sample short
  EXPECT_EQ(published.back().valid, 0u);
  EXPECT_EQ(published.back().level, -120.0f);
  pitch_step(&det, ring.data(), &counter, 5000 - kPitchWindow, 0, keep);
  EXPECT_EQ(published.back().note, 9);
  pitch_step(&det, ring.data(), &counter, 0, 0, keep);  // nothing new: an invalid step, held
  EXPECT_EQ(published.back().valid, 1u);
  EXPECT_EQ(published.back().level, -120.0f);
}

TEST_F(PitchTest, ResetClearsAtOnce) {
  analyse(sine(440, 0.5), 0);
  published.clear();
  pitch_step(&det, ring.data(), &counter, 0, 1, keep);
  ASSERT_EQ(published.size(), 2u);
  EXPECT_EQ(published[0].valid, 0u);
  EXPECT_EQ(published[0].level, -120.0f);
}

// A 220 Hz tone with a weak 110 Hz undertone and noise: YIN's first clear dip lies at the
// undertone's period, twice the tone's. The divisor-2 check takes the tone when its dip is
// below 0.3 and below 2.5 times the first; a deeper undertone stays.
TEST_F(PitchTest, OctaveCheckAtHalfThePeriod) {
  struct {
    double undertone, noise;
    int octave;
  } cases[] = {{0.10, 0.25, 3}, {0.15, 0.20, 3}, {0.20, 0.10, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.undertone);
    std::vector<float> s(kTapRingSize);
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < kTapRingSize; i++) {
      seed = seed * 1664525u + 1013904223u;
      double noise = ((seed >> 8) / double(1 << 24) - 0.5) * 2 * c.noise * sqrt(3.0);
      s[i] = float(0.6 * sin(2 * M_PI * 220 * i / 44100.0) + c.undertone * sin(2 * M_PI * 110 * i / 44100.0) + noise);
    }
    pitch_init(&det);
    tuner_pitch r = analyse(s, 0);
    EXPECT_GT(det.c[100], 0.15f);  // the tone's own period is not YIN's first pick
    ASSERT_EQ(r.valid, 1u);
    EXPECT_EQ(r.note, 9);
    EXPECT_EQ(r.octave, c.octave);
  }
}

TEST_F(PitchTest, OutOfRangeEstimatesAreInvalid) {
  for (float hz : {24.9f, 1600.5f}) {
    pitch_init(&det);
    pitch_follow(&det, hz, -20.0f, keep);
    EXPECT_EQ(published.back().valid, 0u) << hz;
    EXPECT_EQ(published.back().level, -20.0f);
  }
  pitch_follow(&det, 25.0f, -20.0f, keep);
  EXPECT_EQ(published.back().valid, 1u);
}

// Scripted steps: a raw estimate (0 = none) per step and the note shown after it.
TEST_F(PitchTest, ConfirmationAndHold) {
  const float a4 = 440.0f, b4 = 493.88f, c5 = 523.25f;
  struct step {
    float hz;
    int valid, note;
  };
  struct {
    const char* what;
    std::vector<step> steps;
  } cases[] = {
      {"a new note shows on its second sighting", {{a4, 1, 9}, {b4, 1, 9}, {b4, 1, 11}}},
      {"a stray step keeps the note", {{a4, 1, 9}, {b4, 1, 9}, {a4, 1, 9}, {b4, 1, 9}, {a4, 1, 9}}},
      {"two different strays confirm nothing", {{a4, 1, 9}, {b4, 1, 9}, {c5, 1, 9}, {c5, 1, 0}}},
      {"a reading survives two invalid steps", {{a4, 1, 9}, {0, 1, 9}, {0, 1, 9}, {0, 0, 0}}},
      {"a valid step restarts the hold", {{a4, 1, 9}, {0, 1, 9}, {0, 1, 9}, {a4, 1, 9}, {0, 1, 9}, {0, 1, 9}}},
      {"after clearing, the next note shows at once", {{a4, 1, 9}, {0, 1, 9}, {0, 1, 9}, {0, 0, 0}, {b4, 1, 11}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pitch_init(&det);
    float level = -30.0f;
    for (size_t i = 0; i < c.steps.size(); i++) {
      level -= 1.0f;
      pitch_follow(&det, c.steps[i].hz, level, keep);
      EXPECT_EQ(int(published.back().valid), c.steps[i].valid) << "step " << i;
      EXPECT_EQ(published.back().note, c.steps[i].note) << "step " << i;
      EXPECT_EQ(published.back().level, level) << "step " << i;  // the level is always current
    }
  }
}

TEST_F(PitchTest, SmoothingFollowsSmallMovesAndJumpsOnLargeOnes) {
  pitch_follow(&det, 440.0f, -20, keep);
  float sharp = float(440.0 * pow(2.0, 0.3 / 12));  // 30 cents sharp: same note, smoothed
  pitch_follow(&det, sharp, -20, keep);
  EXPECT_NEAR(published.back().cents, 12.0, 0.1);
  pitch_follow(&det, float(440.0 * pow(2.0, -0.55 / 12)), -20, keep);  // 67 cents from the smoothed
  EXPECT_NEAR(published.back().cents, -55.0, 0.1);
  EXPECT_EQ(published.back().note, 9);
}

// 16-bit WAV, channels mixed down to mono floats.
std::vector<float> read_wav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> out;
  if (data.size() < 12 || data.compare(0, 4, "RIFF") || data.compare(8, 4, "WAVE")) return out;
  uint16_t channels = 0, bits = 0;
  for (size_t at = 12; at + 8 <= data.size();) {
    uint32_t size;
    memcpy(&size, &data[at + 4], 4);
    if (!data.compare(at, 4, "fmt ")) {
      memcpy(&channels, &data[at + 10], 2);
      memcpy(&bits, &data[at + 22], 2);
    } else if (!data.compare(at, 4, "data") && bits == 16 && channels) {
      size_t frames = std::min<size_t>(size, data.size() - at - 8) / (2 * channels);
      for (size_t f = 0; f < frames; f++) {
        float sum = 0;
        for (int c = 0; c < channels; c++) {
          int16_t v;
          memcpy(&v, &data[at + 8 + (f * channels + c) * 2], 2);
          sum += v / 32768.0f;
        }
        out.push_back(sum / channels);
      }
    }
    at += 8 + size + (size & 1);
  }
  return out;
}

TEST_F(PitchTest, SoundfontNotesGiveTheirMidiPitch) {
  for (const char* fixture : {NOTE_FIXTURES}) {
    SCOPED_TRACE(fixture);
    int program, note;
    ASSERT_EQ(sscanf(fixture, "%d:%d", &program, &note), 2);
    std::vector<float> s = read_wav(std::string(NOTES_DIR) + "/" + std::to_string(program) + "_" +
                                    std::to_string(note) + ".wav");
    ASSERT_GT(s.size(), 4410u + kTapRingSize);
    pitch_init(&det);
    tuner_pitch r = analyse(s, 4410);  // a tenth of a second in, past the attack
    ASSERT_EQ(r.valid, 1u);
    EXPECT_EQ(r.note, note % 12);
    EXPECT_EQ(r.octave, note / 12 - 1);
  }
}

// The whole path: a registered capture stream, the tap, the detector thread, tuner_read.
TEST(TunerRead, DetectorThreadReadsTheTappedStream) {
  fake_alsa_reset();
  tuner_pitch r;
  EXPECT_EQ(tuner_read(&r)->level, -120.0f);  // no tap
  fake_stream in;
  in.capture = 1;
  in.format = 2;
  in.channels = 1;
  fake_register(&in);
  tuner_tap_set(kTapMainCapture);
  std::vector<float> s = sine(440, 0.5, 44100 * 20);
  std::vector<int16_t> pcm16(s.size());
  for (size_t i = 0; i < s.size(); i++) pcm16[i] = int16_t(s[i] * 32767);
  bool seen = false;
  for (size_t at = 0; at + 128 <= s.size() && !seen; at += 128) {
    tuner_tap_interleaved(as_pcm(&in), 0, &pcm16[at], 128);
    if (at % (128 * 20) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      seen = tuner_read(&r)->valid && r.note == 9 && r.octave == 4;
    }
  }
  EXPECT_TRUE(seen);
  tuner_tap_set(kTapOff);
  EXPECT_EQ(tuner_read(&r)->valid, 0u);
}

}  // namespace
