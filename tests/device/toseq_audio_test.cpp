// To Seq heard: a take of a sox sweep becomes its pad's note after the playhead passed it, and
// the first pass plays the take from where the sequence is, compared with sox sample by sample.
#include <fstream>

#include "tests/device/sox_reference.h"

namespace {

constexpr int64_t kLoopStart = 3840, kLoopTicks = 11520;  // bars 2-4
constexpr double kFramesPerTick = 44100 * 60 / (120.0 * 960);
constexpr long kLoopFrames = long(kLoopTicks * kFramesPerTick);
// one pass of the loop and the period that crosses its end, as a take ends at the wrap; then what
// is compared, which ends before the sequence plays the note again
constexpr int kRecorded = int(kLoopFrames / kPeriod + 1), kHeard = 200;

// The number after `key` in `text` from `from` on, -1 when missing.
long number_after(const std::string& text, const std::string& key, size_t from = 0) {
  size_t at = text.find(key, from);
  return at == std::string::npos ? -1 : atol(text.c_str() + at + key.size());
}

}  // namespace

// Sequence 1 loops bars 2-4 and plays from the loop start; a take recorded from there with its
// sequence bit set ends just past the loop's wrap and becomes A01's note at 3840, which the
// playhead has passed. Its first pass starts at once with the pad's layer moved on by m frames,
// the frames since T at the tick rate the take measured: the codec gets, sample by sample, the
// take's WAV trimmed by m frames at MAIN VOLUME, and m is the true distance into the new pass
// within one tick's frames (the ticks since T are whole ticks).
TEST(ToSeqAudio, TheFirstPassPlaysTheTakeFromWhereTheSequenceIs) {
  const std::string dir = test_dir(), sweep = dir + "/sweep.wav";
  ASSERT_TRUE(run("sox -q -n -r 44100 -b 16 -c 2 " + shell_quote(sweep) + " synth 1 sine 200/4000 vol 0.5"));
  std::string conf = dir + "/brakmod.conf";
  std::ofstream(conf) << "toseq=1\n";
  device_options opt;
  opt.pre = {"cp " + shell_quote(conf) + " /media/VAZSD/brakmod.conf",
             "printf 'vaz-project 1\\ntrack drum Track 1\\n' > /data/p.xpj"};
  device_run r = run_device({"wait-log tseq: init (To Seq on)", "wait-log settings: loaded",
                             kScreensFound, kSequencerFound, kControllerFound, "project-load /data/p.xpj",
                             "clips 1",  // the track's clip, whether or not a load fill made it yet
                             "go SampleRecordScreen", "until call context_sample_record_active ~ -> 1", "loop 1 2 4",
                             "capture " + sweep, "transport " + std::to_string(kLoopStart) + " 1 0 0", "take seq 1",
                             "take 0", "wait-log tseq: armed pad=0", "audio-state", "take rec",
                             "audio " + std::to_string(kRecorded), "take finish", "idle",
                             "wait-log tseq: note added pad=0", "audio-state", "audio " + std::to_string(kHeard + 1),
                             "wait-log tseq: pad trigger played", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  const std::string log = r.log();
  const long recorded_from = number_after(r.out, "audio periods="),
             noted_at = number_after(r.out, "audio periods=", r.out.rfind("audio periods="));
  const long since = number_after(log, "pad trigger played (ticks since T="), m = number_after(log, "offset +");
  ASSERT_EQ(noted_at - recorded_from, kRecorded) << r.out;
  ASSERT_GT(m, 0) << log;
  EXPECT_EQ(number_after(log, "frames on "), 1) << "the pad's one layer moved\n" << log;

  // the voice starts in the period after the tick that played it: the take's true distance then
  const long hit = (noted_at + 1) * kPeriod, distance = hit - recorded_from * kPeriod - kLoopFrames;
  EXPECT_NEAR(double(m), double(distance), kFramesPerTick) << log;
  EXPECT_NEAR(double(since), distance / kFramesPerTick, 1.0) << log;

  std::string take = dir + "/take.wav", reference = dir + "/reference.raw";
  { std::ofstream(take, std::ios::binary) << r.file("data/Looper/Take 001.wav"); }
  ASSERT_TRUE(run("sox -D -q " + shell_quote(take) + " -t raw -e signed -b 32 -c 2 " + shell_quote(reference) +
                  " trim " + std::to_string(m) + "s vol " + std::to_string(kMainVolume)));
  std::ifstream in(reference, std::ios::binary);
  const std::string want((std::istreambuf_iterator<char>(in)), {}), got = r.file("tmp/codec_out.raw");
  // the recording begins once the transport has moved, a period or so after the tap: the take
  // holds what the Looper says it recorded
  const long taken = number_after(r.out, " frames=", r.out.find("take state=0 pad=0 "));
  ASSERT_EQ(want.size(), size_t(taken - m) * 8) << "the take holds the recorded frames";
  const size_t compared = size_t(kHeard) * kPeriod * 2;
  ASSERT_GE(want.size(), compared * 4);
  ASSERT_GE(got.size(), (size_t(hit) * 2 + compared) * 4);
  EXPECT_EQ(got.find_first_not_of('\0') / 8, size_t(hit)) << "silence until the hit";
  int64_t worst = 0;
  int32_t loudest = 0;
  for (size_t i = 0; i < compared; i++) {
    int32_t a, b;
    memcpy(&a, got.data() + size_t(hit) * 8 + 4 * i, 4);
    memcpy(&b, want.data() + 4 * i, 4);
    worst = std::max<int64_t>(worst, std::llabs(int64_t(a) - int64_t(b)));
    loudest = std::max(loudest, std::abs(b));
  }
  EXPECT_LE(worst, 256);        // one step of 24 bits in 32
  EXPECT_GT(loudest, 1 << 28);  // the sweep is there to compare
}
