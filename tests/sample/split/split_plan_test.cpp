// The split estimate, its pad choice and the split folder lookup, over a stand-in program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "sample/split/split_plan.h"
#include "tests/temp_folder.h"

namespace {

// Checks the split estimate against a program whose pads, free space and playback are plain
// fields, and the folder lookup against a made-up pid file and proc tree. The estimate reaches
// those fields through callbacks that get the record as their context pointer, so a test changes a
// field and asks again, reading the answer from the returned code and the filled check record. The
// model files are real files in a temporary folder that stands for the card. The thread budget and
// time figures are tested directly, without any of this.
struct world {
  bool used[128] = {};
  int selected = 3;
  int64_t frames = 44100 * 10, rate = 44100;
  int track = 1, drum_tracks = 1;
  long avail = 2000, data = 5000, sd = 5000;
  int playing = 0;
  std::string root;
  std::string pid_file = "/nonexistent/pid";
};

// The result points into w, including the text of pid_file, so w must outlive it. That pid file
// does not exist, which sends the folder lookup to autorun/split under the card's root, where
// SetUp puts the files.
split_env env_of(world& w, int phase = 0) {
  split_env e{};
  e.ctx = &w;
  e.phase = phase;
  e.selected_pad = [](void* c) { return static_cast<world*>(c)->selected; };
  e.source = [](void* c, int, split_source* s) {
    auto* w = static_cast<world*>(c);
    s->program = 0x1000;
    s->sample = 0x2000;
    s->has_info = 1;
    s->frames = w->frames;
    s->rate = w->rate;
    s->track = w->track;
    s->drum_tracks = w->drum_tracks;
    strcpy(s->name, "Loop");
  };
  e.playing = [](void* c) { return static_cast<world*>(c)->playing; };
  e.avail_mib = [](void* c) { return static_cast<world*>(c)->avail; };
  e.free_mib = [](void* c, const char* path) {
    auto* w = static_cast<world*>(c);
    return strcmp(path, "/data") ? w->sd : w->data;
  };
  e.sd_root = [](void* c, char* out, size_t size) {
    snprintf(out, size, "%s", static_cast<world*>(c)->root.c_str());
    return 1;
  };
  e.pad_in_use = [](void* c, uintptr_t, int pad) { return int(static_cast<world*>(c)->used[pad]); };
  e.first_free_pad = [](void* c, uintptr_t) {
    for (int p = 0; p < 128; p++)
      if (!static_cast<world*>(c)->used[p]) return p;
    return -1;
  };
  e.data_path = "/data";
  e.pid_file = w.pid_file.c_str();
  e.proc_root = "/proc";
  return e;
}

std::vector<int> pads_of(const split_check& c) { return {c.pads[0], c.pads[1], c.pads[2], c.pads[3]}; }

split_request all_four() { return split_request{-1, 0, 15, 0, -1, 0, 0, 0, 0, 0}; }

class SplitPlan : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    w.root = dir;
    mkdir("autorun");
    mkdir("autorun/split");
    for (const char* f : {"stemcut", "libonnxruntime.so.1", "spl4h.bin", "htdemucs39.onnx"})
      write(std::string("autorun/split/") + f, "x");
  }
  world w;
};

// At 60 s, 700 free lies between the 688 for two threads and the 826 for three, so two are chosen.
// Free memory below the smallest need, as 695 against 696, gives 0 threads, and the need and a
// time estimate still come back.
TEST(SplitBudget, ThreadsNeedsAndTimes) {
  struct row {
    int high;
    int64_t seconds, free;
    int threads;
    int64_t need, estimate;
  } rows[] = {
      {0, 60, 700, 2, 688, 72},    // three need 826
      {1, 45, 696, 3, 696, 440},   // Q 16
      {1, 45, 695, 0, 696, 440},
      {0, 1, 100, 0, 557, 2},      // floors at 280 never bind above Q + 557
      {0, 180, 10000, 3, 869, 162},
  };
  for (const row& r : rows) {
    int64_t need = 0;
    int t = split_thread_budget(r.high, r.seconds, r.free, &need);
    EXPECT_EQ(t, r.threads) << r.seconds;
    EXPECT_EQ(need, r.need) << r.seconds;
    EXPECT_EQ(split_time_estimate(r.high, r.seconds, t), r.estimate) << r.seconds;
  }
}

