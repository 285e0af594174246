// MIDI output of drum tracks on the simulated device: each track's channel, the port reaching
// every drum track, and the notes a tuned, muted or chord pad sends, as MIDI out's bytes show them.
#include "tests/device/device.h"

namespace {

const char kReady[] = "wait-log context: PadBankControls";
const char kTracks[] = "printf 'vaz-project 1\\ntrack drum A\\ntrack drum B\\ntrack drum C\\n' > /data/abc.xpj";
const char kLoaded[] = "wait-log midiout: 3 drum tracks";

device_options tracks_options() {
  device_options opt;
  opt.pre = {kTracks};
  return opt;
}

// The bytes the nth `lights` answer (from 0) shows for outside port N ("" when none).
std::string port_bytes(const std::string& out, int nth, int port) {
  size_t at = out.find("lights control:");
  for (int i = 0; i < nth && at != std::string::npos; i++) at = out.find("lights control:", at + 1);
  if (at == std::string::npos) return "missing";
  std::string tag = "lights port-" + std::to_string(port) + ":";
  size_t end = out.find("lights end", at), line = out.find(tag, at);
  if (line == std::string::npos || line > end) return "";
  return out.substr(line + tag.size(), out.find('\n', line) - line - tag.size());
}

// Scale mode on a one-track project: C Major with the chord "1-5" on a source pad whose stored key
// root is 61 (root 60). 16 Levels pad 0 sounds tunes 0 and 7 (notes 3C and 43), pad 4 tunes 7 and
// 14 (43 and 4A), every tone on the source pad's note 36.
device_run scale_chord_run(const std::vector<std::string>& then) {
  const std::string tone = test_dir() + "/tone.wav";
  const std::string sox = "sox -q -n -r 44100 -b 16 -c 2 " + shell_quote(tone) + " synth 4 sine 440 vol 0.5";
  if (system(sox.c_str()) != 0) return {};
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum A\\n' > /data/p.xpj",
             "printf 'scalekey=0\\nscaletype=1\\nchord=8\\n' > /media/VAZSD/brakmod.conf"};
  std::vector<std::string> steps = {kScreensFound, kSetterFound, kPopupsReady, "project-load /data/p.xpj",
                                    "pad-load 1 1 " + tone, "select-pad 0", "current-pad 0", "pad-root 0 61",
                                    "wait-log kchord-16l: wrap installed", "l16 button", "l16 button", "l16 button",
                                    "until objects ~ popup \"16 Level\" \"Scale\"",
                                    "wait-log scale: root 60 (source pad 0, note 36)"};
  steps.insert(steps.end(), then.begin(), then.end());
  steps.push_back("quit");
  return run_device(steps, opt);
}

// The event line at TICK of an `events` answer, "" when none.
std::string event_at(const std::string& out, int tick) {
  size_t at = out.find("event " + std::to_string(tick) + " kind=3 ");
  return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
}

}  // namespace

