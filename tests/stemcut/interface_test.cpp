// The program's command line, environment, signals and input refusals, run as the caller runs it.
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <set>
#include <thread>

#include "stemcut_fixture.h"

namespace {

using namespace std::chrono_literals;

const char kUsage[] = "usage: stemcut fast|high MODEL IN.wav OUTDIR PREFIX PICK\n";

struct Interface : stemcut_fixture {
  fs::path in;

  void SetUp() override {
    stemcut_fixture::SetUp();
    in = dir / "in.wav";
    spit(in, stereo_float_wav(std::vector<float>(2000, 0.1f)));
  }

  // Waits (generously: emulation is slow) until pred holds; false on time-out.
  template <typename Pred>
  static bool wait_for(Pred pred) {
    for (auto end = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(5ms))
      if (pred()) return true;
    return false;
  }

  std::set<std::string> dir_set() const {
    const std::vector<std::string> v = out_files();
    return {v.begin(), v.end()};
  }
};

TEST_F(Interface, UsageOnWrongArgumentsOrMode) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"fast", "m", "in.wav", "out", "p"},
      {"fast", "m", "in.wav", "out", "p", "V", "extra"},
      {"Fast", "m", "in.wav", "out", "p", "V"},
      {"medium", "m", "in.wav", "out", "p", "V"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.size() > 0 ? args[0] : "no arguments");
    const run_result r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, kUsage);
    EXPECT_EQ(r.out, "");
  }
}

// PREFIX and PICK are checked before the input is looked at (the input here is missing).
TEST_F(Interface, PrefixAndPickRefusals) {
  const char* letters = "PICK is letters from VDBO, optionally ending in +";
  struct {
    const char* prefix;
    const char* pick;
    const char* message;
  } cases[] = {
      {"a/b", "VV", "PREFIX must not hold a /"},
      {"p", "VV", "PICK names a stem twice"},
      {"p", "VDBOV", letters},
      {"p", "VX", letters},
      {"p", "v", letters},
      {"p", "VD+B", letters},
      {"p", "V++", letters},
      {"p", "+", "PICK names no stem"},
      {"p", "", "PICK names no stem"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pick);
    const run_result r = run({"fast", "m", dir / "missing.wav", out_dir, c.prefix, c.pick});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("stemcut: ") + c.message + "\n");
  }
  EXPECT_TRUE(out_files().empty());
}

TEST_F(Interface, MaxMbRefusals) {
  for (const char* value : {"63", "1048577", "64MB", "", "-64", " 64", "99999999999999999999"}) {
    SCOPED_TRACE(value);
    const run_result r = run({"fast", "m", dir / "missing.wav", out_dir, "p", "V"},
                             {std::string("STEMCUT_MAX_MB=") + value});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "stemcut: STEMCUT_MAX_MB must be 64..1048576\n");
  }
}

// Past the check the run goes on to the input (a small cap starves the sanitizers' runtime, so
// the program runs without them).
TEST_F(Interface, MaxMbInRangeIsAccepted) {
  program = STEMCUT_UNSANITIZED_BIN;
  const fs::path missing = dir / "missing.wav";
  for (const char* value : {"64", "1048576"}) {
    SCOPED_TRACE(value);
    const run_result r = run({"fast", "m", missing, out_dir, "p", "V"},
                             {std::string("STEMCUT_MAX_MB=") + value});
    EXPECT_EQ(r.err, "stemcut: cannot open input " + missing.string() + ": No such file or directory\n");
  }
}

// The input is a FIFO, so the program waits in the input stage, after the cap is set.
TEST_F(Interface, MaxMbCapsTheAddressSpace) {
#if defined(__aarch64__)
  GTEST_SKIP() << "qemu-user ignores RLIMIT_AS";
#endif
  const fs::path fifo = dir / "fifo.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pid_t pid = start({"fast", "m", fifo, out_dir, "p", "V"}, {"STEMCUT_MAX_MB=64"});
  const std::string limits = "/proc/" + std::to_string(pid) + "/limits";
  const bool capped = wait_for([&] {
    return slurp(limits).find("Max address space         67108864             67108864") !=
           std::string::npos;
  });
  kill(pid, SIGTERM);
  EXPECT_TRUE(capped) << slurp(limits);
  EXPECT_EQ(finish(pid).status, 1);
}

