// The fast path run as a program on generated weights. Under emulation one block of the four
// networks takes more than a minute, so the inputs are one or two blocks long.
#include <dirent.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "stemcut_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr long kOneBlockMax = 512 * 1024 - 5119;  // the most frames that fit one block

struct FastPath : stemcut_fixture {
  fs::path weights, in;

  void SetUp() override {
    stemcut_fixture::SetUp();
    weights = dir / "w.bin";
    in = dir / "in.wav";
  }

  std::string wrote(const char* word) const { return "wrote " + (out_dir / (std::string("p-") + word + ".wav")).string() + "\n"; }
  wav_out output(const char* word) const { return read_output(out_dir / (std::string("p-") + word + ".wav")); }
};

std::vector<float> test_signal(long frames) {
  std::vector<float> s(frames * 2);
  for (long i = 0; i < frames; i++) {
    const double t = i / 44100.0;
    s[2 * i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 440 * t) + 0.2 * std::sin(2 * M_PI * 5003 * t));
    s[2 * i + 1] = static_cast<float>(0.3 * std::sin(2 * M_PI * 1234 * t + 1));
  }
  return s;
}

std::string expected_header(uint32_t frames) {
  return "RIFF" + le(frames * 4 + 36, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(2, 2) +
         le(44100, 4) + le(176400, 4) + le(4, 2) + le(16, 2) + "data" + le(frames * 4, 4);
}

// Run from a folder without the high path's runtime library, which the fast path never loads,
// with a weights file that ends in an odd byte, which holds no value.
TEST_F(FastPath, OneFrameInputGivesOneBlockAndOneFramePerFile) {
  write_weights(weights, true);
  std::ofstream(weights, std::ios::app) << 'x';
  spit(in, stereo_float_wav({0.5f, -0.5f}));
  run_copy();
  const run_result r = run_fast(weights, in, "VD+");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "progress 1/1\n" + wrote("Stems"));
  const wav_out w = output("Stems");
  EXPECT_EQ(w.header, expected_header(1));
  EXPECT_EQ(w.samples.size(), 2u);
}

// With zero weights every stem's mask is the sigmoid of its head bias, so each output is
// a known share of the input, sample for sample: this pins the framing, the overlap-add gain,
// the carry across blocks and the output length at once.
TEST_F(FastPath, OutputsAreTheirShareOfTheInputAcrossBlocks) {
  const float bias[4] = {1.0f, -1.0f, 0.0f, 2.0f};  // vocals, drums, bass, other
  write_weights(weights, false, bias);
  const long frames = kOneBlockMax + 3000;
  const std::vector<float> x = test_signal(frames);
  spit(in, stereo_float_wav(x));
  const run_result r = run_fast(weights, in, "OV");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "progress 1/2\nprogress 2/2\n" + wrote("Othr") + wrote("Vox"));

  double sq[4], total = 0;
  for (int s = 0; s < 4; s++) total += sq[s] = std::pow(1 / (1 + std::exp(-bias[s])), 2);
  const struct {
    const char* word;
    double share;
  } outputs[] = {{"Othr", sq[3] / total}, {"Vox", sq[0] / total}};
  for (const auto& o : outputs) {
    SCOPED_TRACE(o.word);
    const wav_out w = output(o.word);
    EXPECT_EQ(w.header, expected_header(frames));
    ASSERT_EQ(w.samples.size(), x.size());
    double worst = 0;
    for (size_t i = 0; i < x.size(); i++)
      worst = std::max(worst, std::fabs(w.samples[i] - x[i] * 32767 * o.share));
    EXPECT_LT(worst, 2.0);  // dither is at most 1
  }
}

TEST_F(FastPath, FourStemsSumToTheMixture) {
  write_weights(weights, true);
  const std::vector<float> x = test_signal(44100);
  spit(in, stereo_float_wav(x));
  const run_result r = run_fast(weights, in, "VDBO");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "progress 1/1\n" + wrote("Vox") + wrote("Drms") + wrote("Bass") + wrote("Othr"));
  const char* words[] = {"Vox", "Drms", "Bass", "Othr"};
  std::vector<double> sum(x.size());
  for (const char* word : words) {
    const wav_out w = output(word);
    ASSERT_EQ(w.samples.size(), x.size()) << word;
    for (size_t i = 0; i < x.size(); i++) sum[i] += w.samples[i];
  }
  double worst = 0;
  for (size_t i = 0; i < x.size(); i++) worst = std::max(worst, std::fabs(sum[i] - x[i] * 32767));
  EXPECT_LT(worst, 5.0);  // four dithers of at most 1 each
}

