// The split job from its start to its end over a stand-in sample and a stand-in stemcut (a
// shell script): what reaches the loading step, and the outcome of each kind of failure.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <cstring>
#include <string>
#include <vector>

#include "core/sha256.h"
#include "sample/split/split_job.h"
#include "sample/split/split_state.h"
#include "tests/temp_folder.h"

namespace {

std::string root;
// One second of stereo at 44100 Hz, 88200 floats.
std::vector<float> audio(2 * 44100, 0.5f);
std::atomic<int> loads, releases;
split_job last;

// Answers that let the start's own checks pass: memory and card space are ample, nothing plays,
// pad 0 holds the sample and pad 1 is free. A failure in these tests therefore comes from the job
// itself.
split_env env() {
  split_env e{};
  e.phase = split_state().phase.load();
  e.selected_pad = [](void*) { return 0; };
  e.source = [](void*, int, split_source* s) {
    *s = split_source{0x1000, 0x2000, 1, 44100, 44100, 1, 1, "Loop"};
  };
  e.playing = [](void*) { return 0; };
  e.avail_mib = [](void*) { return 4000L; };
  e.free_mib = [](void*, const char*) { return 100000L; };
  e.sd_root = [](void*, char* out, size_t size) {
    snprintf(out, size, "%s", root.c_str());
    return 1;
  };
  e.pad_in_use = [](void*, uintptr_t, int pad) { return int(pad == 0); };
  e.first_free_pad = [](void*, uintptr_t) { return 1; };
  e.data_path = "/";
  e.pid_file = "/nonexistent";
  e.proc_root = "/proc";
  return e;
}

// Each holds 64 hex digits and the terminator. stock() hands out pointers to these buffers and to
// the two path strings, so they must stay in place while a job runs.
char program_digest[65], runtime_digest[65];
std::string program_copy, runtime_copy;

// What the card or the user does while the job waits for the sample's audio; the answer.
int (*on_ready)() = []() -> int { return 1; };
std::atomic<int> ready_calls;

split_stock stock() {
  split_stock s{};
  s.sample_ready = [](uintptr_t) {
    ready_calls++;
    return on_ready();
  };
  s.audio_open = [](uintptr_t, split_audio* a) {
    *a = split_audio{1, nullptr, 2, 44100, 44100};
    return 1;
  };
  // Hands over the 44100 frames in blocks of 16384, 16384 and 11332, and stops as soon as the
  // receiver returns 0.
  s.audio_read = [](const split_audio*, int (*fn)(void*, const float*, uint32_t), void* ctx) {
    for (uint32_t at = 0; at < 44100; at += 16384)
      if (!fn(ctx, audio.data() + 2 * at, std::min<uint32_t>(16384, 44100 - at))) return;
  };
  s.pool_ref = [](uintptr_t, uintptr_t* ref) {
    *ref = 7;
    return 1;
  };
  s.pool_release = [](uintptr_t) { releases++; };
  s.name_of = [](uintptr_t, char* out, size_t size) {
    snprintf(out, size, "Loop");
    return 1;
  };
  s.avail_mib = [] { return 4000L; };
  s.stopping = [] { return 0; };
  // The job is copied before it is released, and loads is raised last, so a test that sees loads
  // at 1 finds `last` complete.
  s.post_load = [](split_job* j) {
    last = *j;
    split_job_release(stock(), j);
    loads++;
  };
  s.post_release = [](split_job* j) { split_job_release(stock(), j); };
  s.program_digest = program_digest;
  s.runtime_digest = runtime_digest;
  s.program_copy = program_copy.c_str();
  s.runtime_copy = runtime_copy.c_str();
  return s;
}

class SplitJob : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    // The SD root is the test's own temporary folder, so paths the job builds from it, such as
    // .split and autorun/split, stay inside it.
    root = dir;
    program_copy = path("copy-stemcut");
    runtime_copy = path("copy-runtime");
    mkdir("autorun");
    mkdir("autorun/split");
    write("autorun/split/libonnxruntime.so.1", "runtime");
    write("autorun/split/spl4h.bin", "weights");
    digest("autorun/split/libonnxruntime.so.1", runtime_digest);
    loads = releases = 0;
    ready_calls = 0;
    on_ready = []() -> int { return 1; };
    split_state().phase.store(0);
  }
  void digest(const std::string& rel, char out[65]) {
    int fd = open(path(rel).c_str(), O_RDONLY);
    ASSERT_EQ(sha256_fd(fd, out), 0);
    close(fd);
  }
  // the program: a script of `body`, its digest kept unless `damaged`
  void program(const std::string& body, bool damaged = false) {
    // The job calls the program with the mode, weights, input file, work folder, name prefix and
    // stem letters, so $4 is the folder and $5 the prefix. left.wav is written before the body
    // runs, to give the clean-up something to remove.
    write("autorun/split/stemcut", "#!/bin/sh\necho x > \"$4/left.wav\"\n" + body + "\n");
    ASSERT_EQ(chmod(path("autorun/split/stemcut").c_str(), 0755), 0);
    digest("autorun/split/stemcut", program_digest);
    // Changing one digit keeps the digest well formed but wrong for the script.
    if (damaged) program_digest[0] = program_digest[0] == '0' ? '1' : '0';
  }
  // Starts a job and polls until it ends, for at most about 60 seconds (6000 waits of 10 ms).
  split_progress run() {
    split_request q{0, 0, 3, 0, -1, 0, 0, 0, 0, 0};  // vocals and drums, fast
    split_check c;
    // Static, so the functions and pointers are still there if the job outlasts this call.
    static split_stock s;
    s = stock();
    EXPECT_EQ(split_start_with(env(), s, &q, &c), 0) << c.why;
    split_progress p{};
    for (int i = 0; i < 6000; i++) {
      split_status(&p);
      // The loading phase can show before the loader has been called, so it counts as the end only
      // once loads is set.
      if (p.phase != kSplitPreparing && p.phase != kSplitSplitting && !(p.phase == kSplitLoading && !loads)) break;
      usleep(10000);
    }
    return p;
  }
};

