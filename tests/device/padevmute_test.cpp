// Mute Type on the stock's pad voices: a piano note rendered from the soundfont plays from pad
// A01; Audio cuts it when the pad is muted, Event lets it ring and starts no new note; and each
// veneer leaves the stock engine its own value.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <regex>

#include "tests/device/device.h"

namespace {

const std::string kNote = std::string(NOTES_DIR) + "/0_45.wav";
const char kReady[] = "wait-log mutefade: insn veneer installed";
constexpr int kFrames = 128, kBefore = 100, kAfter = 400;

// The 16-bit stereo frames of a WAV file, left channel, as floats.
std::vector<float> wav_left(const std::string& bytes) {
  std::vector<float> out;
  size_t at = bytes.find("data");
  if (at == std::string::npos) return out;
  for (size_t i = at + 8; i + 4 <= bytes.size(); i += 4) {
    int16_t s;
    memcpy(&s, &bytes[i], 2);
    out.push_back(s / 32768.0f);
  }
  return out;
}

// The codec's left channel (S32 stereo) as floats.
std::vector<float> codec_left(const std::string& raw) {
  std::vector<float> out;
  for (size_t i = 0; i + 8 <= raw.size(); i += 8) {
    int32_t s;
    memcpy(&s, &raw[i], 4);
    out.push_back(float(s / 2147483648.0));
  }
  return out;
}

double rms(const std::vector<float>& v, size_t from, size_t n) {
  double sum = 0;
  for (size_t i = from; i < from + n && i < v.size(); i++) sum += double(v[i]) * v[i];
  return std::sqrt(sum / double(n));
}

std::string one_track(const char* more = "") {
  return std::string("printf 'vaz-project 1\\ntrack drum T1\\n") + more + "' > /data/p.xpj";
}

// A01 plays, is muted after kBefore periods, is hit again kAfter - 100 periods later.
device_run play_and_mute(int event) {
  device_options opt;
  opt.pre = {one_track(), std::string("echo mutetype=") + (event ? "1" : "0") + " > /media/VAZSD/brakmod.conf"};
  return run_device({kReady, "project-load /data/p.xpj", "pad-load 1 1 " + kNote, "pad 0 100", "idle",
                     "audio " + std::to_string(kBefore), "pad-mute 1 1 1", "audio 300", "pad 0 100", "idle",
                     "audio " + std::to_string(kAfter - 300), "voices", "quit"},
                    opt);
}

std::string site_line(const std::string& out, const char* site) {
  std::smatch m;
  std::regex re(std::string("site ") + site + " reads=\\d+ muted=(\\d+)");
  return std::regex_search(out, m, re) ? m[1].str() : "?";
}

}  // namespace

