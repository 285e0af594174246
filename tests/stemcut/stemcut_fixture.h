// Test helpers: a private folder per test, WAV and "SPH4" files made on the spot, and the
// built program run with a chosen environment.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void spit(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string le(uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; i++) s += static_cast<char>(v >> (8 * i));
  return s;
}

inline std::string chunk(const char* id, const std::string& body) {
  std::string s = std::string(id, 4) + le(static_cast<uint32_t>(body.size()), 4) + body;
  if (body.size() & 1) s += '\0';
  return s;
}

// A "fmt " body; subformat >= 0 makes it the 40-byte extensible form (tag 0xFFFE).
inline std::string fmt_body(int tag, int channels, uint32_t rate, int bits, int subformat = -1) {
  const int align = bits / 8 * channels;
  std::string s = le(subformat >= 0 ? 0xFFFE : tag, 2) + le(channels, 2) + le(rate, 4) +
                  le(rate * align, 4) + le(align, 2) + le(bits, 2);
  if (subformat >= 0)
    s += le(22, 2) + le(bits, 2) + le(3, 4) + le(subformat, 2) +
         std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  return s;
}

inline std::string riff(const std::string& chunks) {
  return "RIFF" + le(static_cast<uint32_t>(chunks.size() + 4), 4) + "WAVE" + chunks;
}

inline std::string pcm16(const std::vector<float>& samples) {
  std::string s;
  for (float v : samples) s += le(static_cast<uint16_t>(static_cast<int16_t>(lrintf(v * 32767))), 2);
  return s;
}

inline std::string float32(const std::vector<float>& samples) {
  std::string s(samples.size() * 4, '\0');
  memcpy(s.data(), samples.data(), s.size());
  return s;
}

// A stereo float WAV, so the samples reach the program unrounded.
inline std::string stereo_float_wav(const std::vector<float>& samples, uint32_t rate = 44100) {
  return riff(chunk("fmt ", fmt_body(3, 2, rate, 32)) + chunk("data", float32(samples)));
}

struct wav_out {
  std::string header;
  std::vector<int16_t> samples;  // interleaved stereo
};

inline wav_out read_output(const fs::path& path) {
  const std::string bytes = slurp(path);
  wav_out w;
  if (bytes.size() < 44) return w;
  w.header = bytes.substr(0, 44);
  w.samples.resize((bytes.size() - 44) / 2);
  memcpy(w.samples.data(), bytes.data() + 44, w.samples.size() * 2);
  return w;
}

constexpr long kModelValues = 9823749;
constexpr long kHeadBias = 9823747;  // two values, one per channel

// An "SPH4" file of the exact size. Either small pseudo-random values everywhere, or zeros
// everywhere but the heads' biases, so that every stem's mask is sigmoid(head_bias[stem]).
inline void write_weights(const fs::path& path, bool random, const float head_bias[4] = nullptr,
                          long values = 4 * kModelValues) {
  std::vector<uint16_t> halves(values, 0);
  uint32_t state = 12345;
  if (random) {
    for (uint16_t& h : halves) {
      state = state * 1664525u + 1013904223u;
      const uint32_t r = state >> 8;
      // sign, exponent 2^-11 .. 2^-7, any mantissa: magnitudes below 0.016
      h = static_cast<uint16_t>((r & 1) << 15 | (4 + (r >> 1) % 5) << 10 | (r >> 4 & 0x3FF));
    }
  }
  if (head_bias) {
    for (int m = 0; m < 4; m++) {
      uint32_t bits;
      memcpy(&bits, &head_bias[m], 4);
      // exactly representable values only: sign, exponent, top ten mantissa bits
      const int exponent = static_cast<int>(bits >> 23 & 0xFF) - 127 + 15;
      const uint16_t h = head_bias[m] == 0 ? 0
                         : static_cast<uint16_t>((bits >> 16 & 0x8000) | exponent << 10 |
                                                 (bits >> 13 & 0x3FF));
      halves[m * kModelValues + kHeadBias] = h;
      halves[m * kModelValues + kHeadBias + 1] = h;
    }
  }
  std::ofstream out(path, std::ios::binary);
  out << "SPH4";
  out.write(reinterpret_cast<const char*>(halves.data()), halves.size() * 2);
}

struct run_result {
  int status;  // exit status, or 128 + signal
  std::string out, err;
};

struct stemcut_fixture : testing::Test {
  fs::path dir;
  fs::path out_dir;
  std::string program = STEMCUT_BIN;  // what start() runs
  std::vector<std::string> launcher;  // a command that runs the program, when not empty
  int stdout_fd = -1;                 // the program's stdout, when not the "stdout" file

  void SetUp() override {
    char tmpl[] = "/tmp/stemcut-test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    out_dir = dir / "out";
    fs::create_directory(out_dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::vector<std::string> out_files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out_dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // A copy of the program alone in a folder of its own, with the given file as the runtime
  // library beside it if any; start() runs the copy from now on.
  void run_copy(const fs::path& runtime = {}) {
    const fs::path bin = dir / "bin";
    fs::create_directory(bin);
    fs::copy_file(STEMCUT_BIN, bin / "stemcut");
    if (!runtime.empty()) fs::copy_file(runtime, bin / "libonnxruntime.so.1");
    program = bin / "stemcut";
  }

  // Starts the program with exactly the given arguments (after its name) and environment.
  pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> all = launcher;
    all.push_back(program);
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_copy = env;
    env_copy.push_back("PATH=/usr/sbin:/usr/bin:/sbin:/bin");
    for (auto& e : env_copy) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdout_fd >= 0)
      posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
    else
      posix_spawn_file_actions_addopen(&actions, 1, (dir / "stdout").c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (dir / "stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // The program asks for the idle scheduling class and idle disk time, which a busy machine never
  // grants: what it computes is checked at normal priority.
  static void keep_normal_priority(pid_t pid) {
    constexpr int kWhoProcess = 1, kClassShift = 13, kClassIdle = 3, kClassBestEffort = 2;
    DIR* tasks = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (!tasks) return;
    while (dirent* e = readdir(tasks)) {
      const pid_t tid = atoi(e->d_name);
      if (tid <= 0) continue;
      const sched_param normal = {};
      if (sched_getscheduler(tid) == SCHED_IDLE) sched_setscheduler(tid, SCHED_OTHER, &normal);
      if (syscall(SYS_ioprio_get, kWhoProcess, tid) >> kClassShift == kClassIdle)
        syscall(SYS_ioprio_set, kWhoProcess, tid, (kClassBestEffort << kClassShift) | 4);
    }
    closedir(tasks);
  }

  run_result finish(pid_t pid) {
    int status = 0;
    const timespec poll = {0, 20 * 1000 * 1000};
    while (waitpid(pid, &status, WNOHANG) == 0) {
      keep_normal_priority(pid);
      nanosleep(&poll, nullptr);
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
            slurp(dir / "stdout"), slurp(dir / "stderr")};
  }

  run_result run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    return finish(start(args, env));
  }

  // fast MODEL IN OUTDIR PREFIX PICK, with four threads unless env says otherwise.
  run_result run_fast(const fs::path& model, const fs::path& in, const std::string& pick,
                      std::vector<std::string> env = {"STEMCUT_THREADS=4"}) {
    return run({"fast", model, in, out_dir, "p", pick}, env);
  }
};