TEST_F(SplitJob, StemsWrittenReachTheLoadingStep) {
  // The shell sets PWD by itself, so it is filtered out and the file shows only what the job
  // passed on.
  program("echo progress 1/1; echo \"wrote $4/$5-Vox.wav\"; echo \"wrote $4/$5-Drms.wav\"; "
          "env | grep -v '^PWD=' | sort > \"$4/env\"; echo \"$@\" > \"$4/args\"");
  split_progress p = run();
  EXPECT_EQ(p.phase, kSplitLoading);
  ASSERT_EQ(loads, 1);
  EXPECT_EQ(last.stem_count, 2);
  EXPECT_EQ(std::string(last.stem_paths[1]), dir + "/.split/Loop-Drms.wav");
  EXPECT_EQ(p.done, 1);
  std::ifstream env_file(path(".split/env"));
  std::string all((std::istreambuf_iterator<char>(env_file)), {});
  // An exact match: a variable inherited from the test's own environment would fail it.
  EXPECT_EQ(all, "PATH=/usr/sbin:/usr/bin:/sbin:/bin\nSTEMCUT_MAX_MB=3850\nSTEMCUT_THREADS=3\n");
  std::ifstream args(path(".split/args"));
  std::string line;
  std::getline(args, line);
  EXPECT_EQ(line, "fast " + dir + "/autorun/split/spl4h.bin " + dir + "/.split/in.wav " + dir + "/.split Loop VD");
  EXPECT_EQ(access(path(".split/in.wav").c_str(), F_OK), -1);  // deleted
}

