/*
 * Folds and shifts small WAVE files in a temporary folder, then checks the samples, the result
 * fields, the message and the files left behind. A fold adds take frame q to loop position (q + s)
 * mod L, adds an optional base, and replaces the take with the L frames; the shift mode instead
 * drops the first -s frames. A test writes the take first, then passes a fold_call to run(), which
 * fills result and msg, and reads the same file back with folded(). The return value is 0 for a
 * rewritten take, 1 when there is nothing to shift and -1 for a refusal with a message.
 */
#include "sequencer/wavfold.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <set>

#include "tests/sequencer/wav_fixture.h"
#include "tests/temp_folder.h"

namespace {

// The constructor is implicit, so a row can write just {4, 0}: a fold without fade, base or
// preload. Zero for channels, rate or bits leaves that property of the take unchecked.
struct fold_call {
  fold_call(int64_t L, int64_t s, int fold = 1, int64_t fade = 0, std::string base = "", int channels = 0,
            int rate = 0, int bits = 0, float* preload = nullptr, int64_t preload_frames = 0)
      : L(L), s(s), fold(fold), fade(fade), base(base), channels(channels), rate(rate), bits(bits),
        preload(preload), preload_frames(preload_frames) {}
  int64_t L, s;
  int fold;
  int64_t fade;
  std::string base;  // a file name in the folder, or none
  int channels, rate, bits;
  float* preload;
  int64_t preload_frames;
};

class WavFold : public TempFolder {
 protected:
  int run(const fold_call& c, const std::string& take = "take.wav") {
    // Kept in a local so that the pointer from c_str() lives through the call. An empty name
    // becomes a null base, not a path to the folder itself.
    std::string base = c.base.empty() ? "" : path(c.base);
    return wavfold(path(take).c_str(), c.base.empty() ? nullptr : base.c_str(), c.L, c.s, c.fold, c.fade, c.channels,
                   c.rate, c.bits, c.preload, c.preload_frames, &result, msg, sizeof msg);
  }
  // Reads take.wav again, because the fold writes its result over the take.
  std::vector<double> folded(const wav_format& w) { return wav_samples(wav_read_file(path("take.wav")), w.tag, w.bits); }
  std::set<std::string> names() {
    std::set<std::string> out;
    DIR* d = opendir(dir.c_str());
    // Names that start with a dot are skipped, which drops "." and "..", while a leftover
    // take.wav.odtmp is still listed.
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.insert(e->d_name);
    closedir(d);
    return out;
  }