// The rendering against what reached the codec, window by window: Audio is silent from the
// mute's period on; Event plays the whole rendering on, and the second hit adds nothing.
TEST(EventMute, AudioCutsTheNoteEventLetsItRingAndStartsNoNewOne) {
  std::ifstream in(kNote, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::vector<float> note = wav_left(bytes.str());
  const size_t muted_at = size_t(kBefore) * kFrames, total = size_t(kBefore + kAfter) * kFrames;
  ASSERT_GT(note.size(), total) << "the rendering outlasts the run";
  for (int event : {0, 1}) {
    device_run r = play_and_mute(event);
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<float> out = codec_left(r.file("tmp/codec_out.raw"));
    ASSERT_EQ(out.size(), total) << r.out;
    // the level the pad plays at: velocity and MAIN VOLUME, from the first window
    const size_t w = 1280;  // ten periods: the mute falls on a window's edge
    double gain = rms(out, 0, w) / rms(note, 0, w);
    ASSERT_GT(gain, 0.1) << r.out;
    for (size_t at = 0; at + w <= total; at += w) {
      double want = at + w <= muted_at || event ? rms(note, at, w) * gain : 0.0;
      EXPECT_NEAR(rms(out, at, w), want, 0.01 * rms(note, at, w) * gain + 1e-7)
          << (event ? "Event" : "Audio") << " window at frame " << at;
    }
    if (!event) {
      EXPECT_EQ(*std::max_element(out.begin() + long(muted_at), out.end()), 0.0f) << "silent from the mute on";
      EXPECT_TRUE(contains(r.out, "voices active=0 notes=2 started=1 refused=1 ended=1 ")) << r.out;
    } else {
      EXPECT_TRUE(contains(r.out, "voices active=1 notes=1 started=1 refused=0 ended=0 ")) << "the second hit never "
                                                                                              "reached the stock\n"
                                                                                           << r.out;
      for (const char* site : {"ramp", "mix", "mixreset", "mutefade"}) EXPECT_EQ(site_line(r.out, site), "0") << site;
    }
  }
}

// Where the veneers' Audio values differ from the raw flag, and what the stock alone does there:
// a pad holding a count starts voices and keeps them through its mute fade (routed through its
// program); a pad whose program is muted ramps down and starts new voices silent.
TEST(EventMute, AudioVeneersLeaveTheirValuesWhereTheFlagAlone) {
  const std::vector<std::string> script = {
      "project-load /data/p.xpj", "pad-load 1 1 " + kNote, "pad-load 2 1 " + kNote,
      // T1's A01 holds a count and goes through its program: muted while it plays
      "pad-mix 1 1 1 2", "pad 0 100", "idle", "audio 2", "pad-mute 1 1 1", "audio 20", "voices",
      // hit again while muted
      "pad 0 100", "idle", "audio 1", "voices",
      // T2's program is muted, its pad is not
      "track 2", "pad 0 100", "idle", "audio 2", "voices", "quit"};
  device_options opt;
  opt.pre = {one_track("track drum T2\\nmute program\\n")};
  device_run r = run_device([&] {
    std::vector<std::string> s = {kReady};
    s.insert(s.end(), script.begin(), script.end());
    return s;
  }(), opt);
  ASSERT_EQ(r.status, 0) << r.out;
  opt.mod = false;
  device_run stock = run_device(script, opt);
  ASSERT_EQ(stock.status, 0) << stock.out;
  auto nth = [](const std::string& out, int n) {  // the nth "voices" answer
    size_t at = 0;
    for (int i = 0; i <= n && at != std::string::npos; i++) at = out.find("voices active=", i ? at + 1 : 0);
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
  };
  // the mute fade keeps the holding pad's voice (the stock ends it after 2048 frames)
  EXPECT_TRUE(contains(nth(r.out, 0), "active=1 notes=1 started=1 ")) << r.out;
  EXPECT_TRUE(contains(nth(stock.out, 0), "active=0 notes=1 started=1 ")) << stock.out;
  // the holding pad starts a voice though muted (the stock refuses it)
  EXPECT_TRUE(contains(nth(r.out, 1), "notes=2 started=2 refused=0")) << r.out;
  EXPECT_TRUE(contains(nth(stock.out, 1), "notes=2 started=1 refused=1")) << stock.out;
  // the program's mute reaches its pads' ramp reset (the stock reads only the pad's): T2's voice
  // starts silent, after the held pad's muted start
  EXPECT_TRUE(contains(r.out, "site rampreset reads=3 muted=2\n")) << r.out;
  EXPECT_TRUE(contains(stock.out, "site rampreset reads=2 muted=0\n")) << stock.out;
}

// The sequence's own notes of a muted pad, as the running transport dispatches them: Event lets
// the sounding voice ring and drops the notes before the stock; Audio cuts the voice.
TEST(EventMute, SequencedNotesOfAMutedPadStartNothingUnderEvent) {
  for (int event : {1, 0}) {
    device_options opt;
    opt.pre = {one_track(), std::string("echo mutetype=") + (event ? "1" : "0") + " > /media/VAZSD/brakmod.conf"};
    device_run r = run_device({kReady, "project-load /data/p.xpj", "clips 1", "event-add 1 1 note 36 100", "idle",
                               "pad-load 1 1 " + kNote, "seq-notes on", "pad 0 100", "idle", "audio 2",
                               "pad-mute 1 1 1", "transport 0 1 0 0", "audio 30", "voices", "dispatch", "quit"},
                              opt);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("dispatch notes=[1-9]"))) << r.out;  // the sequence reached its note
    if (event)
      EXPECT_TRUE(contains(r.out, "voices active=1 notes=1 started=1 ")) << r.out;
    else
      EXPECT_TRUE(contains(r.out, "voices active=0 ")) << r.out;
  }
}