TEST_F(Interface, InputRefusals) {
  const std::string stereo16 = chunk("fmt ", fmt_body(1, 2, 44100, 16));
  const std::string some = chunk("data", std::string(40, '\0'));
  struct {
    const char* message;
    std::string file;
  } cases[] = {
      {"not a WAV", "RIFF\x04\0\0\0WAVX"},
      {"not a WAV", "RIFF"},
      {"WAV has no data chunk", riff(stereo16)},
      {"bad fmt chunk", riff(chunk("fmt ", std::string(14, '\0')) + some)},
      {"data before fmt", riff(some + stereo16)},
      {"unsupported sample rate", riff(chunk("fmt ", fmt_body(1, 2, 7999, 16)) + some)},
      {"unsupported sample rate", riff(chunk("fmt ", fmt_body(1, 2, 384001, 16)) + some)},
      {"only mono or stereo input", riff(chunk("fmt ", fmt_body(1, 3, 44100, 16)) + some)},
      {"unsupported sample format", riff(chunk("fmt ", fmt_body(1, 2, 44100, 8)) + some)},
      {"unsupported sample format", riff(chunk("fmt ", fmt_body(3, 2, 44100, 64)) + some)},
      {"unsupported sample format", riff(chunk("fmt ", fmt_body(1, 2, 44100, 24, 3)) + some)},
      {"file too long (max 3 min)",
       riff(chunk("fmt ", fmt_body(1, 1, 8000, 16))) + "data" + le(8000 * 180 * 2 + 2, 4)},
      {"empty input", riff(stereo16 + chunk("data", ""))},
      {"empty input", riff(chunk("fmt ", fmt_body(1, 2, 48000, 16)) + chunk("data", "\1\2\3"))},
      {"empty input (the data chunk lies past the end of the file)",
       riff(stereo16) + "data" + le(4000, 4)},
      {"only mono or stereo input (the fmt chunk declares 0 channels)",
       riff(chunk("fmt ", fmt_body(1, 0, 44100, 16)) + some)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    spit(in, c.file);
    const run_result r = run({"fast", "m", in, out_dir, "p", "V"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("stemcut: ") + c.message + "\n");
  }
  const fs::path missing = dir / "missing.wav";
  EXPECT_EQ(run({"fast", "m", missing, out_dir, "p", "V"}).err,
            "stemcut: cannot open input " + missing.string() + ": No such file or directory\n");
  EXPECT_EQ(run({"fast", "m", out_dir, out_dir, "p", "V"}).err,
            "stemcut: cannot open input " + out_dir.string() + ": Is a directory\n");
  EXPECT_TRUE(out_files().empty());
}

// A small file that declares a data chunk of 500 MB (under three minutes at 384 kHz) is read for
// what it holds: under a 100 MiB cap the run goes on to the weights.
TEST_F(Interface, DeclaredDataSizeCostsNoMemory) {
#if defined(__aarch64__)
  GTEST_SKIP() << "qemu-user ignores RLIMIT_AS";
#endif
  program = STEMCUT_UNSANITIZED_BIN;
  spit(in, riff(chunk("fmt ", fmt_body(3, 2, 384000, 32))) + "data" + le(500000000, 4) +
               float32(std::vector<float>(2 * 38400, 0.25f)));
  const fs::path missing = dir / "missing.bin";
  const run_result r = run({"fast", missing, in, out_dir, "p", "V"}, {"STEMCUT_MAX_MB=100"});
  EXPECT_EQ(r.err, "stemcut: cannot open weights " + missing.string() + ": No such file or directory\n");
}

// A cut OUTDIR would name another folder, here one that exists; a cut PREFIX another file.
TEST_F(Interface, OverlongOutdirOrPrefixIsRefused) {
  fs::path cut = dir;
  while (cut.string().size() < 3000 - 200) cut /= std::string(200, 'd');
  cut /= std::string(3000 - cut.string().size() - 1, 'e');
  ASSERT_EQ(cut.string().size(), 3000u);
  fs::create_directories(cut);
  const std::string prefix(901, 'p');
  struct {
    std::string outdir, prefix, message;
  } cases[] = {
      {cut.string() + "f", "p", "OUTDIR is longer than 3000 bytes"},
      {cut.string(), prefix, "PREFIX is longer than 900 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const run_result r = run({"fast", "m", in, c.outdir, c.prefix, "V"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "stemcut: " + c.message + "\n");
    EXPECT_TRUE(fs::is_empty(cut));
  }
}

TEST_F(Interface, UnwritableOutdirFailsOnTheFirstPart) {
  const fs::path missing = dir / "no-such-dir";
  const run_result r = run({"fast", "m", in, missing, "p", "VD"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "stemcut: cannot write " + (missing / "p-Vox.wav.part").string() +
                       ": No such file or directory\n");
  EXPECT_FALSE(fs::exists(missing));
}

// The weights are a FIFO nobody writes, so the run stops right after creating its outputs;
// SIGTERM then must take every ".part" file with it.
TEST_F(Interface, PickFormsNameTheirPartsAndSigtermRemovesThem) {
  const fs::path fifo = dir / "weights";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct {
    const char* prefix;
    const char* pick;
    std::set<std::string> parts;
  } cases[] = {
      {"p", "VDBO", {"p-Bass.wav.part", "p-Drms.wav.part", "p-Othr.wav.part", "p-Vox.wav.part"}},
      {"p", "OV", {"p-Othr.wav.part", "p-Vox.wav.part"}},
      {"p", "VD+", {"p-Stems.wav.part"}},
      {"p", "D+", {"p-Drms.wav.part"}},
      {"p", "BO+", {"p-Stems.wav.part"}},
      {"", "V", {"-Vox.wav.part"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pick);
    const pid_t pid = start({"fast", fifo, in, out_dir, c.prefix, c.pick}, {});
    EXPECT_TRUE(wait_for([&] { return dir_set() == c.parts; }));
    kill(pid, SIGTERM);
    const run_result r = finish(pid);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(out_files().empty());
  }
}

// Every signal that would end the program ends it with status 1 and takes the ".part" files
// with it (the weights are a FIFO nobody writes, so the run waits with its outputs created).
TEST_F(Interface, EndingSignalsRemovePartFiles) {
  const fs::path fifo = dir / "weights";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGXCPU,
                  SIGABRT}) {
    SCOPED_TRACE(strsignal(sig));
    const pid_t pid = start({"fast", fifo, in, out_dir, "p", "VD"}, {});
    EXPECT_TRUE(wait_for([&] { return dir_set().size() == 2; }));
    kill(pid, sig);
    const run_result r = finish(pid);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(out_files().empty());
  }
}

// The program's parent is gone before it starts, so it is the child of a PID namespace's
// init (pid 1), which collects its status.
TEST_F(Interface, ParentAlreadyGoneExitsBeforeTouchingFiles) {
  const std::string out = out_dir;
  const std::string input = in;
  const pid_t outer = fork();
  if (outer == 0) {
    if (unshare(CLONE_NEWPID) != 0) _exit(77);
    const pid_t init = fork();  // pid 1 of the new namespace
    if (init == 0) {
      const pid_t middle = fork();
      if (middle == 0) {
        if (fork() == 0) {
          while (getppid() != 1) usleep(1000);
          const char* argv[] = {STEMCUT_BIN, "fast", "m", input.c_str(), out.c_str(), "p", "V", nullptr};
          const char* envp[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", nullptr};
          execve(STEMCUT_BIN, const_cast<char**>(argv), const_cast<char**>(envp));
          _exit(99);
        }
        _exit(0);
      }
      int status;
      waitpid(middle, &status, 0);
      if (waitpid(-1, &status, 0) < 0) _exit(98);
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 97);
    }
    int status;
    waitpid(init, &status, 0);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 96);
  }
  int status;
  waitpid(outer, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no PID namespaces here";
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(out_files().empty());
}

}  // namespace
