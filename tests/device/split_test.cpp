// The stem split with the real stemcut: a pad's sample split on the job thread, the stems
// loaded into free pads (or a new track) as one undo step, and the job's refusals and stops.
#include "tests/device/device.h"
#include "tests/shell_output.h"

namespace {

// A project of one drum track whose pad A01 holds a 2 s stereo loop at 44.1 kHz (or `rate`; a
// low sine and a plucked string), and the split folder beside the launcher's.
device_options with_loop(int tracks = 1, int rate = 44100) {
  device_options opt;
  opt.env = {"BRAKMOD_SYNTH=1"};  // the command file starts the split
  std::string text = "vaz-project 1\\n";
  for (int i = 1; i <= tracks; i++) text += "track drum Loop " + std::to_string(i) + "\\n";
  opt.pre = {"printf '" + text + "' > /data/Song.xpj",
             std::string(SOX_PATH) + " -D -n -r " + std::to_string(rate) +
                 " -c 2 -b 16 /data/Loop.wav synth 2 sine 55 pluck 220 gain -6"};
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

// A stem file as sox reads it: channels, rate, bits and frames, one a line; "" when not found.
std::string stem_info(const device_run& r, const char* stem) {
  std::string found = shell("find '" + r.keep + "/data' -name " + stem + " | head -1");
  if (found.empty()) return "";
  found.pop_back();
  std::string info;
  for (const char* what : {"-c", "-r", "-b", "-s"}) info += shell(std::string(SOX_PATH) + " --i " + what + " '" + found + "'");
  return info;
}

// The first answer line that starts with `head`.
std::string line_of(const std::string& out, const std::string& head) {
  size_t at = out.find("\n" + head);
  if (at == std::string::npos) return "";
  size_t end = out.find('\n', at + 1);
  return out.substr(at + 1, end - at - 1);
}

}  // namespace

// The source at 48 kHz: its slices are scaled onto the stems' 44.1 kHz frames.
TEST(Split, HighPathStemsOnFreePadsInOneUndoStep) {
  device_run r = run_device(ready({"pad-slices 1 1 0 96000 0:24000 24000:96000", "sample-tempo /data/Loop.wav 96",
                                   "put /tmp/brakmod.cmd split 0 1 15 0", "wait-log split: load: ", "take", "pads 1",
                                   "pad-slices 1 2", "pad-slices 1 5", "undo-name", "undo", "pads 1", "quit"}),
                            with_loop(1, 48000));
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "split: start high 'Loop' VDBO, 2s, 3 thr")) << log;
  EXPECT_TRUE(contains(log, "split: load: 4 of 4 stem(s) (t+")) << log;
  // drums, bass, vocals, other from the first free pad: A02, A03, A04, A05
  EXPECT_TRUE(contains(line_of(r.out, "pads 1 "), "A02=Loop-Drms.wav A03=Loop-Bass.wav A04=Loop-Vox.wav A05=Loop-Othr.wav"))
      << r.out;
  // the source's chops on every stem, scaled by the lengths (96,000 frames to 88,200)
  for (const char* pad : {"pad-slices 1 2 ", "pad-slices 1 5 "})
    EXPECT_TRUE(contains(line_of(r.out, pad), " slices=0:22050,22050:88200")) << r.out;
  // the source's tempo pinned on the stems
  EXPECT_TRUE(contains(log, "split: stem tempo 96.00 (the source)\n")) << log;
  EXPECT_TRUE(contains(line_of(r.out, "take "), " tempo=96")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Split ")) << r.out;
  EXPECT_FALSE(contains(r.out.substr(r.out.rfind("pads 1 ")), "A02=")) << r.out;  // one Undo removes them all
  // each stem as sox reads it: 16-bit stereo at 44.1 kHz, the source's two seconds
  for (const char* stem : {"Loop-Drms.wav", "Loop-Bass.wav", "Loop-Vox.wav", "Loop-Othr.wav"})
    EXPECT_EQ(stem_info(r, stem), "2\n44100\n16\n88200\n") << stem;
  EXPECT_TRUE(r.has_file("tmp/stemcut"));
  EXPECT_FALSE(r.has_file(std::string(kWork) + "/in.wav"));
  EXPECT_FALSE(r.has_file(std::string(kWork) + "/Loop-Vox.wav"));
}

// Every pad of the track holds a sample: the stems go to a new drum track after it, drums first.
TEST(Split, NoFreePadANewTrack) {
  device_options opt = with_loop();
  opt.pre.push_back("for p in $(seq 1 127); do echo sample $p >> /data/Song.xpj; done");
  device_run r = run_device(ready({"put /tmp/brakmod.cmd split 0 1 3 0", "wait-log split: load: ", "pads 2", "tracks",
                                   "undo", "tracks", "quit"}),
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "split: start high 'Loop' VD, 2s, 3 thr")) << log;
  EXPECT_TRUE(contains(log, "pads 1 0 -1 -1 on a new track")) << log;
  EXPECT_TRUE(contains(log, "newtrack: Split: new track 2 after 1, 2 of 2 loaded\n")) << log;
  EXPECT_FALSE(contains(log, "without their stem")) << "the stems found on the new track\n" << log;
  EXPECT_TRUE(contains(log, "newtrack: pad 1 = copy of pad 0 (")) << "the source pad is the model\n" << log;
  EXPECT_TRUE(contains(log, "split: load: 2 of 2 stem(s) (t+")) << log;
  EXPECT_TRUE(contains(r.out, "pads 2 \"") && contains(line_of(r.out, "pads 2 "), "A01=Loop-Drms.wav A02=Loop-Vox.wav"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "\ntracks 2 current ")) << r.out;
  EXPECT_TRUE(contains(r.out.substr(r.out.rfind("\ntracks ")), "\ntracks 1 current ")) << "one Undo takes the track away\n"
                                                                                        << r.out;
}