// Part seconds round up, so one frame past 180 s counts as 181 and gives code 5; with quality 1
// the same happens past 45 s. The seconds are filled in even when the length is refused.
TEST_F(SplitPlan, LengthLimitsAndCodesInOrder) {
  struct row {
    int high;
    int64_t frames;
    int why;
    int64_t seconds;
  } rows[] = {
      {0, 22050, 0, 1},            // half a second counts as one
      {0, 180 * 44100, 0, 180},
      {0, 180 * 44100 + 1, 5, 181},
      {1, 45 * 44100, 0, 45},
      {1, 45 * 44100 + 1, 5, 46},
      {0, 0, 3, 0},
  };
  for (const row& r : rows) {
    w.frames = r.frames;
    split_env e = env_of(w);
    split_request q = all_four();
    q.quality = r.high;
    split_check c;
    EXPECT_EQ(split_estimate_with(e, &q, &c, nullptr), r.why) << r.frames;
    EXPECT_EQ(c.seconds, r.seconds);
  }
  // From here each step breaks one condition, reads its code and repairs it before the next, so
  // that a code has a single cause.
  w.frames = 44100;
  split_request q = all_four();
  split_check c;
  EXPECT_EQ(split_estimate_with(env_of(w, 2), &q, &c, nullptr), 1);
  w.playing = 1;
  EXPECT_EQ(split_estimate_with(env_of(w), &q, &c, nullptr), 2);
  w.playing = 0;
  q.stems = 16;
  EXPECT_EQ(split_estimate_with(env_of(w), &q, &c, nullptr), 4);
  q = all_four();
  w.avail = -1;
  EXPECT_EQ(split_estimate_with(env_of(w), &q, &c, nullptr), 6);
  EXPECT_EQ(c.free_ram, -1);
  w.avail = 2000;
  w.data = 451;
  EXPECT_EQ(split_estimate_with(env_of(w), &q, &c, nullptr), 7);
  EXPECT_EQ(c.data_need, 452);  // ceil(1 x 4 x 1764 / 10000) + 451
  w.data = 5000;
  // One second is too short for Q to add anything: 1 + 0 + 17 = 18, and 17 is one short.
  w.sd = 17;  // needs ceil(1 x 4 x 1764 / 10000) + Q + 17 = 18
  EXPECT_EQ(split_estimate_with(env_of(w), &q, &c, nullptr), 8);
  w.sd = 5000;
  unlink(path("autorun/split/spl4h.bin").c_str());
  EXPECT_EQ(split_estimate_with(env_of(w), &q, &c, nullptr), 10);
  // Quality 1 does not need the file just removed. fast_fits stays 1 all the same, so it does not
  // depend on that file being there.
  q.quality = 1;
  EXPECT_EQ(split_estimate_with(env_of(w), &q, &c, nullptr), 0);
  EXPECT_EQ(c.fast_fits, 1);
  struct stat st;
  EXPECT_EQ(stat(path(".split").c_str(), &st), 0);
}

TEST_F(SplitPlan, PadsFromTheFirstFreeInDrumsBassVocalsOtherOrder) {
  // Pads 5, 7, 8 and 9 are the first four free. Drums take 5, bass 7, vocals 8 and other 9, which
  // in output order reads 8, 5, 7, 9.
  for (int p = 0; p < 5; p++) w.used[p] = true;
  w.used[6] = true;
  split_request q = all_four();
  split_check c;
  ASSERT_EQ(split_estimate_with(env_of(w), &q, &c, nullptr), 0);
  ASSERT_EQ(c.outputs, 4);
  // outputs are vocals, drums, bass, other
  EXPECT_EQ(pads_of(c), (std::vector<int>{8, 5, 7, 9}));
  EXPECT_EQ(c.new_track, 0);
}

TEST_F(SplitPlan, OneTargetTwiceAndMergedLast) {
  split_request q = all_four();
  q.stems = 3;
  // Targets count from 1, with 0 for automatic: 11 asks for pad 10. Both stems ask for it, so the
  // second falls back to the first free pad, 0.
  q.vocals_target = 11;
  q.drums_target = 11;
  split_check c;
  ASSERT_EQ(split_estimate_with(env_of(w), &q, &c, nullptr), 0);
  EXPECT_EQ(c.pads[0], 10);  // vocals got it
  EXPECT_EQ(c.pads[1], 0);   // drums placed automatically

  q = all_four();
  // Merged stems share one output whose mask holds them all: 5 is 1 + 4, vocals and bass.
  q.stems = 5;
  q.merge = 1;
  q.merged_target = -1;
  ASSERT_EQ(split_estimate_with(env_of(w), &q, &c, nullptr), 0);
  EXPECT_EQ(c.outputs, 1);
  EXPECT_EQ(c.masks[0], 5);
  EXPECT_EQ(c.pads[0], 0);
}