TEST_F(SplitJob, EachFailureEndsWithItsText) {
  struct row {
    std::string body;
    bool damaged;
    int phase, memory_low;
    const char* text;
  } rows[] = {
      {"echo \"wrote $4/$5-Vox.wav\"", false, kSplitMessage, 0, "Something went wrong. Try again"},
      {"echo \"wrote $4/$5-Drms.wav\"; echo \"wrote $4/$5-Vox.wav\"", false, kSplitMessage, 0,
       "Something went wrong. Try again"},  // not in the outputs' order
      {"echo 'stemcut: weights file is not SPH4' >&2; exit 1", false, kSplitMessage, 0, "weights file is not SPH4"},
      {"echo 'stemcut: out of memory' >&2; exit 1", false, kSplitMessage, 1, "Stopped: memory low"},
      {"echo 'stemcut: cannot write x.part: No space left' >&2; exit 1", false, kSplitMessage, 0,
       "Cannot write to the SD card"},
      {"exit 0", true, kSplitMessage, 0, "Split files damaged"},
  };
  // Exit status 0 is not enough: the first row writes one of the two requested stems and still
  // fails. The program's own message is shown as it is, except that lack of memory and write
  // errors get fixed texts.
  for (const row& r : rows) {
    program(r.body, r.damaged);
    split_progress p = run();
    EXPECT_EQ(p.phase, r.phase) << r.body;
    EXPECT_EQ(p.memory_low, r.memory_low) << r.body;
    EXPECT_STREQ(p.text, r.text) << r.body;
    EXPECT_EQ(loads, 0) << r.body;
    EXPECT_EQ(access(path(".split/left.wav").c_str(), F_OK), -1) << r.body;  // the work folder emptied
    if (r.damaged) {
      EXPECT_EQ(access(program_copy.c_str(), F_OK), -1);  // both copies deleted
    }
    // The message phase lasts until it is acknowledged, and the next row has to start from phase
    // 0.
    split_ack();
    EXPECT_EQ(split_state().phase.load(), 0);
  }
}

// After the start's own checks passed, before the job reaches each step: the model taken away
// (its path shown from the card's root), the work folder turned into a file, Cancel while the
// sample is not ready yet (the job ends at once, not after the five seconds of waiting).
TEST_F(SplitJob, ChangesAfterTheStartEndTheJobWithTheirText) {
  struct row {
    const char* what;
    int (*ready)();
    int phase;
    const char* text;
  } rows[] = {
      {"model gone", []() -> int { return unlink((root + "/autorun/split/spl4h.bin").c_str()) == 0; }, kSplitMessage,
       "Not found: autorun/split/spl4h.bin"},
      {"work folder a file",
       []() -> int {
         std::string work = root + "/.split";
         // rmdir succeeds only on an empty folder, so this also relies on the job having put
         // nothing there yet. A plain file then takes the folder's name.
         int fd = rmdir(work.c_str()) == 0 ? open(work.c_str(), O_CREAT | O_WRONLY, 0644) : -1;
         return fd >= 0 && close(fd) == 0;
       },
       kSplitMessage, "Cannot write to the SD card"},
      {"canceled while waiting",
       []() -> int {
         // Cancels from inside the job's own question and answers "not ready". Had the job gone on
         // waiting, it would have asked again and ready_calls would pass 1.
         split_cancel();
         return 0;
       },
       kSplitIdle, ""},
  };
  for (const row& r : rows) {
    program("echo \"wrote $4/$5-Vox.wav\"; echo \"wrote $4/$5-Drms.wav\"");
    // Undoes what the previous row did: the weights come back, and a plain file named .split is
    // replaced by a folder. Where .split is already a folder, both calls fail without effect.
    write("autorun/split/spl4h.bin", "weights");
    ::unlink(path(".split").c_str());
    ::mkdir(path(".split").c_str(), 0755);
    on_ready = r.ready;
    ready_calls = 0;
    split_progress p = run();
    EXPECT_EQ(p.phase, r.phase) << r.what;
    EXPECT_STREQ(p.text, r.text) << r.what;
    EXPECT_EQ(loads, 0) << r.what;
    // One call shows that the change was made at the intended moment, after the start and before
    // any later step.
    EXPECT_EQ(ready_calls, 1) << r.what;
    EXPECT_EQ(access(program_copy.c_str(), F_OK), -1) << r.what << ": stemcut never copied";
    split_ack();
  }
}

}  // namespace
