// The stem split with the real stemcut: a pad's sample split on the job thread, the stems
// loaded into free pads (or a new track) as one undo step, and the job's refusals and stops.
#include "tests/device/device.h"

namespace {

// A project of one drum track whose pad A01 holds a 2 s stereo loop at 44.1 kHz (a kick and a
// bass line), and the split folder beside the launcher's.
device_options with_loop(int tracks = 1) {
  device_options opt;
  std::string text = "vaz-project 1\\n";
  for (int i = 1; i <= tracks; i++) text += "track drum Loop " + std::to_string(i) + "\\n";
  opt.pre = {"printf '" + text + "sample 0 Loop.wav\\n' > /data/Song.xpj",
             std::string(SOX_PATH) + " -D -n -r 44100 -c 2 -b 16 /data/Loop.wav synth 2 sine 55 synth 2 square 2 amod "
                                     "gain -6"};
  opt.launcher = "/data/bkn";
  opt.split_files = "/data/bkn";
  return opt;
}

std::vector<std::string> ready(std::vector<std::string> script) {
  script.insert(script.begin(), {"wait-log context: AutomationParameterSetter", "wait-log split: init",
                                 "meminfo 4000", "project-load /data/Song.xpj", "idle"});
  return script;
}

const char kWork[] = "card/.split";

}  // namespace

TEST(Split, HighPathStemsOnFreePadsInOneUndoStep) {
  device_run r = run_device(ready({"put /tmp/brakmod.cmd split 0 1 15 0", "wait-log split: load: ", "pads 1",
                                   "undo-name", "undo", "pads 1", "quit"}),
                            with_loop());
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "split: start high 'Loop' VDBO, 2s, 3 thr")) << log;
  EXPECT_TRUE(contains(log, "split: load: 4 of 4 stem(s) (t+")) << log;
  // drums, bass, vocals, other from the first free pad: A02, A03, A04, A05
  EXPECT_TRUE(contains(r.out, "pads 1 \"Loop 1\" A01=Loop.wav A02=Loop-Drms.wav A03=Loop-Bass.wav A04=Loop-Vox.wav "
                              "A05=Loop-Othr.wav"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Split\"")) << r.out;
  EXPECT_TRUE(contains(r.out, "pads 1 \"Loop 1\" A01=Loop.wav pool")) << r.out;
  EXPECT_TRUE(r.has_file("tmp/stemcut"));
  EXPECT_FALSE(r.has_file(std::string(kWork) + "/in.wav"));
  EXPECT_FALSE(r.has_file(std::string(kWork) + "/Loop-Vox.wav"));
}

// The split files are made before the --pre commands, which may break them.
TEST(Split, DamagedProgramAndMissingModel) {
  struct row {
    std::string pre, want;
  } rows[] = {
      {"printf x >> /data/bkn/split/stemcut", "split: job ended: Split files damaged"},
      {"rm /data/bkn/split/spl4h.bin", "split: dev start: why 10"},
  };
  for (const row& w : rows) {
    device_options opt = with_loop();
    opt.pre.push_back(w.pre);
    device_run r = run_device(ready({"put /tmp/brakmod.cmd split 0 0 2 0", "wait-log " + w.want, "pads 1", "quit"}), opt);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "pads 1 \"Loop 1\" A01=Loop.wav pool")) << r.out;
    EXPECT_FALSE(r.has_file("tmp/stemcut")) << w.pre;
  }
}

// Stopped while stemcut runs: by the command file's Cancel, or by the memory watch.
TEST(Split, CancelAndLowMemoryStopTheProgram) {
  struct row {
    std::string stop, want;
  } rows[] = {
      {"put /tmp/brakmod.cmd splitx", "split: job ended: canceled"},
      {"meminfo 199", "split: job ended: memory low"},
  };
  for (const row& w : rows) {
    device_run r = run_device(ready({"put /tmp/brakmod.cmd split 0 1 15 0", "wait-log split: stemcut pid",
                                     w.stop, "wait-log " + w.want, "pads 1", "quit"}),
                              with_loop());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "pads 1 \"Loop 1\" A01=Loop.wav pool")) << r.out;
    std::string log = r.log();
    EXPECT_TRUE(contains(log, "split: stemcut ended: ")) << log;
    EXPECT_EQ(r.file(std::string(kWork) + "/in.wav"), "");
    EXPECT_FALSE(r.has_file(std::string(kWork) + "/Loop-Vox.wav.part"));
  }
}