// The source pad given another sample while stemcut runs (the stock's kit load, which empties the
// pads and gives A01 a new sample): the stems still load, into plain pads that are no copies of
// the source pad (its chop settings stay behind).
TEST(Split, SourcePadChangedStemsGoOnPlainPads) {
  device_options opt = with_loop();
  opt.pre.push_back("echo 'pad-chop 0 2 3' >> /data/Song.xpj");
  opt.pre.push_back("mkdir -p /data/Kit && " + std::string(SOX_PATH) +
                    " -D -n -r 44100 -c 2 -b 16 /data/Kit/Other.wav synth 1 sine 440");
  device_run r = run_device(ready({"put /tmp/brakmod.cmd split 0 1 3 0", "wait-log split: stemcut pid",
                                   "stock-kit /data/Kit", "idle", "wait-log split: load: ", "pads 1",
                                   "project-save /data/Out.xpj", "cat /data/Out.xpj", "quit"}),
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "split: source pad 0 changed -- stems on empty pads\n")) << log;
  EXPECT_TRUE(contains(log, "split: load: 2 of 2 stem(s) (t+")) << log;
  EXPECT_TRUE(contains(line_of(r.out, "pads 1 "), " A01=Other.wav A02=Loop-Drms.wav A03=Loop-Vox.wav")) << r.out;
  EXPECT_TRUE(contains(r.out, "\npad-chop 0 2 3\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "\npad-chop 1 ")) << r.out;
  EXPECT_FALSE(contains(r.out, "\npad-chop 2 ")) << r.out;
}

// Stem pads start as copies of the source pad without its mute group; they keep its effects only
// when the Split screen's question was answered "Copy FX" (the command file's start never keeps
// them). The source pad keeps both.
TEST(Split, StemPadsCopyTheSourcePadAndItsEffectsOnlyWhenAsked) {
  struct row {
    std::vector<std::string> start;
    std::string fx, chain;
  } rows[] = {
      {{"put /tmp/brakmod.cmd split 0 1 3 0"}, "FX removed, slots 0x1 removed; ", " 0=-"},
      {{kScreensFound, kSetterFound, kPopupsReady, "select-pad 0", "note 6 127", "note 6 0", "idle", "note 49 127",
        "note 14 127", "note 14 0", "note 49 0", "wait-log splitui: open", "cc 16 100", "mod-page-text High",
        "note 14 127", "note 14 0", "mod-page-text PAD A01 HAS 1 FX|No FX|Copy FX", "note 14 127", "note 14 0",
        "wait-log splitui: start: why 0"},
       "FX kept, slots 0x0 removed; ", " 0=5'"},
  };
  for (const row& w : rows) {
    std::vector<std::string> script = {"track-pad 1 1 1097 0.25", "insert 1 0 5 1"};
    script.insert(script.end(), w.start.begin(), w.start.end());
    script.insert(script.end(), {"wait-log split: load: ", "track-pad 1 2 1097", "chain track 1 2", "track-pad 1 1 1097",
                                 "chain track 1 1", "quit"});
    device_run r = run_device(ready(script), with_loop());
    ASSERT_EQ(r.status, 0) << r.out;
    std::string log = r.log();
    EXPECT_TRUE(contains(log, " stem(s) (t+") && !contains(log, " stem(s): ")) << log;
    EXPECT_TRUE(contains(log, "newtrack: pad 1 = copy of pad 0 (mute grp 0.250 -> Off, " + w.fx)) << log;
    EXPECT_EQ(line_of(r.out, "track-pad 1 2 1097 "), "track-pad 1 2 1097 0.000000") << r.out;
    EXPECT_TRUE(contains(line_of(r.out, "chain track 1 pad 2 "), w.chain)) << r.out;
    EXPECT_EQ(line_of(r.out, "track-pad 1 1 1097 "), "track-pad 1 1 1097 0.250000") << r.out;
    EXPECT_TRUE(contains(line_of(r.out, "chain track 1 pad 1 "), " 0=5'")) << r.out;
  }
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

// The project changed under a running split: the stems are not loaded. One run per change, so
// that each split (about a minute on a quiet machine) has the test's time limit to itself.
namespace {
void expect_refused(int tracks, const std::vector<std::string>& change, const std::string& text,
                    const std::string& pads) {
  std::vector<std::string> script = {"put /tmp/brakmod.cmd split 0 1 15 0", "wait-log split: stemcut pid"};
  script.insert(script.end(), change.begin(), change.end());
  script.insert(script.end(), {"idle", "wait-log split: load: ", "pads 1", "quit"});
  device_run r = run_device(ready(script), with_loop(tracks));
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "split: load: 0 of 4 stem(s): " + text + " (t+")) << log;
  EXPECT_TRUE(contains(line_of(r.out, "pads 1 "), pads)) << r.out;
  EXPECT_FALSE(contains(line_of(r.out, "pads 1 "), "A03=")) << r.out;
  EXPECT_FALSE(r.has_file(std::string(kWork) + "/Loop-Vox.wav")) << text;
}
}  // namespace

TEST(Split, RefusedWhenTheTrackChanged) { expect_refused(2, {"track 2"}, "Track changed", "A01=Loop.wav"); }

TEST(Split, RefusedWhenThePadsChanged) {
  expect_refused(1, {"current-pad 1", "sample-load /data/Loop.wav"}, "Pads are not empty",
                 "A01=Loop.wav A02=Loop.wav");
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