  wavfold_result result{};
  char msg[200] = {};
};

const wav_format kMono16;

// Each refusal has to return -1 with its exact message, keep the take byte for byte and leave no
// temporary file.
TEST_F(WavFold, RefusalsLeaveTheTakeAsItWas) {
  std::string good = wav_bytes(kMono16, {1, 2, 3, 4});
  std::string bad_align = good;
  // Byte 32 is the low byte of the block align: 12 bytes of RIFF header, 8 of chunk header and 12
  // into fmt. Mono 16-bit needs 2 there.
  bad_align[32] = 3;
  wav_format ext24{3, 1, 24, 44100, true};
  wav_format pcm8{1, 1, 8};
  // Comes to exactly 44 bytes, one more than the row refused for its length, so it is the missing
  // chunks that get reported. The size 0x24 is 36: 4 for "WAVE", 8 for the chunk header and 24 for
  // its body.
  std::string no_data = "RIFF" + std::string("\x24\0\0\0", 4) + "WAVE" + wav_chunk("LIST", std::string(24, 'x'));
  // The data chunk still says 8 bytes but only 6 are left.
  std::string past_end = good.substr(0, good.size() - 2);
  struct row {
    const char* name;
    std::string bytes;
    fold_call call;
    std::string base;  // written as base.wav when not empty
    const char* message;
  } rows[] = {
      {"43 bytes", std::string(43, 'R'), {4, 0}, "", "read: Invalid argument"},
      {"not RIFF", "RIFX" + good.substr(4), {4, 0}, "", "not RIFF/WAVE"},
      {"data past the end", past_end, {4, 0}, "", "chunk data size 8 past the end"},
      {"no data chunk", no_data, {4, 0}, "", "no fmt/data chunk"},
      {"extensible float 24-bit", wav_bytes(ext24, {0.5, 0.25}), {4, 0}, "",
       "format tag=3 ch=1 bits=24 align=3 not supported"},
      {"8-bit", wav_bytes(pcm8, {1, 2, 3, 4}), {4, 0}, "", "format tag=1 ch=1 bits=8 align=1 not supported"},
      {"block align", bad_align, {4, 0}, "", "format tag=1 ch=1 bits=16 align=3 not supported"},
      {"caller's format", good, {4, 0, 1, 0, "", 2}, "",
       "format ch=2 rate=0 bits=0, take says ch=1 rate=44100 bits=16"},
      {"bad L", good, {0, 0}, "", "bad L 0"},
      {"base one frame long", good, {4, 0, 1, 0, "base.wav"}, wav_bytes(kMono16, {1, 1, 1, 1, 1}),
       "base tag=1 ch=1 bits=16 rate=44100 frames=5: not the take format or not L=4"},
      {"base of another rate", good, {4, 0, 1, 0, "base.wav"}, wav_bytes(wav_format(1, 1, 16, 48000), {1, 1, 1, 1}),
       "base tag=1 ch=1 bits=16 rate=48000 frames=4: not the take format or not L=4"},
      {"base missing", good, {4, 0, 1, 0, "base.wav"}, "", "base: No such file or directory"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    write("take.wav", r.bytes);
    if (!r.base.empty()) write("base.wav", r.base);
    EXPECT_EQ(run(r.call), -1);
    EXPECT_STREQ(msg, r.message);
    EXPECT_EQ(wav_read_file(path("take.wav")), r.bytes);
    EXPECT_FALSE(names().count("take.wav.odtmp"));
    // The base must not survive into the next row, as "base missing" depends on there being none.
    unlink(path("base.wav").c_str());
  }
  EXPECT_EQ(run({4, 0}, "absent.wav"), -1);
  EXPECT_STREQ(msg, "read: No such file or directory");
}

// A header without samples is the shortest file accepted here: 12 + 24 + 8 = 44 bytes. The loop
// still gets its full length, as zeros, and no pass is counted.
TEST_F(WavFold, EmptyDataParsesAndFoldsToSilence) {
  std::string empty = wav_bytes(kMono16, {});
  ASSERT_EQ(empty.size(), 44u);
  write("take.wav", empty);
  ASSERT_EQ(run({3, 0}), 0) << msg;
  EXPECT_EQ(result.source_frames, 0);
  EXPECT_EQ(result.passes, 0);
  EXPECT_EQ(folded(kMono16), (std::vector<double>{0, 0, 0}));
}

TEST_F(WavFold, PassesSumOntoTheLoopAtTheirPhase) {
  struct row {
    const char* name;
    std::vector<double> take;
    int64_t L, s;
    // In the first row position 0 gets 1 + 5 + 9 = 15 and position 1 gets 2 + 6 + 10 = 18, while
    // positions 2 and 3 get two frames each. An s of 9 with L = 4 acts as 1, and -1 puts take
    // frame 1 at the loop's start.
    std::vector<double> loop;
    int64_t passes;
  } rows[] = {
      // 2.5 loops: the third pass covers only half the loop
      {"2.5 L", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 4, 0, {15, 18, 10, 12}, 3},
      {"s = L/2", {1, 2, 3, 4}, 4, 2, {3, 4, 1, 2}, 1},
      {"negative s", {1, 2, 3, 4}, 4, -1, {2, 3, 4, 1}, 1},
      {"s past L", {1, 2, 3, 4}, 4, 9, {4, 1, 2, 3}, 1},
      {"shorter than L", {5, 6}, 4, 0, {5, 6, 0, 0}, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    write("take.wav", wav_bytes(kMono16, r.take));
    ASSERT_EQ(run({r.L, r.s}), 0) << msg;
    EXPECT_EQ(folded(kMono16), r.loop);
    EXPECT_EQ(result.passes, r.passes);
    EXPECT_EQ(result.output_frames, r.L);
    EXPECT_EQ(result.source_frames, int64_t(r.take.size()));
  }
}

TEST_F(WavFold, FadesTheTakesEdgesAndRoundsHalfAwayFromZero) {
  // fold: weights over the take's 10 frames, 0 and 1/2 at each end
  write("take.wav", wav_bytes(kMono16, std::vector<double>(10, 100)));
  ASSERT_EQ(run({4, 0, 1, 2}), 0) << msg;
  // Position 0 sums frames 0, 4 and 8 as 0 + 100 + 50, and position 1 sums frames 1, 5 and 9 as 50
  // + 100 + 0. The other two get two full frames each.
  EXPECT_EQ(folded(kMono16), (std::vector<double>{150, 150, 200, 200}));
  // shift: weights over the output's 5 frames; 3 x 1/2 rounds to 2, -3 x 1/2 to -2
  wav_format stereo{1, 2, 16};
  write("take.wav", wav_bytes(stereo, {9, 9, 3, -3, 3, -3, 3, -3, 3, -3, 3, -3}));
  ASSERT_EQ(run({4, -1, 0, 2}), 0) << msg;
  EXPECT_EQ(folded(stereo), (std::vector<double>{0, 0, 2, -2, 3, -3, 2, -2, 0, 0}));
}

TEST_F(WavFold, ShiftModeDropsTheFirstFramesOnly) {
  write("take.wav", wav_bytes(kMono16, std::vector<double>(1000, 1000)));
  // Drops 100 of the 1000 frames. L plays no part in the length here: the output keeps 900 frames,
  // not 4.
  ASSERT_EQ(run({4, -100, 0, 88}), 0) << msg;
  std::vector<double> out = folded(kMono16);
  ASSERT_EQ(out.size(), 900u);
  EXPECT_EQ(result.passes, 1);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 11);  // 1000 / 88
  EXPECT_EQ(out[44], 500);
  EXPECT_EQ(out[450], 1000);
  EXPECT_EQ(out[899], 0);
  std::string now = wav_read_file(path("take.wav"));
  // Zero or a positive s drops nothing, and -900 or less would leave no frames. These return 1
  // without touching the file, so the fades are not applied a second time.
  for (int64_t s : {0, 5, -900, -901}) {
    SCOPED_TRACE(s);
    EXPECT_EQ(run({4, s, 0, 88}), 1);
    EXPECT_EQ(wav_read_file(path("take.wav")), now);
  }
}

TEST_F(WavFold, ClampsAndCountsEachClippedSample) {
  // Two passes over L = 3 double each value: 65534 and -65536 are held at the 16-bit limits and
  // counted, while the zeros are not.
  write("take.wav", wav_bytes(kMono16, {32767, -32768, 0, 32767, -32768, 0}));
  ASSERT_EQ(run({3, 0}), 0) << msg;
  EXPECT_EQ(folded(kMono16), (std::vector<double>{32767, -32768, 0}));
  EXPECT_EQ(result.clipped, 2);
  wav_format fl{3, 1, 32};
  write("take.wav", wav_bytes(fl, {0.75, -0.75, 0.25, 0.75, -0.75, 0.25}));
  ASSERT_EQ(run({3, 0}), 0) << msg;
  // Float samples are held to -1..1 as well: 1.5 becomes 1.0, and 0.25 + 0.25 passes unchanged.
  EXPECT_EQ(folded(fl), (std::vector<double>{1.0, -1.0, 0.5}));
  EXPECT_EQ(result.clipped, 2);
  EXPECT_EQ(result.is_float, 1);
  wav_format i32{1, 1, 32};
  write("take.wav", wav_bytes(i32, {2147483647, -2147483648.0, 2147483647, -2147483648.0}));
  // The sums leave the 32-bit range, so they have to be clamped in a wider type before they are
  // stored; otherwise they would wrap.
  ASSERT_EQ(run({2, 0}), 0) << msg;
  EXPECT_EQ(folded(i32), (std::vector<double>{2147483647, -2147483648.0}));
  EXPECT_EQ(result.clipped, 2);
}

TEST_F(WavFold, KeepsEveryOtherChunkAndPadsAnOddDataChunk) {
  wav_format w{1, 1, 24};
  // An odd body puts a pad byte ahead of the data chunk, so finding that chunk depends on skipping
  // the pad.
  w.before = wav_chunk("LIST", "abc");
  w.after = wav_chunk("LIST", "INFOtail");
  std::string in = wav_bytes(w, {-1, -2, 3, 4});
  write("take.wav", in);
  // An unusual mode, to show that the file which replaces the take gets the take's permissions.
  chmod(path("take.wav").c_str(), 0640);
  ASSERT_EQ(run({3, 0}), 0) << msg;
  std::string out = wav_read_file(path("take.wav"));
  size_t data_at = in.find("data");
  // The comparison starts at 8 because the RIFF size in bytes 4 to 7 has to change with the
  // shorter data.
  EXPECT_EQ(out.substr(8, data_at - 8), in.substr(8, data_at - 8));
  EXPECT_EQ(wav_u32(out, 4), out.size() - 8);
  // Three frames of three bytes make 9, an odd size. The pad byte follows outside that count, and
  // the next chunk begins after it.
  EXPECT_EQ(wav_u32(out, data_at + 4), 9u);
  EXPECT_EQ(out[data_at + 8 + 9], '\0');
  EXPECT_EQ(out.substr(data_at + 8 + 10), w.after);
  EXPECT_EQ(folded(w), (std::vector<double>{3, -2, 3}));
  struct stat st;
  ASSERT_EQ(stat(path("take.wav").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(names(), (std::set<std::string>{"take.wav"}));
}

TEST_F(WavFold, ExtensibleFloatWithABaseMirrorsIntoThePreload) {
  wav_format w{3, 2, 32, 48000, true};
  write("take.wav", wav_bytes(w, {0.5, -0.5, 0.25, 0.125, 0.125, 0.25}));
  write("base.wav", wav_bytes(w, {0.25, 0.25, 0.5, 0.5}));
  std::vector<float> preload(6, 9.0f);
  fold_call c{2, 0, 1, 0, "base.wav", 2, 48000, 32, preload.data(), 3};
  ASSERT_EQ(run(c), 0) << msg;
  // The first frame is 0.5 + 0.125 + 0.25 on the left and -0.5 + 0.25 + 0.25 on the right. All
  // these values are exact in binary, so they can be compared for equality.
  std::vector<double> loop{0.875, 0, 0.75, 0.625};
  EXPECT_EQ(folded(w), loop);
  EXPECT_EQ(std::vector<double>(preload.begin(), preload.begin() + 4), loop);
  EXPECT_EQ(preload[4], 9.0f);  // past the fold: the caller's
  EXPECT_EQ(result.is_float, 1);
  EXPECT_EQ(result.rate, 48000);
  // integer samples mirror as value / 2^(bits-1)
  write("take.wav", wav_bytes(kMono16, {16384, -8192}));
  std::vector<float> mono(2);
  ASSERT_EQ(run({2, 0, 1, 0, "", 0, 0, 0, mono.data(), 2}), 0) << msg;
  // 16384 / 32768 is 0.5 and -8192 / 32768 is -0.25.
  EXPECT_EQ(mono, (std::vector<float>{0.5f, -0.25f}));
}

TEST_F(WavFold, RefusesAFoldLongerThanThePreload) {
  // a layer on a take shorter than L: the caller's copy holds only the take's frames
  std::string in = wav_bytes(kMono16, {1, 2});
  write("take.wav", in);
  write("base.wav", wav_bytes(kMono16, {1, 1, 1, 1}));
  std::vector<float> preload(2);
  // L is 4 but the preload has room for 2 frames, so mirroring the loop would run past its end.
  // The refusal has to come before the file is replaced, or the file and the loaded copy would
  // differ.
  EXPECT_EQ(run({4, 0, 1, 0, "base.wav", 0, 0, 0, preload.data(), 2}), -1);
  EXPECT_STREQ(msg, "fold of 4 frames is longer than the loaded 2");
  EXPECT_EQ(wav_read_file(path("take.wav")), in);
  EXPECT_FALSE(names().count("take.wav.odtmp"));
}

TEST_F(WavFold, ReplacesAStaleTemporaryAndRefusesALinkOrALongPath) {
  write("take.wav", wav_bytes(kMono16, {1, 2}));
  write("take.wav.odtmp", "stale");
  ASSERT_EQ(run({2, 0}), 0) << msg;
  EXPECT_EQ(names(), (std::set<std::string>{"take.wav"}));
  ASSERT_EQ(symlink(path("take.wav").c_str(), path("link.wav").c_str()), 0);
  EXPECT_EQ(run({2, 0}, "link.wav"), -1);
  // Checks only that the message starts with "read: ", leaving the system's error text open.
  EXPECT_EQ(std::string(msg).rfind("read: ", 0), 0u) << msg;
  // a take whose path fits but whose temporary name would not
  std::string rel;
  // The length is built from folders of 200 characters because a single file name cannot be that
  // long on Linux.
  while (dir.size() + rel.size() < 3900) {
    rel += std::string(200, 'd');
    mkdir(rel);
    rel += "/";
  }
  // Brings the full path to 4092 characters, which fits in PATH_MAX of 4096 with its null. The six
  // characters of ".odtmp" would make it 4098.
  rel += std::string(4092 - dir.size() - 1 - rel.size(), 'n');
  write(rel, wav_bytes(kMono16, {1, 2}));
  EXPECT_EQ(run({2, 0}, rel), -1);
  EXPECT_STREQ(msg, "path too long");
}

TEST_F(WavFold, AFailureAfterTheTemporaryExistsRemovesItAndKeepsTheTake) {
  std::string in = wav_bytes(kMono16, std::vector<double>(4096, 7));
  write("take.wav", in);
  // the data chunk outgrows the file size limit: the child ignores SIGXFSZ and sees EFBIG
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  // The size limit is set in a child so that it ends with the child and does not hit later writes
  // of the test program.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    // 1000 bytes hold the header but not the 8192 bytes of samples, so the write fails once the
    // temporary already exists.
    rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    int rc = run({4096, 1});
    dprintf(out[1], "%d %s", rc, msg);
    // Leaves without running destructors or exit handlers, which belong to the parent's test run.
    _exit(0);
  }
  // With the parent's write end closed, the read below returns 0 instead of waiting forever if the
  // child dies without writing.
  close(out[1]);
  char got[300] = {};
  ASSERT_GT(read(out[0], got, sizeof got - 1), 0);
  close(out[0]);
  int status;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(std::string(got), "-1 write " + path("take.wav.odtmp") + ": File too large");
  EXPECT_EQ(wav_read_file(path("take.wav")), in);
  EXPECT_EQ(names(), (std::set<std::string>{"take.wav"}));
  // a stale temporary that is a folder with contents is not ours to remove
  mkdir("take.wav.odtmp");
  write("take.wav.odtmp/keep", "x");
  EXPECT_EQ(run({4096, 1}), -1);
  EXPECT_EQ(std::string(msg), "create " + path("take.wav.odtmp") + ": File exists");
  EXPECT_EQ(wav_read_file(path("take.wav")), in);
  EXPECT_EQ(wav_read_file(path("take.wav.odtmp/keep")), "x");
}

// The fade weight as the fold defines it, in single precision.
float weight(int64_t i, int64_t frames, int64_t fade) {
  int64_t r = frames - 1 - i;
  float w = 1.0f;
  if (i < fade) w = float(i) / float(fade);
  // Overlapping ramps multiply: with 3 frames and a fade of 4, the middle frame weighs 1/4 x 1/4 =
  // 1/16.
  if (r < fade) w = i < fade ? w * (float(r) / float(fade)) : float(r) / float(fade);
  return w;
}

TEST_F(WavFold, AFoldAcrossChunksMatchesTheSumOfItsPasses) {
  // 8 channels of 32 bits: 32,768 frames a chunk, so the loop spans two
  constexpr int kCh = 8;
  constexpr int64_t L = 40000, K = L * 5 / 2, s = 12345, fade = 88;
  // 1 << 20 bytes at 32 bytes a frame is 32,768 frames. If L were made smaller than that, the loop
  // would no longer cross a chunk border and the test would lose its point.
  static_assert(L > (1 << 20) / (kCh * 4));
  wav_format w{1, kCh, 32, 48000};
  // Values stay within 100000 either way and the base within 2500, so three passes and a base are
  // far from the 32-bit limits and nothing clips. They also vary by channel, which would expose
  // swapped channels.
  auto take_at = [](int64_t q, int c) { return double((q * 7919 + c * 104729) % 200001 - 100000); };
  auto base_at = [](int64_t j, int c) { return double((j * 31 + c * 17) % 5001 - 2500); };
  std::vector<double> take(size_t(K * kCh)), base(size_t(L * kCh));
  for (int64_t q = 0; q < K; q++)
    for (int c = 0; c < kCh; c++) take[size_t(q * kCh + c)] = take_at(q, c);
  for (int64_t j = 0; j < L; j++)
    for (int c = 0; c < kCh; c++) base[size_t(j * kCh + c)] = base_at(j, c);
  write("take.wav", wav_bytes(w, take));
  write("base.wav", wav_bytes(w, base));
  std::vector<float> preload(size_t(K * kCh), 9.0f);
  ASSERT_EQ(run({L, s, 1, fade, "base.wav", kCh, 48000, 32, preload.data(), K}), 0) << msg;
  std::vector<double> out = folded(w);
  ASSERT_EQ(out.size(), size_t(L * kCh));
  EXPECT_EQ(result.passes, 3);
  EXPECT_EQ(result.clipped, 0);
  int64_t wrong = 0, mirror_wrong = 0;
  for (int64_t j = 0; j < L; j++)
    for (int c = 0; c < kCh; c++) {
      double acc = 0;
      // The result is compared exactly, so the rounding steps matter: fma rounds once per pass,
      // and passes are added in ascending order. For j = 0 the frames are 27655 and 67655; 107655
      // is past the take's 100000.
      for (int64_t q = ((j - s) % L + L) % L; q < K; q += L) acc = std::fma(take_at(q, c), weight(q, K, fade), acc);
      double want = std::round(acc + base_at(j, c));
      wrong += out[size_t(j * kCh + c)] != want;
      mirror_wrong += preload[size_t(j * kCh + c)] != float(want / 2147483648.0);
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(mirror_wrong, 0);
  // The first sample after the L folded frames still has its filler, so the mirror stopped at the
  // loop's end.
  EXPECT_EQ(preload[size_t(L * kCh)], 9.0f);
}

}  // namespace
