// To Seq's take paths on the device, each through the stock Looper as a user drives it: the
// first pass of a take heard in time on every layer and released before the loop comes round,
// a free take, a take layering onto its pad's note, a tap that stops a take, the metronome and
// the Tuner.
#include "tests/device/sox_reference.h"
#include "tests/device/toseq_device.h"

namespace {

// The voice lines of the nth `voices` answer.
std::string voices_at(const std::string& out, int nth) {
  size_t at = std::string::npos;
  for (int i = 0; i <= nth; i++) at = out.find("voices active=", at == std::string::npos ? 0 : at + 1);
  if (at == std::string::npos) return "";
  std::string lines;
  for (size_t line = out.find('\n', at) + 1; out.compare(line, 6, "voice ") == 0; line = out.find('\n', line) + 1)
    lines += out.substr(line, out.find('\n', line) + 1 - line);
  return lines;
}

}  // namespace

// A1 holds a second layer of 4 s. A take over the one-bar loop (bar 4) of A01 completes just past
// the loop start: its first pass starts both layers forward by the same frames, then ends them
// before the loop comes round, though the second layer's sample runs on past it.
TEST(ToSeqTake, TheFirstPassMovesEveryLayerAndIsReleasedBeforeTheLoopComesRound) {
  std::string layer = test_dir() + "/layer.wav";
  ASSERT_TRUE(make_tone(layer, 4));
  device_run r = run_device({kToSeqInit, kSettingsLoaded, kScreensFound, "project-load /data/p.xpj",
                             "pad-layer 1 1 2 " + layer, "go SampleRecordScreen",
                             "until call context_sample_record_active ~ -> 1", "loop 1 4 4", "transport 11520 1 0 0",
                             "take seq 1", "take 0", "wait-log tseq: armed pad=0", "take rec", "audio 690",
                             "take finish", "idle", "wait-log tseq: note added pad=0", "audio 2", "voices", "audio 700",
                             "voices", "quit"},
                            toseq_on());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  ASSERT_TRUE(contains(r.out, "pad-layer 0")) << r.out;
  std::string first = voices_at(r.out, 0);
  ASSERT_EQ(count_of(first, "voice pad=1 "), 2u) << first << r.log();
  unsigned from1 = 0, from2 = 0;
  ASSERT_EQ(sscanf(strstr(first.c_str(), "layer=1 "), "layer=1 from=%u", &from1), 1) << first;
  ASSERT_EQ(sscanf(strstr(first.c_str(), "layer=2 "), "layer=2 from=%u", &from2), 1) << first;
  EXPECT_GT(from1, 0u) << "the take plays from the frames already past its note\n" << first;
  EXPECT_EQ(from1, from2) << "every layer moves with the first\n" << first;
  EXPECT_TRUE(contains(r.out, "voices active=0 ")) << "released, not played out\n" << r.out;
  EXPECT_TRUE(contains(r.log(), "tseq: pad trigger released")) << r.log();
}