TEST_F(FastPath, SilenceGivesSilence) {
  write_weights(weights, true);
  spit(in, stereo_float_wav(std::vector<float>(2 * 30000, 0.0f)));
  const run_result r = run_fast(weights, in, "B");
  ASSERT_EQ(r.status, 0) << r.err;
  const wav_out w = output("Bass");
  ASSERT_EQ(w.samples.size(), 60000u);
  for (int16_t v : w.samples) ASSERT_LE(std::abs(v), 1);
}

// The size is checked before anything is allocated: a huge sparse file is refused with the
// same message, not with an allocation failure.
TEST_F(FastPath, WeightsRefusals) {
  spit(in, stereo_float_wav({0.5f, -0.5f}));
  const long values = 4 * kModelValues;
  struct {
    const char* message;
    std::string contents;
    long long size;  // extends the file (sparse) when nonzero
  } cases[] = {
      {"weights file is not SPH4", "SPH3", values * 2 + 4},
      {"weights file is not SPH4", "SP", 0},
      {"weights file has the wrong size", "SPH4", values * 2 + 2},
      {"weights file has the wrong size", "SPH4", values * 2 + 6},
      {"weights file has the wrong size", "SPH4", 4 + (1LL << 40)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    spit(weights, c.contents);
    if (c.size) fs::resize_file(weights, c.size);
    const run_result r = run_fast(weights, in, "VD");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("stemcut: ") + c.message + "\n");
    EXPECT_TRUE(out_files().empty());
  }
  const fs::path missing = dir / "none.bin";
  EXPECT_EQ(run_fast(missing, in, "V").err,
            "stemcut: cannot open weights " + missing.string() + ": No such file or directory\n");
  EXPECT_EQ(run_fast(dir, in, "V").err,
            "stemcut: cannot open weights " + dir.string() + ": Is a directory\n");
}

// The one-value-short file that is otherwise complete: read in full, then refused.
TEST_F(FastPath, WeightsOneValueShortAreRefused) {
  write_weights(weights, true, nullptr, 4 * kModelValues - 1);
  spit(in, stereo_float_wav({0.5f, -0.5f}));
  const run_result r = run_fast(weights, in, "V");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "stemcut: weights file has the wrong size\n");
}

int thread_count(pid_t pid) {
  DIR* d = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (!d) return 0;
  int n = 0;
  while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n;
}

// Threads are counted while the run goes on: only the separation's workers add to the main
// thread, since the program keeps the matrix library's pool at one thread itself.
TEST_F(FastPath, ThreadCountFromEnvironment) {
#if defined(__aarch64__)
  GTEST_SKIP() << "one block per case takes minutes under emulation";
#endif
  write_weights(weights, true);
  spit(in, stereo_float_wav(std::vector<float>(2 * 1000, 0.1f)));
  const struct {
    const char* env;
    int threads;
  } cases[] = {{"STEMCUT_THREADS=0", 1}, {"STEMCUT_THREADS=many", 1}, {"STEMCUT_THREADS=2", 2},
               {"STEMCUT_THREADS=9", 4}, {nullptr, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env ? c.env : "unset");
    std::vector<std::string> env;
    if (c.env) env.push_back(c.env);
    const pid_t pid = start({"fast", weights, in, out_dir, "p", "V"}, env);
    int most = 0;
    for (auto end = std::chrono::steady_clock::now() + 120s;
         slurp(dir / "stdout").empty() && std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(1ms))
      most = std::max(most, thread_count(pid));
    const run_result r = finish(pid);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(most, c.threads);
  }
}

// A SIGTERM while the networks run leaves neither a ".part" file nor a "wrote" line.
TEST_F(FastPath, SigtermDuringSeparationLeavesNothing) {
  write_weights(weights, true);
  spit(in, stereo_float_wav(test_signal(1000)));
  const pid_t pid = start({"fast", weights, in, out_dir, "p", "VDBO"}, {"STEMCUT_THREADS=4"});
  // the workers exist only while a block's networks run
  const int before = thread_count(pid);
  bool separating = false;
  for (auto end = std::chrono::steady_clock::now() + 300s;
       !separating && std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(1ms))
    separating = thread_count(pid) >= before + 3 && out_files().size() == 4;
  kill(pid, SIGTERM);
  const run_result r = finish(pid);
  EXPECT_TRUE(separating);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(out_files().empty());
}

