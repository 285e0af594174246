// Exports rendered on the simulated device: the stock engine writes the mixdown and a stem per
// track into the export folder, files there already are kept or replaced, a full or read-only
// card is explained, and a cancelled name returns to the Export screen.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/device/device.h"

namespace {

// Track 1 plays bars 1-4 and track 2 bars 2-3 at 120 BPM, after the stock's kick of a sixteenth
// that sequence 1 starts every track with; the sample on track 1 lets the stock name entry open.
const char kSong[] = "printf 'vaz-project 1\\ntrack drum T1\\nsample 0\\ntrack drum T2\\n' > /data/Song.xpj";
const char kTail[] = "printf 'xptail=1\\n' > /media/VAZSD/brakmod.conf";
const std::string kCardFolder = "/media/VAZSD/VAZ-Sample/Samples/User/Export/Song";
const std::string kFolder = "card/VAZ-Sample/Samples/User/Export/Song";
const std::string kMix = kFolder + "/Song - S01.wav";
const std::string kStem1 = kFolder + "/Stems/Song - S01 - Tr01 - T1.wav";
const std::string kStem2 = kFolder + "/Stems/Song - S01 - Tr02 - T2.wav";
constexpr long kFrames = 396900;  // 4 bars at 120 BPM, then 1 s of tail

using steps = std::vector<std::string>;
steps operator+(steps a, const steps& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const steps kLoaded = {kScreensFound, kSequencerFound, "project-load /data/Song.xpj", "event-add 1 1 note 36 0 0.8 15360",
                       "event-add 1 2 note 36 3840 0.8 7680", "mod-page-text screen=Main"};
// The Export screen opened on the project screen and its Export pressed: the name entry offers
// the template's name.
const steps kExport = {"go ProjectSaveLoadScreen", "mod-page-text screen=Project Save Load|Export", "note 14 127",
                       "note 14 0", "mod-page-text Sequence  > S01 (4 bars)", "note 14 127", "note 14 0",
                       "until name-entry ~ shown=1 depth=1 title=\"Export Name\" text=\"Song - S01\""};
const steps kDoIt = {"note 14 127", "note 14 0"};

device_run run(const steps& script, std::vector<std::string> pre = {}) {
  device_options opt;
  opt.pre = steps{kSong, kTail} + pre;
  device_run r = run_device(script + steps{"quit"}, opt);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  return r;
}

bool present(const device_run& r, const std::string& rel) {
  struct stat st;
  return stat((r.keep + "/" + rel).c_str(), &st) == 0;
}

// A WAV file as a reader sees it: its format and frames; frames -1 when it does not parse whole.
struct wav {
  int channels = 0, bits = 0, rate = 0;
  long frames = -1;
  std::string data;
  // a 24-bit sample
  int at(long frame, int channel) const {
    size_t i = size_t(frame) * 6 + size_t(channel) * 3;
    int v = uint8_t(data[i]) | uint8_t(data[i + 1]) << 8 | int8_t(data[i + 2]) * 65536;
    return v;
  }
  int peak(long from, long to) const {
    int p = 0;
    for (long f = from; f < to; f++) p = std::max(p, std::abs(at(f, 0)));
    return p;
  }
};

wav read_wav(const std::string& b) {
  wav w;
  auto u16 = [&](size_t at) { return unsigned(uint8_t(b[at])) | unsigned(uint8_t(b[at + 1])) << 8; };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (b.size() < 44 || b.compare(0, 4, "RIFF") || b.compare(8, 4, "WAVE") || u32(4) + 8 != b.size()) return w;
  for (size_t at = 12; at + 8 <= b.size();) {
    size_t len = u32(at + 4);
    if (!b.compare(at, 4, "fmt ")) {
      w.channels = int(u16(at + 10)), w.rate = int(u32(at + 12)), w.bits = int(u16(at + 22));
    } else if (!b.compare(at, 4, "data") && at + 8 + len == b.size() && w.channels && w.bits) {
      w.data = b.substr(at + 8, len);
      w.frames = long(len / size_t(w.channels * w.bits / 8));
    }
    at += 8 + len + (len & 1);
  }
  return w;
}

// A command's standard output and error.
std::string output_of(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen((cmd + " 2>&1").c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// The file as Python's wave module reads it: "channels sample-bytes rate frames data-bytes".
std::string wave_reads(const device_run& r, const std::string& rel) {
  static const char kScript[] =
      "import sys, wave\n"
      "w = wave.open(sys.argv[1], 'rb')\n"
      "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), "
      "len(w.readframes(w.getnframes())))\n";
  return output_of(std::string(PYTHON_PATH) + " -c " + shell_quote(kScript) + " " + shell_quote(r.keep + "/" + rel));
}
std::string wave_line(long frames) {
  return "2 3 44100 " + std::to_string(frames) + " " + std::to_string(frames * 6) + "\n";
}

// A stretch of a file: its tone as its zero crossings give it (Python's wave module reads the
// left channel) and its peak of full scale as sox measures it.
struct heard {
  double hz = -1, peak = -1;
};
heard hear(const device_run& r, const std::string& rel, double from, double seconds) {
  static const char kScript[] =
      "import sys, wave\n"
      "w = wave.open(sys.argv[1], 'rb')\n"
      "rate, width, step = w.getframerate(), w.getsampwidth(), w.getsampwidth() * w.getnchannels()\n"
      "w.setpos(int(float(sys.argv[2]) * rate))\n"
      "b = w.readframes(int(float(sys.argv[3]) * rate))\n"
      "s = [int.from_bytes(b[i:i + width], 'little', signed=True) for i in range(0, len(b), step)]\n"
      "print(sum(1 for a, z in zip(s, s[1:]) if (a < 0) != (z < 0)) / 2 / (len(s) / rate))\n";
  const std::string file = shell_quote(r.keep + "/" + rel), at = std::to_string(from), length = std::to_string(seconds);
  heard h;
  std::string hz = output_of(std::string(PYTHON_PATH) + " -c " + shell_quote(kScript) + " " + file + " " + at + " " + length);
  h.hz = atof(hz.c_str());
  std::string stat = output_of(std::string(SOX_PATH) + " " + file + " -n trim " + at + " " + length + " stat");
  size_t peak = stat.find("Maximum amplitude:");
  if (peak != std::string::npos) h.peak = atof(stat.c_str() + peak + strlen("Maximum amplitude:"));
  return h;
}
constexpr double kBelow90dB = 3.2e-5;

// A track's mute mark in the last "tracks" answer ("NAME"/RRGGBB, then "m" when muted): 'm', ' ',
// or 0 when the track is not listed.
char mute_mark(const device_run& r, const std::string& name) {
  size_t at = r.out.rfind("\ntracks ");
  std::string line = at == std::string::npos ? "" : r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
  size_t n = line.find("\"" + name + "\"/");
  if (n == std::string::npos) return 0;
  return line.compare(n + name.size() + 9, 1, "m") == 0 ? 'm' : ' ';
}

}  // namespace

// The mixdown and both stems read back whole at the length of the range and the tail; each stem
// holds its track where it plays and silence elsewhere, and with nothing on the master the two
// stems add up to the mixdown. The song position the Song screen left would move the range.
TEST(ExportRender, MixdownAndStemsReadBack) {
  device_run r = run(kLoaded + steps{"song-position 1 3840"} + kExport + kDoIt +
                     steps{"until objects ~ popup \"Export\" \"Mix + 2 stems -> SD: Export/Song\"", "renders"});
  for (const std::string& f : {kMix, kStem1, kStem2}) EXPECT_EQ(wave_reads(r, f), wave_line(kFrames)) << f << "\n" << r.log();
  // bars of 2 s: track 1 alone in bar 4, track 2 with it in bar 3
  heard tr1 = hear(r, kStem1, 6.5, 1), tr2 = hear(r, kStem2, 4.5, 1), tr2_after = hear(r, kStem2, 6.5, 1),
        mix_bar4 = hear(r, kMix, 6.5, 1);
  EXPECT_NEAR(tr1.hz, 440, 5) << "Tr01 holds track 1's tone";
  EXPECT_NEAR(tr1.peak, 0.25, 0.01) << "at the track's level";
  EXPECT_NEAR(tr2.hz, 660, 5) << "Tr02 holds track 2's tone";
  EXPECT_NEAR(tr2.peak, 0.25, 0.01);
  EXPECT_GE(tr2_after.peak, 0);
  EXPECT_LT(tr2_after.peak, kBelow90dB) << "Tr02 is silent where track 2 does not play";
  EXPECT_NEAR(mix_bar4.hz, 440, 5) << "the mixdown plays track 1 alone in bar 4";
  wav mix = read_wav(r.file(kMix)), t1 = read_wav(r.file(kStem1)), t2 = read_wav(r.file(kStem2));
  ASSERT_EQ(t2.frames, kFrames);
  ASSERT_EQ(t1.frames, kFrames);
  ASSERT_EQ(mix.frames, kFrames);
  constexpr long kSecond = 44100;
  EXPECT_GT(t2.peak(0, kSecond / 8), 1000000) << "track 2's first kick";
  EXPECT_LT(t2.peak(kSecond / 8 + 100, 2 * kSecond - 100), 1) << "then track 2 is silent in bar 1";
  EXPECT_GT(t2.peak(2 * kSecond, 3 * kSecond), 1000000) << "and plays in bar 2";
  EXPECT_LT(t2.peak(6 * kSecond + 100, kFrames), 1) << "and is silent again after bar 3";
  EXPECT_GT(t1.peak(7 * kSecond, 8 * kSecond - 100), 1000000) << "track 1 plays in bar 4";
  EXPECT_LT(t1.peak(8 * kSecond + 100, kFrames), 1) << "the tail is silent";
  int worst = 0;
  for (long f = 0; f < kFrames; f += 97)
    for (int c = 0; c < 2; c++) worst = std::max(worst, std::abs(t1.at(f, c) + t2.at(f, c) - mix.at(f, c)));
  EXPECT_LE(worst, 3) << "the stems add up to the mixdown";
  const std::string log = r.log();
  EXPECT_TRUE(contains(log, "export: render 2/3 stem seq 1 bars 1..4 tail 1, 1 track(s) muted -> " + kCardFolder +
                                "/Stems/Song - S01 - Tr01 - T1.wav"))
      << log;
  EXPECT_TRUE(contains(log, "export: done, 3 file(s) in " + kCardFolder)) << log;
  EXPECT_TRUE(contains(log, "export: song step 1, offset 3840 -> 0 (Song screen left them)\n")) << log;
}

// A second export of the same name keeps both ("-2"), a third replaces the first files.
TEST(ExportRender, ExistingFilesKeptOrReplaced) {
  const steps done = {"until objects ~ popup \"Export\" \"Mix + 2 stems", "screen MessagePopup off"};
  const steps asked = {"mod-page-text FILE EXISTS|3 files already exist|in this Export folder.|Keep Both|Replace"};
  device_run r = run(kLoaded + kExport + kDoIt + done + kExport + kDoIt + asked + steps{"note 13 127", "note 13 0"} +
                     steps{"until objects ~ popups 2", "screen MessagePopup off"} + kExport + kDoIt + asked +
                     steps{"note 14 127", "note 14 0", "until objects ~ popups 3"});
  const std::string log = r.log();
  EXPECT_TRUE(contains(log, "export: file exists -> keep both\n")) << log;
  EXPECT_TRUE(contains(log, "export: file exists -> replace\n")) << log;
  for (const std::string& f : {kMix, kStem1, kStem2}) {
    EXPECT_EQ(read_wav(r.file(f)).frames, kFrames) << f;
    std::string second = f.substr(0, f.size() - 4) + "-2.wav";
    EXPECT_EQ(read_wav(r.file(second)).frames, kFrames) << second;
    EXPECT_FALSE(present(r, f.substr(0, f.size() - 4) + "-3.wav"));
  }
  EXPECT_EQ(count_of(log, "export: done, 3 file(s) in "), 3u) << log;
}

// A card without room refuses before any folder is made; a card that fills during the first
// stem keeps the whole mixdown and no cut stem.
TEST(ExportRender, FullCard) {
  device_run none = run(kLoaded + steps{"card-full"} + kExport + kDoIt +
                        steps{"until objects ~ popup \"Export\" \"Not enough space\""});
  EXPECT_FALSE(present(none, kFolder)) << none.log();

  device_run r = run(kLoaded + steps{"render-hold 0 2"} + kExport + kDoIt +
                     steps{"until renders ~ render-hold at " + kCardFolder + "/Stems/Song - S01 - Tr01 - T1.wav",
                           "card-full 100", "render-hold off",
                           "until objects ~ popup \"Export Failed\" \"" + kCardFolder +
                               "/Stems/Song - S01 - Tr01 - T1.wav\""});
  EXPECT_EQ(read_wav(r.file(kMix)).frames, kFrames) << r.log();
  EXPECT_FALSE(present(r, kStem1)) << r.log();
  EXPECT_FALSE(present(r, kStem2));
  const std::string log = r.log();
  EXPECT_TRUE(contains(log, "export: render 2/3 failed -- chain stopped\n")) << log;
  EXPECT_TRUE(contains(log, "export: card check /media/VAZSD: mounted 1, ro 0\n")) << log;
  EXPECT_EQ(count_of(log, "export: message "), 1u) << "one failure, one message\n" << log;
}

// A read-only card: without the folders they cannot be made; with them the render fails and the
// card check explains it.
TEST(ExportRender, ReadOnlyCard) {
  device_run none = run(kLoaded + steps{"card ro"} + kExport + kDoIt +
                        steps{"until objects ~ popup \"Export Failed\" \"Cannot make the Export folder\""});
  EXPECT_TRUE(contains(none.log(), "export: cannot make " + kCardFolder + " (Read-only file system)\n"))
      << none.log();

  device_run r = run(kLoaded + steps{"card ro"} + kExport + kDoIt +
                         steps{"mod-page-text EXPORT FAILED|The SD card has a fault.|Try another SD card.|0 files OK."},
                     {"mkdir -p " + kCardFolder + "/Stems"});
  EXPECT_FALSE(present(r, kMix));
  EXPECT_TRUE(contains(r.log(), "export: card check /media/VAZSD: mounted 1, ro 1\n")) << r.log();
}

// Leaving the name entry without its Do It! ends the export and shows the Export screen again.
TEST(ExportRender, CancelledNameReturnsToTheScreen) {
  device_run r = run(kLoaded + kExport +
                     steps{"go ProjectSaveLoadScreen", "mod-page-text screen=Export|Sequence  > S01 (4 bars)", "renders"});
  EXPECT_TRUE(contains(r.log(), "export: name screen cancelled\n")) << r.log();
  EXPECT_TRUE(contains(r.out, "renders 0 ")) << r.out;
}

// A muted track that a point of its own unmutes gets a stem that plays it: during the other
// track's stem that point is kept from the dispatch, so the other stem holds its own track alone
// (the two stems add up to the mixdown); the mutes end as they were.
TEST(ExportRender, MutedTrackWithAnUnmutePoint) {
  // a point on the track, and one on its program
  for (const std::string target : {"256", "257"}) {
    SCOPED_TRACE("target " + target);
    device_options opt;
    opt.pre = {"printf 'vaz-project 1\\ntrack drum T1\\nsample 0\\ntrack drum T2\\nmute track\\n' > /data/Song.xpj",
               kTail};
    device_run r = run_device(kLoaded + steps{"event-add 1 2 typed 2 256 " + target + " 0 0"} + kExport + kDoIt +
                                  steps{"until objects ~ popup \"Export\" \"Mix + 2 stems -> SD: Export/Song\"", "tracks",
                                        "quit"},
                              opt);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
    const std::string log = r.log();
    EXPECT_TRUE(contains(log, "export: 1 mute automation event(s) of other tracks dropped\n")) << log;
    EXPECT_EQ(mute_mark(r, "T1"), ' ') << "T1 unmuted again\n" << r.out;
    EXPECT_EQ(mute_mark(r, "T2"), 'm') << "T2 still muted\n" << r.out;
    wav mix = read_wav(r.file(kMix)), t1 = read_wav(r.file(kStem1)), t2 = read_wav(r.file(kStem2));
    ASSERT_EQ(mix.frames, kFrames) << log;
    ASSERT_EQ(t1.frames, kFrames) << log;
    ASSERT_EQ(t2.frames, kFrames) << log;
    constexpr long kSecond = 44100;
    EXPECT_GT(t2.peak(2 * kSecond, 3 * kSecond), 1000000) << "the point unmutes track 2 in its stem";
    EXPECT_LT(t2.peak(6 * kSecond + 100, kFrames), 1);
    int worst = 0;
    for (long f = 0; f < kFrames; f += 97) worst = std::max(worst, std::abs(t1.at(f, 0) + t2.at(f, 0) - mix.at(f, 0)));
    EXPECT_LE(worst, 3) << "track 2 sounds in the mixdown and its own stem, not in track 1's";
  }
}

// Another sequence than the current one is selected for the export, and the current one again
// after it.
TEST(ExportRender, AnotherSequenceAndBack) {
  device_run r = run(kLoaded + steps{"event-add 2 1 note 36 0", "event-add 2 2 note 36 960", "go ProjectSaveLoadScreen",
                                     "mod-page-text screen=Project Save Load|Export",
                                     "note 14 127", "note 14 0", "mod-page-text Sequence  > S01 (4 bars)",
                                     "note 111 127", "note 111 0", "mod-page-text Sequence  > S02 (4 bars)",
                                     "note 14 127", "note 14 0",
                                     "until name-entry ~ shown=1 depth=1 title=\"Export Name\" text=\"Song - S02\""} +
                     kDoIt + steps{"until objects ~ popup \"Export\" \"Mix + 2 stems"});
  const std::string log = r.log();
  EXPECT_TRUE(contains(log, "export: select sequence 2 (from 1), then the jobs\n")) << log;
  EXPECT_TRUE(contains(log, "export: back to sequence 1: ok\n")) << log;
  EXPECT_TRUE(present(r, kFolder + "/Song - S02.wav")) << log;
}

namespace {

// The Export screen opened and its Export pressed, the name entry offering `name`.
steps export_named(const std::string& name) {
  return {"go ProjectSaveLoadScreen", "mod-page-text screen=Project Save Load|Export", "note 14 127", "note 14 0",
          "mod-page-text Sequence  > S01", "note 14 127", "note 14 0",
          "until name-entry ~ shown=1 depth=1 title=\"Export Name\" text=\"" + name + "\""};
}

}  // namespace

// The render plays the sequence's own tempo while the global tempo is off, and the global tempo
// while it is on; the name's BPM part says which.
TEST(ExportRender, TheTempoTheRenderPlaysNamesTheFiles) {
  device_run r = run(kLoaded + steps{"song-tempo seq 1 90"} + export_named("Song - S01 - 90 BPM") + kDoIt +
                         steps{"until objects ~ popup \"Export\" \"Mix -> SD: Export/Song\"", "screen MessagePopup off",
                               "song-tempo global 60"} +
                         export_named("Song - S01 - 60 BPM") + kDoIt + steps{"until objects ~ popups 2"},
                     {"printf 'xptail=1\\nxpbpm=1\\nxpstems=0\\n' > /media/VAZSD/brakmod.conf"});
  // 4 bars and 1 s of tail: 11.667 s at 90 BPM, 17 s at 60
  EXPECT_EQ(read_wav(r.file(kFolder + "/Song - S01 - 90 BPM.wav")).frames, 514500) << r.log();
  EXPECT_EQ(read_wav(r.file(kFolder + "/Song - S01 - 60 BPM.wav")).frames, 749700) << r.log();
  EXPECT_TRUE(contains(r.log(), "bars 1..4 of 4, 90.0 BPM, 1 job(s)")) << r.log();
}

// With an effect on the master and Master FX on, only the mixdown goes through it (the stand-in's
// effect is a gain of 8 x its parameter 1).
TEST(ExportRender, MasterEffectsReachTheMixdownOnly) {
  device_run r = run(kLoaded + steps{"insert master 0 12", "fx-param master 0 1 0.05"} + kExport + kDoIt +
                     steps{"until objects ~ popup \"Export\" \"Mix + 2 stems"});
  wav mix = read_wav(r.file(kMix)), t1 = read_wav(r.file(kStem1)), t2 = read_wav(r.file(kStem2));
  ASSERT_EQ(mix.frames, kFrames) << r.log();
  ASSERT_EQ(t1.frames, kFrames);
  ASSERT_EQ(t2.frames, kFrames);
  constexpr long kSecond = 44100;
  EXPECT_NEAR(t1.peak(7 * kSecond, 8 * kSecond - 100), 2097152, 200) << "the stem at the track's own level";
  int worst = 0;
  for (long f = 0; f < kFrames; f += 97) {
    int want = int(std::lrint(0.4 * (t1.at(f, 0) + t2.at(f, 0))));
    worst = std::max(worst, std::abs(mix.at(f, 0) - want));
  }
  EXPECT_LE(worst, 3) << "the mixdown at the master effect's gain of 0.4 (8 x parameter 1): " << mix.peak(7 * kSecond, 8 * kSecond - 100)
                      << " against " << t1.peak(7 * kSecond, 8 * kSecond - 100) << "\n" << r.out;
}

// Refusals on the start project, which was never saved: playing, then unsaved. The project is read
// through the application object, found in a later pass.
TEST(ExportRender, RefusalsWhilePlayingAndUnsaved) {
  device_options opt;
  const steps open = {"go ProjectSaveLoadScreen", "mod-page-text screen=Project Save Load|Export", "note 14 127",
                      "note 14 0", "mod-page-text Sequence  > S01", "note 14 127", "note 14 0"};
  device_run r = run_device(steps{kScreensFound, kSequencerFound, "wait-log padroute: application", "mod-page-text screen=Main",
                                      "note 82 127", "note 82 0"} +
                                open +
                                steps{"until objects ~ popup \"Export\" \"Stop the sequence first\"",
                                      "screen MessagePopup off", "note 81 127", "note 81 0"} +
                                open +
                                steps{"until objects ~ popup \"Export\" \"Please save your project before exporting.\"",
                                      "renders", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "renders 0 ")) << r.out;
}

// Every track muted: without the mixdown there is nothing to render; with it the mixdown alone
// renders silent and writes nothing.
TEST(ExportRender, AllTracksMuted) {
  const std::string muted =
      "printf 'vaz-project 1\\ntrack drum T1\\nsample 0\\nmute track\\ntrack drum T2\\nmute track\\n' > /data/Song.xpj";
  device_options opt;
  opt.pre = {muted, "printf 'xpmix=0\\n' > /media/VAZSD/brakmod.conf"};
  device_run none = run_device(kLoaded + kExport + kDoIt +
                                   steps{"until objects ~ popup \"Export\" \"All tracks are muted\"", "quit"},
                               opt);
  ASSERT_EQ(none.status, 0) << none.out;
  EXPECT_FALSE(contains(none.out, "timeout")) << none.out << none.log();
  opt.pre = {muted, kTail};
  device_run silent = run_device(
      kLoaded + kExport + kDoIt + steps{"until objects ~ popup \"Export\" \"Nothing to export (silent)\"", "quit"}, opt);
  ASSERT_EQ(silent.status, 0) << silent.out;
  EXPECT_FALSE(contains(silent.out, "timeout")) << silent.out << silent.log();
  EXPECT_FALSE(present(silent, kMix)) << silent.log();
}

// The card pulled while the first stem renders: the mixdown stays, the dialog says the card went.
TEST(ExportRender, CardPulledDuringAStem) {
  device_run r = run(kLoaded + steps{"render-hold 0 2"} + kExport + kDoIt +
                     steps{"until renders ~ render-hold at " + kCardFolder + "/Stems/Song - S01 - Tr01 - T1.wav",
                           "card out", "render-hold off",
                           "mod-page-text EXPORT FAILED|The SD card was removed.|Stem Tr01 not saved.|1 file OK."});
  EXPECT_TRUE(contains(r.log(), "export: card check /media/VAZSD: mounted 0, ro 0\n")) << r.log();
}

// On internal storage a stem whose file and folder went during its render is a write error.
TEST(ExportRender, InternalStorageWriteError) {
  const std::string folder = "/data/UserContent/Samples/User/Export/Song";
  device_run r = run(kLoaded + steps{"card out", "render-hold 0 2"} + kExport + kDoIt +
                     steps{"until renders ~ render-hold at " + folder + "/Stems/Song - S01 - Tr01 - T1.wav",
                           "remove " + folder + "/Stems/Song - S01 - Tr01 - T1.wav", "remove " + folder + "/Stems",
                           "render-hold off", "mod-page-text EXPORT FAILED|Write error.|Stem Tr01 not saved.|1 file OK."});
  EXPECT_EQ(read_wav(r.file("data/UserContent/Samples/User/Export/Song/Song - S01.wav")).frames, kFrames) << r.log();
  EXPECT_FALSE(contains(r.log(), "export: card check")) << "internal storage has no card check\n" << r.log();
}

// Bars 2-3 of three tracks: the files carry the range in their names and its length; the third
// track's only note lies in bar 1 (a note begun before the range does not sound in it), so its
// stem renders silent, writes nothing, and the chain goes on to count the others.
TEST(ExportRender, ARangeAndASilentStem) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum T1\\nsample 0\\ntrack drum T2\\ntrack drum T3\\n' > /data/Song.xpj",
             kTail};
  const steps range = {"go ProjectSaveLoadScreen", "mod-page-text screen=Project Save Load|Export", "note 14 127",
                       "note 14 0", "mod-page-text Sequence  > S01 (4 bars)", "cc 100 1", "mod-page-text Start  > Bar 1",
                       "note 111 127", "note 111 0", "mod-page-text Start  > Bar 2", "cc 100 1",
                       "mod-page-text End  > Bar 4", "note 111 127", "note 111 0", "mod-page-text End  > Bar 2",
                       "note 111 127", "note 111 0", "mod-page-text End  > Bar 3", "note 14 127", "note 14 0",
                       "until name-entry ~ shown=1 depth=1 title=\"Export Name\" text=\"Song - S01\""};
  device_run r = run_device(kLoaded + steps{"event-add 1 1 note 36 3840 0.8 3840"} + range + kDoIt +
                                steps{"until objects ~ popup \"Export\" \"Mix + 2 stems -> SD: Export/Song\"", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  constexpr long kRangeFrames = 220500;  // 2 bars at 120 BPM, then 1 s of tail
  for (const std::string& f : {kFolder + "/Song - S01 - b2-3.wav", kFolder + "/Stems/Song - S01 - b2-3 - Tr01 - T1.wav",
                               kFolder + "/Stems/Song - S01 - b2-3 - Tr02 - T2.wav"})
    EXPECT_EQ(wave_reads(r, f), wave_line(kRangeFrames)) << f << "\n" << r.log();
  EXPECT_NEAR(hear(r, kFolder + "/Stems/Song - S01 - b2-3 - Tr02 - T2.wav", 0.5, 1).hz, 660, 5)
      << "the range begins where track 2 plays";
  EXPECT_FALSE(present(r, kFolder + "/Stems/Song - S01 - b2-3 - Tr03 - T3.wav"));
  const std::string log = r.log();
  EXPECT_TRUE(contains(log, "export: render 4/4 done (" + kCardFolder +
                                "/Stems/Song - S01 - b2-3 - Tr03 - T3.wav) size 0 want >= "))
      << log;
  EXPECT_TRUE(contains(log, "-> silent\n")) << log;
  EXPECT_TRUE(contains(log, "export: done, 3 file(s) in " + kCardFolder)) << log;
}

namespace {

// Sequence 2 picked on the Export screen and exported, its name entry confirmed.
const steps kExportSequence2 = {"go ProjectSaveLoadScreen", "mod-page-text screen=Project Save Load|Export",
                                "note 14 127", "note 14 0", "mod-page-text Sequence  > S01 (4 bars)", "note 111 127",
                                "note 111 0", "mod-page-text Sequence  > S02 (4 bars)", "note 14 127", "note 14 0",
                                "until name-entry ~ shown=1 depth=1 title=\"Export Name\" text=\"Song - S02\"",
                                "note 14 127", "note 14 0"};
// The Export screen opened again selects the current sequence.
const steps kSequence1Current = {"go ProjectSaveLoadScreen", "mod-page-text screen=Project Save Load|Export",
                                 "note 14 127", "note 14 0", "mod-page-text Sequence  > S01 (4 bars)", "note 12 127",
                                 "note 12 0"};

}  // namespace

// Sequence 2 is selected for its export and sequence 1 again when the export ends in a cancel
// (FILE EXISTS answered with Cancel) or in a failure (a read-only card).
TEST(ExportRender, BackToTheSequenceAfterACancelOrAFailure) {
  const std::string asked = "mod-page-text FILE EXISTS|1 file already exists|in this Export folder.";
  device_run r = run(kLoaded + steps{"event-add 2 1 note 36 0"} + kExportSequence2 +
                         steps{asked, "note 12 127", "note 12 0", "wait-log export: file exists -> cancel"} +
                         kSequence1Current + steps{"card ro"} +
                         kExportSequence2 + steps{asked, "note 14 127", "note 14 0"} +
                         steps{"mod-page-text EXPORT FAILED|The SD card has a fault.", "note 14 127", "note 14 0"} +
                         kSequence1Current,
                     {"mkdir -p " + kCardFolder + "/Stems", "touch '" + kCardFolder + "/Song - S02.wav'",
                      "printf 'xptail=1\\nxpstems=0\\n' > /media/VAZSD/brakmod.conf"});
  const std::string log = r.log();
  EXPECT_TRUE(contains(log, "export: file exists -> cancel\n")) << log;
  EXPECT_TRUE(contains(log, "export: render 1/1 failed -- chain stopped\n")) << log;
  EXPECT_EQ(count_of(log, "export: select sequence 2 (from 1), then the jobs\n"), 2u) << log;
  EXPECT_EQ(count_of(log, "export: back to sequence 1: ok\n"), 2u) << log;
}

// Keep Both takes the first free number: "-3" when "-2" is there too; with 2 to 99 all taken the
// export refuses and writes nothing.
TEST(ExportRender, KeepBothTakesTheFirstFreeNumber) {
  const std::string conf = "printf 'xptail=1\\nxpstems=0\\n' > /media/VAZSD/brakmod.conf";
  const steps keep_both = {"mod-page-text FILE EXISTS|1 file already exists|Keep Both", "note 13 127", "note 13 0"};
  const std::string base = kCardFolder + "/Song - S01";
  device_run r = run(kLoaded + kExport + kDoIt + keep_both + steps{"until objects ~ popup \"Export\" \"Mix -> SD"},
                     {conf, "mkdir -p '" + kCardFolder + "'", "touch '" + base + ".wav' '" + base + "-2.wav'"});
  EXPECT_EQ(wave_reads(r, kFolder + "/Song - S01-3.wav"), wave_line(kFrames)) << r.log();
  EXPECT_EQ(r.file(kMix), "") << "the files there stay as they were";
  EXPECT_EQ(r.file(kFolder + "/Song - S01-2.wav"), "");

  device_run full = run(kLoaded + kExport + kDoIt + keep_both +
                            steps{"until objects ~ popup \"Export\" \"File name too long\"", "renders"},
                        {conf, "mkdir -p '" + kCardFolder + "'",
                         "cd '" + kCardFolder + "' && touch 'Song - S01.wav' && for n in $(seq 2 99); do touch \"Song - "
                         "S01-$n.wav\"; done"});
  EXPECT_TRUE(contains(full.out, "renders 0 ")) << full.out;
  EXPECT_FALSE(present(full, kFolder + "/Song - S01-100.wav"));
}

// An engine that refuses the start: the chain stops with the job's path, the tracks muted for the
// stem are unmuted, and the Export screen opens again.
TEST(ExportRender, ARefusedStartStopsTheChain) {
  device_run r = run(kLoaded + steps{"render-busy on"} + kExport + kDoIt +
                         steps{"until objects ~ popup \"Export Failed\" \"" + kCardFolder +
                                   "/Stems/Song - S01 - Tr01 - T1.wav\"",
                               "screen MessagePopup off", "tracks", "renders"} +
                         kSequence1Current,
                     {"printf 'xptail=1\\nxpmix=0\\n' > /media/VAZSD/brakmod.conf"});
  EXPECT_TRUE(contains(r.log(), "export: render 1/2 refused by the engine (-1) -- chain stopped\n")) << r.log();
  EXPECT_TRUE(contains(r.out, "renders 0 ")) << r.out;
  EXPECT_EQ(mute_mark(r, "T2"), ' ') << "T2 unmuted again\n" << r.out;
}

// A stem that ends short of 99 % of the first file, with no failure reported, stops the chain:
// the file goes and the dialog names the stem.
TEST(ExportRender, AShortStemStopsTheChain) {
  device_run r = run(kLoaded + steps{"render-cut 300000 2"} + kExport + kDoIt +
                     steps{"mod-page-text EXPORT FAILED|SD card write error.|Stem Tr01 not saved.|1 file OK.", "renders"});
  EXPECT_EQ(wave_reads(r, kMix), wave_line(kFrames)) << r.log();
  EXPECT_FALSE(present(r, kStem1)) << r.log();
  EXPECT_FALSE(present(r, kStem2));
  EXPECT_TRUE(contains(r.log(), "export: card test write -> ok\n")) << r.log();
  EXPECT_TRUE(contains(r.out, "renders 2 ")) << r.out;
}
