// A sox tone played on a pad, and what the codec should get of it: sox renders the tone at the
// gain of each audio period, and the codec's output is compared with that sample by sample.
#pragma once
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/device/device.h"

constexpr int kPeriod = 128;                                  // frames
constexpr double kMainVolume = 0.5;                           // the stock's MAIN VOLUME at start
constexpr double kUnity = 0.70794576;                         // the volume position of gain 1
constexpr double kTicksPerPeriod = kPeriod * 1920.0 / 44100;  // at 120 bpm

inline bool run(const std::string& cmd) { return system(cmd.c_str()) == 0; }

// A mono 16-bit tone of 1 kHz at half scale, `seconds` long.
inline bool make_tone(const std::string& path, int seconds) {
  return run("sox -q -n -r 44100 -b 16 -c 1 " + shell_quote(path) + " synth " + std::to_string(seconds) +
             " sine 1000 vol 0.5");
}

// The linear gain a track's volume position gives at the codec (MAIN VOLUME after it).
inline double volume_gain(double position) { return (position / kUnity) * (position / kUnity) * kMainVolume; }

inline std::vector<float> wav_floats(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string wav((std::istreambuf_iterator<char>(in)), {});
  size_t data = wav.find("data");
  std::vector<float> out;
  for (size_t at = data + 8; data != std::string::npos && at + 4 <= wav.size(); at += 4) {
    float v;
    memcpy(&v, &wav[at], 4);
    out.push_back(v);
  }
  return out;
}

// The tone as sox renders it with gains[k] over period k, each run of periods at one gain as one
// part, the parts joined (empty when sox fails).
inline std::vector<float> sox_reference(const std::string& dir, const std::string& tone, const std::vector<double>& gains) {
  std::string parts;
  const int periods = int(gains.size());
  for (int first = 0, k = 1; k <= periods; k++) {
    if (k < periods && gains[size_t(k)] == gains[size_t(first)]) continue;
    std::string part = dir + "/part" + std::to_string(first) + ".wav";
    char effects[96];
    snprintf(effects, sizeof effects, " trim %ds %ds vol %.9f", first * kPeriod, (k - first) * kPeriod, gains[size_t(first)]);
    if (!run("sox -D " + shell_quote(tone) + " -e floating-point -b 32 " + shell_quote(part) + effects)) return {};
    parts += " " + shell_quote(part);
    first = k;
  }
  const std::string reference = dir + "/reference.wav";
  if (!run("sox -D" + parts + " -e floating-point -b 32 " + shell_quote(reference))) return {};
  return wav_floats(reference);
}

// The codec got `want` on both channels, each sample within one 24-bit step of full scale.
inline testing::AssertionResult codec_matches(const device_run& r, const std::vector<float>& want) {
  std::string codec = r.file("tmp/codec_out.raw");
  if (want.empty() || codec.size() != want.size() * 8)
    return testing::AssertionFailure() << "codec bytes " << codec.size() << " for " << want.size() << " frames";
  const double step24 = 1.0 / (1 << 23);
  for (size_t n = 0; n < want.size(); n++) {
    int32_t left, right;
    memcpy(&left, &codec[n * 8], 4);
    memcpy(&right, &codec[n * 8 + 4], 4);
    double got = left / 2147483648.0;
    if (got - want[n] > step24 || want[n] - got > step24 || left != right)
      return testing::AssertionFailure() << "frame " << n << " (period " << n / kPeriod << "): " << got << "/"
                                         << right / 2147483648.0 << ", sox " << want[n];
  }
  return testing::AssertionSuccess();
}