// The threads take units of work across two blocks in any order that is ready; what they write
// is the same, byte for byte, at every thread count (three blocks, so a slot is used twice).
TEST_F(FastPath, SameOutputAtEveryThreadCount) {
#if defined(__aarch64__)
  GTEST_SKIP() << "three blocks per case take long under emulation";
#endif
  write_weights(weights, true);
  spit(in, stereo_float_wav(test_signal(2 * kOneBlockMax + 20000)));
  std::string first[2];
  for (const char* threads : {"STEMCUT_THREADS=1", "STEMCUT_THREADS=3", "STEMCUT_THREADS=4"}) {
    SCOPED_TRACE(threads);
    const run_result r = run_fast(weights, in, "VB", {threads});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "progress 1/3\nprogress 2/3\nprogress 3/3\n" + wrote("Vox") + wrote("Bass"));
    const std::string got[2] = {slurp(out_dir / "p-Vox.wav"), slurp(out_dir / "p-Bass.wav")};
    for (int o = 0; o < 2; o++) {
      if (first[o].empty()) first[o] = got[o];
      EXPECT_TRUE(got[o] == first[o]) << o;
    }
  }
}

// Under an address-space cap a run either succeeds or ends with "out of memory", never hangs:
// the matrix library retries a mapping that fails for ever. A program without the sanitizers
// (whose runtime reserves terabytes) runs a real block from 100 MiB to the 1,000 MiB a device
// with a little over 1 GiB free would pass, and that and 500 MiB at one thread are enough.
TEST_F(FastPath, MemoryCapGivesSuccessOrOutOfMemory) {
#if defined(__aarch64__)
  GTEST_SKIP() << "qemu-user ignores RLIMIT_AS";
#endif
  program = STEMCUT_UNSANITIZED_BIN;
  write_weights(weights, true);
  spit(in, stereo_float_wav(test_signal(4 * 44100)));
  auto run_capped = [&](int mb, const char* threads) {
    const pid_t pid = start({"fast", weights, in, out_dir, "p", "V"},
                            {"STEMCUT_MAX_MB=" + std::to_string(mb), threads});
    int status = 0;
    for (auto end = std::chrono::steady_clock::now() + 300s;
         waitpid(pid, &status, WNOHANG) == 0; std::this_thread::sleep_for(10ms)) {
      if (std::chrono::steady_clock::now() > end) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "still running after 300 s";
      }
    }
    fs::remove(out_dir / "p-Vox.wav");
    EXPECT_TRUE(out_files().empty());
    return run_result{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
                      slurp(dir / "stdout"), slurp(dir / "stderr")};
  };
  for (int mb = 100; mb <= 1000; mb += 50) {
    SCOPED_TRACE(mb);
    const run_result r = run_capped(mb, "STEMCUT_THREADS=3");
    if (mb == 100) {
      EXPECT_NE(r.status, 0);
    }
    if (mb == 1000) {
      EXPECT_EQ(r.status, 0) << r.err;
    }
    if (r.status != 0) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "stemcut: out of memory\n");
    }
  }
  EXPECT_EQ(run_capped(500, "STEMCUT_THREADS=1").status, 0);
}

// A reader of the progress that goes away stops the run like any failed write: a message,
// status 1, no ".part" file. One block takes minutes under emulation.
TEST_F(FastPath, ClosedStdoutStopsTheRun) {
#if defined(__aarch64__)
  GTEST_SKIP() << "one block takes minutes under emulation";
#endif
  write_weights(weights, true);
  spit(in, stereo_float_wav(test_signal(1000)));
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  stdout_fd = pipe_fds[1];
  const pid_t pid = start({"fast", weights, in, out_dir, "p", "VD"}, {});
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  const run_result r = finish(pid);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "stemcut: cannot print progress: Broken pipe\n");
  EXPECT_TRUE(out_files().empty());
}

// A write that fails (here past the file size limit) is told with the ".part" path and the
// system's reason when the outputs are closed.
TEST_F(FastPath, FailedWriteNamesItsPartFileAndTheReason) {
#if defined(__aarch64__)
  GTEST_SKIP() << "one block takes minutes under emulation";
#endif
  write_weights(weights, true);
  spit(in, stereo_float_wav(test_signal(44100)));
  launcher = {"/usr/bin/prlimit", "--fsize=100000"};
  const run_result r = run_fast(weights, in, "V");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "stemcut: cannot write " + (out_dir / "p-Vox.wav.part").string() +
                       ": File too large\n");
  EXPECT_TRUE(out_files().empty());
}

}  // namespace