// Track A keeps its stored channel 5; channel 3 set on B becomes B's (and the global choice).
TEST(MidiOut, ChannelOnOneTrackLeavesAnotherTracksOwn) {
  device_run r = run_device({kReady, "project-load /data/abc.xpj", kLoaded, "mod-sidecar midich A 5", "track 2",
                             "param 0 1019 0.1875", "idle", "wait-log global ch 3", "idle", "midi-pads 1",
                             "midi-pads 2", "track 1", "param 4 1019 0.1875", "idle", "midi-pads 1", "quit"},
                            tracks_options());
  EXPECT_TRUE(contains(r.out, "midi-pads 1 5/1 5/1 5/1 5/1 5/1 5/1 5/1 5/1 5/1 5/1 5/1 5/1 5/1 5/1 5/1 5/1\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "midi-pads 2 3/1 3/1 3/1 3/1 3/1 3/1 3/1 3/1 3/1 3/1 3/1 3/1 3/1 3/1 3/1 3/1\n"))
      << r.out;
  EXPECT_EQ(count_of(r.out, "midi-pads 1 5/1 5/1 5/1 5/1 5/1"), 2u) << "3 set on A is passed on as A's 5";
}

TEST(MidiOut, PortChangeReachesEveryDrumTrack) {
  device_run r = run_device({kReady, "project-load /data/abc.xpj", kLoaded, "track-port 2 3 5", "idle",
                             "wait-log MIDI out port 0x3 into 2 other tracks", "idle", "track-port 1", "track-port 3",
                             "quit"},
                            tracks_options());
  EXPECT_TRUE(contains(r.out, "track-port 1 out=0x3 in=0x5\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "track-port 3 out=0x3 in=0x5\n")) << r.out;
}

// 16 Levels +3 on a pad whose stored key root is 61 (root 60) sends note 63 and ends 63; the
// stock alone sends the pad's own note 36.
TEST(MidiNotes, SixteenLevelsSendsTheTunedPitch) {
  device_run r = run_device({kReady, "project-load /data/abc.xpj", kLoaded, "pad-root 0 61", "l16 0", "pad 11 100",
                             "lights", "pad 11 0", "lights", "quit"},
                            tracks_options());
  EXPECT_EQ(port_bytes(r.out, 0, 1), " 99 3F 64") << r.out;
  EXPECT_EQ(port_bytes(r.out, 1, 1), " 89 3F 00") << r.out;
}

// Mute type Audio: muting the pad while its note sounds ends it at the next audio period, and the
// pad's release sends nothing more.
TEST(MidiNotes, PadMuteEndsTheSoundingNoteAtTheNextRender) {
  device_run r = run_device({kReady, "project-load /data/abc.xpj", kLoaded, "pad 2 90", "lights", "param 2 526 1",
                             "idle", "lights", "audio 1", "lights", "pad 2 0", "lights", "quit"},
                            tracks_options());
  EXPECT_EQ(port_bytes(r.out, 0, 1), " 99 26 5A") << r.out;
  EXPECT_EQ(port_bytes(r.out, 1, 1), "") << "the mute alone sends nothing";
  EXPECT_EQ(port_bytes(r.out, 2, 1), " 89 26 00") << r.out;
  EXPECT_EQ(port_bytes(r.out, 3, 1), "") << r.out;
}

TEST(MidiNotes, StopEndsTunedNotes) {
  device_run r = run_device({kReady, "project-load /data/abc.xpj", kLoaded, "transport 0 1 0 0", "l16 4",
                             "pad 9 100", "pad 10 100", "lights", "transport 0 0 0 0", "lights", "pad 9 0", "pad 10 0",
                             "lights", "quit"},
                            tracks_options());
  EXPECT_EQ(port_bytes(r.out, 0, 1), " 99 3D 64 99 3E 64") << r.out;
  EXPECT_EQ(port_bytes(r.out, 1, 1), " 89 3D 00 89 3E 00") << r.out;
  EXPECT_EQ(port_bytes(r.out, 2, 1), "") << "the releases after STOP end nothing twice";
}

// A chord pad sends each of its tones at its pitch and its release ends exactly those; recorded
// meanwhile, both tones are in the track's events, a tick apart, under the source pad's note.
TEST(MidiNotes, AScaleChordPadSendsAndRecordsItsTones) {
  device_run r = scale_chord_run({"transport 960 1 0 0", "recwrite on", "l16-pad 0 100", "lights", "l16-pad 0 0",
                                  "lights", "until recwrite ~ pending=2", "recwrite off", "transport 960 0 0 0",
                                  "events 1 1"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_EQ(port_bytes(r.out, 0, 1), " 99 3C 64 99 43 64") << r.out;
  EXPECT_EQ(port_bytes(r.out, 1, 1), " 89 3C 00 89 43 00") << r.out;
  std::string root = event_at(r.out, 960), fifth = event_at(r.out, 961);
  EXPECT_TRUE(contains(root, " note=36 ") && contains(root, " tune=120 ")) << r.out;   // tune 0
  EXPECT_TRUE(contains(fifth, " note=36 ") && contains(fifth, " tune=127 ")) << r.out;  // tune 7
}

// Two chord pads share the tone 43: the second pad's press sounds it anew, the first pad's
// release ends only its own 3C while the other still holds 43, and the last release ends the rest.
TEST(MidiNotes, ReleasingOneOfTwoChordPadsKeepsTheirSharedTone) {
  device_run r = scale_chord_run({"l16-pad 0 100", "lights", "l16-pad 4 100", "lights", "l16-pad 0 0", "lights",
                                  "l16-pad 4 0", "lights"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_EQ(port_bytes(r.out, 0, 1), " 99 3C 64 99 43 64") << r.out;
  EXPECT_EQ(port_bytes(r.out, 1, 1), " 89 43 00 99 43 64 99 4A 64") << r.out;
  EXPECT_EQ(port_bytes(r.out, 2, 1), " 89 3C 00") << r.out;
  EXPECT_EQ(port_bytes(r.out, 3, 1), " 89 43 00 89 4A 00") << r.out;
}