TEST_F(SplitPlan, NoFreePadsGiveANewTrackOrCodeNine) {
  for (bool& u : w.used) u = true;
  split_request q = all_four();
  split_check c;
  ASSERT_EQ(split_estimate_with(env_of(w), &q, &c, nullptr), 0);
  EXPECT_EQ(c.new_track, 1);
  // vocals, drums, bass, other get 2, 0, 1, 3
  EXPECT_EQ(pads_of(c), (std::vector<int>{2, 0, 1, 3}));
  w.drum_tracks = 16;
  EXPECT_EQ(split_estimate_with(env_of(w), &q, &c, nullptr), 9);
  w.drum_tracks = 1;
  // The track count is back at 1, so this code 9 comes from track 0 alone.
  w.track = 0;
  EXPECT_EQ(split_estimate_with(env_of(w), &q, &c, nullptr), 9);
}

class SplitFolder : public TempFolder {
 protected:
  // a launcher with pid 42 whose command line is `cmdline`
  std::string folder_for(const std::string& cmdline, const std::string& pid = "42\n") {
    // Rows call this repeatedly in one folder, so the directories made next may already exist and
    // their results are not checked. The :: is needed because the fixture's own mkdir hides the
    // system one.
    write("pid", pid);
    ::mkdir(path("proc").c_str(), 0755);
    ::mkdir(path("proc/42").c_str(), 0755);
    write("proc/42/cmdline", cmdline);
    char out[256];
    split_folder_at(path("pid").c_str(), path("proc").c_str(), "/media/SD", out);
    return out;
  }
};

// The arguments, each ended by its NUL, as /proc shows a command line.
std::string args(std::initializer_list<std::string> list) {
  std::string out;
  // Appending the literal "\0" would add nothing, since its length is taken up to the first NUL.
  for (const std::string& a : list) out += a + std::string(1, '\0');
  return out;
}

TEST_F(SplitFolder, LauncherCommandLineOrTheCard) {
  mkdir("l");
  mkdir("l/split");
  write("l/split/stemcut", "x");
  std::string l = path("l");
  std::string fallback = "/media/SD/autorun/split";
  struct row {
    std::string cmdline, pid, want;
  } rows[] = {
      {args({"sh", "/media/SD/autorun/bkn-run", l}), "42\n", l + "/split"},
      {args({"sh", "/media/SD/autorun/bkn-run", l, "more"}), "42", l + "/split"},
      {args({"sh", "/x/run", l}), "42\n", fallback},  // not the launcher
      {args({"sh", "bkn-run", "rel"}), "42\n", fallback},  // not a path
      {args({"sh", "bkn-run"}), "42\n", fallback},  // no third argument
      {args({"sh", "bkn-run", "/" + std::string(300, 'a')}), "42\n", fallback},  // too long
      {args({"sh", "bkn-run", path("none")}), "42\n", fallback},  // no stemcut there
      {args({"sh", "bkn-run", l}), "0\n", fallback},
      {args({"sh", "bkn-run", l}), "4x2\n", fallback},
  };
  for (const row& r : rows) EXPECT_EQ(folder_for(r.cmdline, r.pid), r.want) << r.cmdline;
  char out[256];
  // proc/42 still holds the last row's valid command line, so only the missing pid file can cause
  // the fallback.
  split_folder_at(path("missing").c_str(), path("proc").c_str(), "/media/SD", out);
  EXPECT_STREQ(out, fallback.c_str());
}

// The padded first argument takes 492 bytes and its NUL, the second 8 with its own, so the path
// starts at byte 501 and only 10 bytes of it fit. The stemcut file exists, so a whole read would
// have found the folder.
TEST_F(SplitFolder, AThirdArgumentCutAt511BytesDoesNotCount) {
  mkdir("l");
  mkdir("l/split");
  write("l/split/stemcut", "x");
  // the path fits only when read whole: with a padded first argument its end lies past byte 511
  EXPECT_EQ(folder_for(args({"sh" + std::string(490, ' '), "bkn-run", path("l")})), "/media/SD/autorun/split");
}

}  // namespace
