// Runs the built stemcut on its high path with small generated models whose outputs are known
// shares of their inputs (high_models.py).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "stemcut_fixture.h"

namespace {

struct high_fixture : stemcut_fixture {
  static std::string model(const char* name) { return std::string(HIGH_MODELS_DIR "/") + name + ".onnx"; }

  void write_input(const std::vector<float>& samples) { spit(dir / "in.wav", stereo_float_wav(samples)); }

  run_result run_high(const std::string& model_path, const std::string& pick,
                      std::vector<std::string> env = {"STEMCUT_THREADS=2"}) {
    return run({"high", model_path, dir / "in.wav", out_dir, "t", pick}, env);
  }

  // The 16-bit samples of an output; the header's data size must match them.
  std::vector<int16_t> output(const char* word) {
    wav_out w = read_output(out_dir / (std::string("t-") + word + ".wav"));
    uint32_t data = 0;
    if (w.header.size() == 44) memcpy(&data, w.header.data() + 40, 4);
    EXPECT_EQ(data, w.samples.size() * 2) << word;
    return w.samples;
  }
};

// Two different channels of several tones. The model never sees bin 2,048, so the signal keeps
// clear of it.
std::vector<float> test_signal(long frames) {
  std::vector<float> s(2 * frames);
  auto tone = [](double hz, long i, double phase) { return std::sin(2 * M_PI * hz * i / 44100 + phase); };
  for (long i = 0; i < frames; i++) {
    s[2 * i] = 0.4 * tone(440, i, 0) + 0.1 * tone(9000.5, i, 0.3) + 0.1 * tone(15011, i, 2);
    s[2 * i + 1] = 0.3 * tone(1234.5, i, 1) + 0.15 * tone(5007, i, 0) + 0.1 * tone(19000, i, 1.2);
  }
  return s;
}

using HighRefusals = high_fixture;

TEST_F(HighRefusals, ModelsOfAnotherGeometry) {
  write_input(test_signal(5000));
  for (const char* name : {"three_inputs", "one_output", "segment_4095", "wrong_frames", "wave_rank_2",
                           "two_planes", "symbolic_length", "bad_output_shape"}) {
    run_result r = run_high(model(name), "VD");
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.err, "stemcut: model is not the HTDemucs core export\n") << name;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_TRUE(out_files().empty()) << name;
  }
}

TEST_F(HighRefusals, RuntimeFailuresCarryTheRuntimesMessage) {
  write_input(test_signal(5000));
  std::ofstream(dir / "garbage.onnx") << "not a model";
  const std::string missing = (dir / "missing.onnx").string();
  for (const std::string& path : {missing, (dir / "garbage.onnx").string()}) {
    run_result r = run_high(path, "V");
    EXPECT_EQ(r.status, 1) << path;
    EXPECT_EQ(r.err.rfind("stemcut: ONNX Runtime: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(out_files().empty()) << path;
  }
  EXPECT_NE(run_high(missing, "V").err.find(missing), std::string::npos);
}

// The runtime is looked for in the program's own folder.
TEST_F(HighRefusals, RuntimeWithoutTheApiVersion) {
  write_input(test_signal(5000));
  run_copy(FAKE_ORT_DIR "/libonnxruntime.so.1");
  run_result r = run_high(model("time_4096"), "V");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "stemcut: ONNX Runtime API version not supported\n");
  EXPECT_TRUE(out_files().empty());
}

TEST_F(HighRefusals, RuntimeAbsent) {
  write_input(test_signal(5000));
  run_copy();
  run_result r = run_high(model("time_4096"), "V");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "stemcut: ONNX Runtime: " + (dir / "bin/libonnxruntime.so.1").string() +
                       ": cannot open shared object file: No such file or directory\n");
  EXPECT_TRUE(out_files().empty());
}

// With a missing model the runtime's error shows whether the limit let the input through.
TEST_F(HighRefusals, LengthLimitComesBeforeTheRuntime) {
  const std::string missing = (dir / "missing.onnx").string();
  write_input(std::vector<float>(2 * 1984501));
  run_result over = run_high(missing, "V");
  EXPECT_EQ(over.status, 1);
  EXPECT_EQ(over.err, "stemcut: sample too long for High (max 0:45)\n");
  EXPECT_TRUE(out_files().empty());

  write_input(std::vector<float>(2 * 1984500));
  EXPECT_EQ(run_high(missing, "V").err.rfind("stemcut: ONNX Runtime: ", 0), 0u);
}

