// The Resample Pad on the device: a pad holding a note rendered from the Resample screen in Pad
// mode as one hit at -3 dB with a tail, read back by sox; the source's settings back, the
// destination's the same, the undo step named for the pad and its redo; a render that never
// starts gives the source back when the screen closes.
#include <cstdio>
#include <regex>

#include "tests/device/device.h"

namespace {

const std::string kNote = std::string(NOTES_DIR) + "/0_45.wav";

// A pad of the current track set apart from the defaults (Note On, a slot cell, half gain), the
// Resample screen in front in Pad mode, and the screen's own tail of 1 s.
std::vector<std::string> prepared(std::vector<std::string> then) {
  std::vector<std::string> s = {kScreensFound, kSetterFound, "wait-log rsui: init", "current-pad 0",
                                "sample-load " + kNote, "pad-cells 0 trigger 1", "pad-cells 0 slot 1 7 0.5",
                                "pad-cells 0 gain 0.5", "resample-tail 1", "go ResampleScreen",
                                "until objects ~ shown ResampleScreen", "until call context_resample_active ~ -> 1",
                                "note 13 127", "note 13 0", "until call settings_resample_pad ~ -> 1"};
  s.insert(s.end(), then.begin(), then.end());
  s.push_back("quit");
  return s;
}

std::string shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

double sox_max(const std::string& path) {
  std::smatch m;
  std::string out = shell("sox '" + path + "' -n stat 2>&1");
  static const std::regex max("Maximum amplitude:\\s+([0-9.]+)");
  return std::regex_search(out, m, max) ? std::stod(m[1].str()) : -1;
}

long sox_frames(const std::string& path) {
  std::string out = shell("soxi -s '" + path + "' 2>&1");
  return out.empty() ? -1 : std::stol(out);
}

const char* const kSourceKept = "pad=0 trigger=1 route=0,0,3,0,1 gain=0.500000 ints=0,7,0,0 floats=0,3f000000,0,0";

}  // namespace

TEST(ResamplePad, APadRendersAsOneHitWithItsTailAndBothPadsKeepItsSettings) {
  device_run r = run_device(prepared({"pad 3 100", "pad 3 0", "wait-log rs: finish ok=1", "idle", "resample-state 0 3",
                                      "undo-name", "undo", "idle", "pad-cells 3 trigger 0", "redo", "idle",
                                      "wait-log rs: redo of Resample Pad: kept settings back on pad 3",
                                      "resample-state 3"}));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "rs: render swap kind2 -> kind3 (tail=1, A=0, B=0, fx=0)\n")) << log;
  EXPECT_TRUE(contains(r.out, "kind3=1 aborted=0")) << r.out;
  // the render: one whole hit (the pad was Note On) at -3 dB, then the tail
  const std::string wav = r.keep + "/tmp/Resample 01.wav";
  double source = sox_max(kNote), rendered = sox_max(wav);
  ASSERT_GT(source, 0.05) << kNote;
  EXPECT_NEAR(rendered / source, 0.708, 0.01) << rendered << " of " << source;
  EXPECT_EQ(sox_frames(wav), sox_frames(kNote) + 44100);
  // the source as it was, the destination alike, holding the render
  EXPECT_TRUE(contains(r.out, std::string("resample-pad of ") + kSourceKept)) << r.out;
  EXPECT_TRUE(contains(r.out, "resample-pad of pad=3 trigger=1 route=0,0,3,0,1 gain=0.500000 ints=0,7,0,0")) << r.out;
  EXPECT_TRUE(contains(r.out, "mute=0 override=0 program-mute=0 sample=1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Resample\xc2\xa0Pad \"\n")) << r.out;
  // Redo gives the destination the kept settings again
  EXPECT_TRUE(contains(r.out.substr(r.out.rfind("resample-state")), "resample-pad of pad=3 trigger=1 ")) << r.out;
}

TEST(ResamplePad, ARenderThatNeverStartsGivesTheSourceBackWhenTheScreenCloses) {
  device_options opt;
  opt.env = {"SIM_RENDER_ABORT=1"};
  device_run r = run_device(prepared({"pad 3 100", "pad 3 0", "wait-log rs: render swap kind2 -> kind3", "idle",
                                      "resample-state 0", "go SampleScreen",
                                      "wait-log rs: Resample screen closed before the render started", "idle",
                                      "resample-state 0"}),
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "aborted=1")) << r.out;
  size_t first = r.out.find("resample-pad of "), second = r.out.rfind("resample-pad of ");
  ASSERT_NE(first, second) << r.out;
  EXPECT_TRUE(contains(r.out.substr(first, second - first), "pad=0 trigger=0 ")) << "prepared: " << r.out;
  EXPECT_TRUE(contains(r.out.substr(second), kSourceKept)) << "given back: " << r.out;
  EXPECT_TRUE(contains(r.log(), "rs: finish ok=0 ")) << r.log();
}
