// The stem split with the real stemcut: a pad's sample split on the job thread, the stems
// loaded into free pads (or a new track) as one undo step, and the job's refusals and stops.
#include "tests/device/device.h"
#include "tests/shell_output.h"

namespace {

// A project of one drum track whose pad A01 holds a 2 s stereo loop at 44.1 kHz (a low sine
// and a plucked string), and the split folder beside the launcher's.
device_options with_loop(int tracks = 1) {
  device_options opt;
  opt.env = {"BRAKMOD_SYNTH=1"};  // the command file starts the split
  std::string text = "vaz-project 1\\n";
  for (int i = 1; i <= tracks; i++) text += "track drum Loop " + std::to_string(i) + "\\n";
  opt.pre = {"printf '" + text + "' > /data/Song.xpj",
             std::string(SOX_PATH) + " -D -n -r 44100 -c 2 -b 16 /data/Loop.wav synth 2 sine 55 pluck 220 gain -6"};
  opt.launcher = "/data/bkn";
  opt.split_files = "/data/bkn";
  return opt;
}

std::vector<std::string> ready(std::vector<std::string> script) {
  script.insert(script.begin(), {"wait-log context: AutomationParameterSetter", "wait-log synth: watcher on",
                                 "meminfo 4000", "project-load /data/Song.xpj", "current-pad 0",
                                 "sample-load /data/Loop.wav", "idle"});
  return script;
}

const char kWork[] = "card/.split";

std::string shell(const std::string& command) { return shell_output(command); }

// The first answer line that starts with `head`.
std::string line_of(const std::string& out, const std::string& head) {
  size_t at = out.find("\n" + head);
  if (at == std::string::npos) return "";
  size_t end = out.find('\n', at + 1);
  return out.substr(at + 1, end - at - 1);
}

}  // namespace

TEST(Split, HighPathStemsOnFreePadsInOneUndoStep) {
  device_run r = run_device(ready({"pad-slices 1 1 0 88200 0:22050 22050:88200", "sample-tempo /data/Loop.wav 96",
                                   "put /tmp/brakmod.cmd split 0 1 15 0", "wait-log split: load: ", "take", "pads 1",
                                   "pad-slices 1 2", "pad-slices 1 5", "undo-name", "undo", "pads 1", "quit"}),
                            with_loop());
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "split: start high 'Loop' VDBO, 2s, 3 thr")) << log;
  EXPECT_TRUE(contains(log, "split: load: 4 of 4 stem(s) (t+")) << log;
  // drums, bass, vocals, other from the first free pad: A02, A03, A04, A05
  EXPECT_TRUE(contains(line_of(r.out, "pads 1 "), "A02=Loop-Drms.wav A03=Loop-Bass.wav A04=Loop-Vox.wav A05=Loop-Othr.wav"))
      << r.out;
  // the source's chops on every stem, scaled by the lengths (the same here)
  for (const char* pad : {"pad-slices 1 2 ", "pad-slices 1 5 "})
    EXPECT_TRUE(contains(line_of(r.out, pad), " slices=0:22050,22050:88200")) << r.out;
  // the source's tempo pinned on the stems
  EXPECT_TRUE(contains(log, "split: stem tempo 96.00 (the source)\n")) << log;
  EXPECT_TRUE(contains(line_of(r.out, "take "), " tempo=96")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Split ")) << r.out;
  EXPECT_FALSE(contains(r.out.substr(r.out.rfind("pads 1 ")), "A02=")) << r.out;  // one Undo removes them all
  // each stem as sox reads it: 16-bit stereo at 44.1 kHz, the source's 88,200 frames
  for (const char* stem : {"Loop-Drms.wav", "Loop-Bass.wav", "Loop-Vox.wav", "Loop-Othr.wav"}) {
    std::string found = shell("find '" + r.keep + "/data' -name " + stem + " | head -1");
    ASSERT_FALSE(found.empty()) << stem;
    found.pop_back();
    std::string info;
    for (const char* what : {"-c", "-r", "-b", "-s"}) info += shell(std::string(SOX_PATH) + " --i " + what + " '" + found + "'");
    EXPECT_EQ(info, "2\n44100\n16\n88200\n") << stem;
  }
  EXPECT_TRUE(r.has_file("tmp/stemcut"));
  EXPECT_FALSE(r.has_file(std::string(kWork) + "/in.wav"));
  EXPECT_FALSE(r.has_file(std::string(kWork) + "/Loop-Vox.wav"));
}