// An output the run must write, and the share of the input it must hold: the model's time
// branch gives drums 0.05, bass 0.10, other 0.20 and vocals 0.15 of the input, its spectral
// branch (shares_16384 only) drums 0.10, bass 0.20, other 0.05 and vocals 0.15 more.
struct stem {
  const char* word;
  double share;
};

// Frames where the spectral branch is exact: 1,536 frames or more from both ends of every
// segment that covers them (its edge frames are the runtime's zero padding).
struct frame_range {
  long from, to;  // [from, to)
};

struct segment_case {
  const char* model;
  long frames;
  const char* pick;
  long segments;
  std::vector<stem> outputs;          // in the order written
  std::vector<frame_range> exact;     // empty: every frame
};

// what ctest shows of a case besides its name
void PrintTo(const segment_case& c, std::ostream* os) { *os << c.segments << " segment(s)"; }

struct HighSegments : high_fixture, testing::WithParamInterface<segment_case> {};

TEST_P(HighSegments, OutputsAreTheModelsEstimate) {
  const segment_case& c = GetParam();
  const std::vector<float> x = test_signal(c.frames);
  write_input(x);
  run_result r = run_high(model(c.model), c.pick);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  std::string want_out;
  for (long n = 1; n <= c.segments; n++) want_out += "progress " + std::to_string(n) + "/" + std::to_string(c.segments) + "\n";
  for (const stem& o : c.outputs) want_out += "wrote " + (out_dir / "t-").string() + o.word + ".wav\n";
  EXPECT_EQ(r.out, want_out);

  std::vector<frame_range> exact = c.exact;
  if (exact.empty()) exact.push_back({0, c.frames});
  for (const stem& o : c.outputs) {
    std::vector<int16_t> y = output(o.word);
    ASSERT_EQ(y.size(), size_t(2 * c.frames)) << o.word;
    long worst_at = -1;
    double worst = 0;
    for (const frame_range& range : exact)
      for (long i = 2 * range.from; i < 2 * range.to; i++) {
        double d = std::fabs(y[i] - o.share * x[i] * 32767.0);
        if (d > worst) worst = d, worst_at = i / 2;
      }
    EXPECT_LE(worst, 2.0) << o.word << " at frame " << worst_at;
  }
}

// time_4096: L = 4,096, stride 3,072. shares_16384: L = 16,384, stride 12,288.
INSTANTIATE_TEST_SUITE_P(, HighSegments, testing::Values(
    // shorter than L: zero-padded
    segment_case{"time_4096", 3000, "VDBO", 1, {{"Vox", 0.15}, {"Drms", 0.05}, {"Bass", 0.10}, {"Othr", 0.20}}, {}},
    segment_case{"time_4096", 4096, "B", 1, {{"Bass", 0.10}}, {}},
    // S frames, then L + 1 - S; drums and vocals merged
    segment_case{"time_4096", 4097, "DV+", 2, {{"Stems", 0.20}}, {}},
    segment_case{"time_4096", 12000, "OV", 4, {{"Othr", 0.20}, {"Vox", 0.15}}, {}},
    segment_case{"time_4096", 5000, "O+", 2, {{"Othr", 0.20}}, {}},
    segment_case{"shares_16384", 6000, "VDBO", 1, {{"Vox", 0.30}, {"Drms", 0.15}, {"Bass", 0.30}, {"Othr", 0.25}},
                 {{1536, 6000}}},
    // segments [0, 16384) and [12288, 28672)
    segment_case{"shares_16384", 20000, "VDBO", 2, {{"Vox", 0.30}, {"Drms", 0.15}, {"Bass", 0.30}, {"Othr", 0.25}},
                 {{1536, 12288}, {13824, 14848}, {16384, 20000}}}),
    [](const testing::TestParamInfo<segment_case>& info) {
      std::string pick = info.param.pick;
      for (char& c : pick)
        if (c == '+') c = 'M';  // merged
      return std::string(info.param.model) + "_" + std::to_string(info.param.frames) + "_" + pick;
    });

}  // namespace
