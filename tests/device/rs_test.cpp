// The Resample Pad on the device: a pad holding a note rendered from the Resample screen in Pad
// mode as one hit at -3 dB with a tail, read back by sox; the source's settings back, the
// destination's the same, the undo step named for the pad and its redo; a render that never
// starts gives the source back when the screen closes; the Knob FX printed through the master
// alone, an active Pad FX kept beside it; a muted source heard and muted again; Seq mode.
#include <cstdio>
#include <regex>

#include "tests/device/device.h"

namespace {

const std::string kNote = std::string(NOTES_DIR) + "/0_45.wav";

// A pad of the current track set apart from the defaults (Note On, a slot cell, half gain), the
// Resample screen in front in Pad mode, and the screen's own tail of 1 s.
std::vector<std::string> prepared(std::vector<std::string> then, std::vector<std::string> before = {}) {
  std::vector<std::string> s = {kScreensFound, kSetterFound, "wait-log rsui: init"};
  s.insert(s.end(), before.begin(), before.end());
  s.insert(s.end(), {"current-pad 0",
                                "sample-load " + kNote, "pad-cells 0 trigger 1", "pad-cells 0 slot 1 7 0.5",
                                "pad-cells 0 gain 0.5", "resample-tail 1", "go ResampleScreen",
                                "until objects ~ shown ResampleScreen", "until call context_resample_active ~ -> 1",
                                "note 13 127", "note 13 0", "until call settings_resample_pad ~ -> 1"});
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

// The last line of a run's answers that starts with `head` ("" when there is none).
std::string last_line(const std::string& out, const std::string& head) {
  size_t at = out.rfind("\n" + head);
  if (at == std::string::npos) return "";
  size_t end = out.find('\n', at + 1);
  return out.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

// The render read back by sox: its level against the note's, and the note's length plus the tail.
void expect_render(const device_run& r, double ratio, long tail_s, const std::string& what = "") {
  const std::string wav = r.keep + "/tmp/Resample 01.wav";
  double source = sox_max(kNote), rendered = sox_max(wav);
  ASSERT_GT(source, 0.05) << kNote;
  EXPECT_NEAR(rendered / source, ratio, 0.01) << what << ": " << rendered << " of " << source;
  EXPECT_EQ(sox_frames(wav), sox_frames(kNote) + tail_s * 44100) << what;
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
  expect_render(r, 0.708, 1);
  // the source as it was, the destination alike, holding the render
  EXPECT_TRUE(contains(r.out, std::string("resample-pad of ") + kSourceKept)) << r.out;
  EXPECT_TRUE(contains(r.out, "resample-pad of pad=3 trigger=1 route=0,0,3,0,1 gain=0.500000 ints=0,7,0,0")) << r.out;
  EXPECT_TRUE(contains(r.out, "mute=0 override=0 program-mute=0 sample=1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Resample\xc2\xa0Pad \"\n")) << r.out;
  // Redo gives the destination the kept settings again
  EXPECT_TRUE(contains(r.out.substr(r.out.rfind("resample-state")), "resample-pad of pad=3 trigger=1 ")) << r.out;
}

// The command word "rsflaga 1" also gives kind 3 its A.
TEST(ResamplePad, ARenderThatNeverStartsGivesTheSourceBackWhenTheScreenCloses) {
  device_options opt;
  opt.env = {"SIM_RENDER_ABORT=1", "BRAKMOD_SYNTH=1"};
  device_run r = run_device(prepared({"put /tmp/brakmod.cmd rsflaga 1", "wait-log rs: flag A=1", "pad 3 100", "pad 3 0",
                                      "wait-log rs: render swap kind2 -> kind3", "idle",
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
  EXPECT_TRUE(contains(r.log(), "rs: render swap kind2 -> kind3 (tail=1, A=1, B=0, fx=0)\n")) << r.log();
  EXPECT_TRUE(contains(r.out, " A=1 ")) << r.out;
}

// Knob FX printed: the master keeps only its Knob FX slot (3; slot 0 is off for the render), the
// program's and the submixes' inserts are off too, and all of them are on again afterwards. The
// hit reaches the master tap and kind 3 gets A = 1; the heard level is the pad's own (0.5)
// through the Knob FX alone (x 1.6; slot 0 would halve it again), and the destination keeps its
// own level.
TEST(ResamplePad, KnobFxIsPrintedThroughTheMasterAloneAndTheChainsComeBack) {
  device_run r = run_device(prepared({"wait-log context: AC50KnobFxInserts @", "insert master 0 12",
                                      "fx-param master 0 1 0.05", "insert master 3 12", "fx-param master 3 1 0.2",
                                      "insert 1 0 12", "insert -1 0 12", "idle", "pad 3 100", "pad 3 0",
                                      "wait-log rs: finish ok=1", "idle", "resample-state 0 3", "chain master",
                                      "chain track 1", "chain submix 1", "go SampleScreen",
                                      "mod-page-text Rendered as one hit (One Shot)"}));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "rs: master keep 8 (")) << log;
  // a chain enables every slot, empty ones too: the master keeps slot 3 alone, the program and
  // the submixes none
  EXPECT_EQ(count_of(log, " bits ff -> 8 for the render\n"), 1u) << log;
  EXPECT_GE(count_of(log, " bits ff -> 0 for the render\n"), 2u) << log;
  EXPECT_TRUE(contains(log, " insert set(s) restored\n")) << log;
  EXPECT_TRUE(contains(log, "rs: render swap kind2 -> kind3 (tail=2, A=1, B=0, fx=1)\n")) << log;
  EXPECT_TRUE(contains(log, "rs: pad render -> master tap (scope 4->0, bus 0->2)\n")) << log;
  EXPECT_TRUE(contains(r.out, " A=1 tail=2 scope=0 bus=2 ")) << r.out;
  expect_render(r, 0.8, 2);
  // every chain as it was: the four effects enabled
  EXPECT_EQ(count_of(r.out, "=12'ADly'"), 4u) << r.out;  // the master's two, the program's, the submix's
  EXPECT_FALSE(contains(r.out, "'off")) << r.out;
  EXPECT_TRUE(contains(last_line(r.out, "resample-pad of pad=0 "), kSourceKept)) << r.out;
  std::string dest = last_line(r.out, "resample-pad of pad=3 ");
  EXPECT_TRUE(contains(dest, "pad=3 trigger=1 ")) << r.out;
  EXPECT_FALSE(contains(dest, "gain=0.500000")) << "the level stays the destination's own: " << dest;
}

// A muted source pad is heard through its mute override, a muted program is unmuted for the
// render; afterwards both mutes are back.
TEST(ResamplePad, AMutedSourceIsHeardAndItsMuteComesBack) {
  struct {
    const char* name;
    std::vector<std::string> before, then;
    const char *prepared, *after;
  } cases[] = {
      {"pad muted", {}, {"pad-mute 1 1 1", "idle"}, "mute_ovr=1 prog_muted=0", "mute=1 override=0 program-mute=0 "},
      {"program muted", {"project-load /data/p.xpj"}, {}, "mute_ovr=0 prog_muted=1", "mute=0 override=0 program-mute=1 "},
  };
  for (const auto& c : cases) {
    device_options opt;
    opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\nmute program\\n' > /data/p.xpj"};
    std::vector<std::string> then = c.then;
    then.insert(then.end(), {"pad 3 100", "pad 3 0", "wait-log rs: finish ok=1", "idle", "resample-state 0"});
    device_run r = run_device(prepared(then, c.before), opt);
    ASSERT_EQ(r.status, 0) << c.name << r.out;
    EXPECT_FALSE(contains(r.out, "timeout")) << c.name << r.out << r.log();
    EXPECT_TRUE(contains(r.log(), c.prepared)) << c.name << r.log();
    expect_render(r, 0.708, 1, c.name);
    EXPECT_TRUE(contains(last_line(r.out, "resample-pad of pad=0 "), c.after)) << c.name << r.out;
  }
}

// In Seq mode the wraps only pass through: the sequence renders by kind 2 onto the pad, and the
// new sample gets its automatic key detection.
TEST(ResamplePad, SeqModeRendersTheSequenceAndAsksForTheKey) {
  device_run r = run_device({kScreensFound, kSetterFound, "wait-log rsui: init", "go ResampleScreen",
                             "until objects ~ shown ResampleScreen", "until call context_resample_active ~ -> 1",
                             "pad 3 100", "pad 3 0", "wait-log keydet: auto key: ", "idle", "resample-state 3", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "rs: render started ")) << log;
  EXPECT_FALSE(contains(log, "rs: pad mode")) << log;
  EXPECT_FALSE(contains(log, "rs: render swap")) << log;
  EXPECT_TRUE(contains(log, " queued\n")) << log;
  EXPECT_TRUE(contains(r.out, " kind2=1 kind3=0 aborted=0 ")) << r.out;
  EXPECT_TRUE(contains(r.out, " done=1 ")) << r.out;
  EXPECT_TRUE(contains(last_line(r.out, "resample-pad of pad=3 "), " sample=1")) << r.out;
}

// A Pad FX pad latched (Pad FX Fixed) in master slot 0 and the Knob FX in slot 3: the master
// keeps both slots for the render.
TEST(ResamplePad, AnActivePadFxKeepsItsSlotBesideTheKnobFx) {
  device_options opt;
  opt.pre = {"printf 'padfxfixed=1\\npadfxbutton=0\\n' > /media/VAZSD/brakmod.conf"};
  device_run r = run_device(
      prepared({"pad 3 100", "pad 3 0", "wait-log rs: finish ok=1", "idle", "chain master"},
               {"wait-log padfxfix: on", "wait-log context: AC50KnobFxInserts @", "insert master 0 1", "note 1 127",
                "note 1 0", "idle", "until masters ~ padfx-props fx=slot 0", "mode 8358",
                "until padfx-state ~ padfx-state main=yes", "pad 0 100", "pad 0 0",
                "until padfx-state ~ padfx-pad 0 flags=0 activity=1", "audio 40", "mode 8360",
                "until padfx-state ~ leaves=1", "insert master 3 12", "idle"}),
      opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "rs: master keep 9 (pad fx slot 0)\n")) << log;
  EXPECT_EQ(count_of(log, " bits ff -> 9 for the render\n"), 1u) << log;
  EXPECT_TRUE(contains(log, "rs: render swap kind2 -> kind3 (tail=2, A=1, B=0, fx=1)\n")) << log;
  EXPECT_FALSE(contains(last_line(r.out, "chain master "), "'off")) << r.out;
}