// Every pad of the track holds a sample: the stems go to a new drum track after it, drums first.
TEST(Split, NoFreePadANewTrack) {
  device_options opt = with_loop();
  opt.pre.push_back("for p in $(seq 1 127); do echo sample $p >> /data/Song.xpj; done");
  device_run r = run_device(ready({"put /tmp/brakmod.cmd split 0 1 3 0", "wait-log split: load: ", "pads 2", "undo",
                                   "pads 2", "quit"}),
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "split: start high 'Loop' VD, 2s, 3 thr")) << log;
  EXPECT_TRUE(contains(log, "pads 1 0 -1 -1 on a new track")) << log;
  EXPECT_TRUE(contains(log, "split: load: 2 of 2 stem(s) (t+")) << log;
  EXPECT_TRUE(contains(r.out, "pads 2 \"") && contains(line_of(r.out, "pads 2 "), "A01=Loop-Drms.wav A02=Loop-Vox.wav"))
      << r.out;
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
    EXPECT_FALSE(contains(line_of(r.out, "pads 1 "), "A02=")) << r.out;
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
    EXPECT_FALSE(contains(line_of(r.out, "pads 1 "), "A02=")) << r.out;
    std::string log = r.log();
    EXPECT_TRUE(contains(log, "split: stemcut ended: ")) << log;
    EXPECT_EQ(r.file(std::string(kWork) + "/in.wav"), "");
    EXPECT_FALSE(r.has_file(std::string(kWork) + "/Loop-Vox.wav.part"));
  }
}

// While stemcut runs the pads, knobs and outside Start never reach the stock; B1 cancels.
TEST(Split, InputHeldOffWhileItRunsAndB1Cancels) {
  device_run r = run_device(ready({"wait-log trksel_pad: capture installed", "put /tmp/brakmod.cmd split 0 1 15 0",
                                   "wait-log split: stemcut pid", "trace", "pad 3 100", "pad 3 0", "cc 16 70",
                                   "midi-in 1 FA", "idle", "trace", "note 12 127", "note 12 0",
                                   "wait-log split: job ended: canceled", "pad 3 100", "pad 3 0", "idle", "trace",
                                   "quit"}),
                            with_loop());
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::string> t = traces(r.out);
  ASSERT_GE(t.size(), 3u) << r.out;
  EXPECT_FALSE(contains(t[1], "pad 3")) << t[1];
  EXPECT_FALSE(contains(t[1], "cc 16")) << t[1];
  EXPECT_FALSE(contains(t[1], "midi-in")) << t[1];
  EXPECT_TRUE(contains(t[2], "pad 3 100")) << t[2];  // after the job, pads play again
  EXPECT_FALSE(contains(t[2], "note 12")) << t[2];
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "split: B1 = Cancel")) << log;
}

// The project changed under a running split: the stems are not loaded.
TEST(Split, RefusedWhenTheTrackOrThePadsChanged) {
  struct row {
    int tracks;
    std::vector<std::string> change;
    std::string text, pads;
  } rows[] = {
      {2, {"track 2"}, "Track changed", "A01=Loop.wav"},
      {1, {"current-pad 1", "sample-load /data/Loop.wav"}, "Pads are not empty", "A01=Loop.wav A02=Loop.wav"},
  };
  for (const row& w : rows) {
    std::vector<std::string> script = {"put /tmp/brakmod.cmd split 0 1 15 0", "wait-log split: stemcut pid"};
    script.insert(script.end(), w.change.begin(), w.change.end());
    script.insert(script.end(), {"idle", "wait-log split: load: ", "pads 1", "quit"});
    device_run r = run_device(ready(script), with_loop(w.tracks));
    ASSERT_EQ(r.status, 0) << r.out;
    std::string log = r.log();
    EXPECT_TRUE(contains(log, "split: load: 0 of 4 stem(s): " + w.text + " (t+")) << log;
    EXPECT_TRUE(contains(line_of(r.out, "pads 1 "), w.pads)) << r.out;
    EXPECT_FALSE(contains(line_of(r.out, "pads 1 "), "A03=")) << r.out;
    EXPECT_FALSE(r.has_file(std::string(kWork) + "/Loop-Vox.wav")) << w.text;
  }
}

// Stems are copies of a source pad chopped in Regions: they take its slices, frozen to Manual so
// the stock does not chop them again.
TEST(Split, StemsOfAComputedChopAreManual) {
  device_run r = run_device(ready({"wait-log context: PadBankControls @", "go SampleScreen", "until objects ~ shown SampleScreen",
                                   "chop enter", "wait-log chop: active=1", "cc 18 18", "until chop-state ~ slices=4 ",
                                   "put /tmp/brakmod.cmd split 0 1 15 0", "wait-log split: load: ", "idle", "pad 1 100",
                                   "pad 1 0", "wait-log chop: pad change: pad ", "idle", "chop-state", "pad-slices 1 2", "quit"}),
                            with_loop());
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "split: load: 4 of 4 stem(s) (t+")) << log;
  EXPECT_EQ(count_of(log, ": extract: pad "), 4u) << log;
  EXPECT_FALSE(contains(log, "chop: extract: pad 0x") && contains(log, " gone -- skipped")) << log;
  // A02, the drums stem: Manual, with the source's four slices
  EXPECT_TRUE(contains(r.out, "active=1 type=0 k3=1 ")) << r.out;
  EXPECT_TRUE(contains(line_of(r.out, "pad-slices 1 2 "), " slices=0:22050,22050:44100,44100:66150,66150:88200")) << r.out;
}
