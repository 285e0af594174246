// Pad Mix input on the simulated device: PAD FX with pads and the encoder picks the strip, B1
// cycles the levels, effects land in empty slots as one undo step, switch, move and leave with
// their on/off points.
#include "tests/device/device.h"

namespace {

const char kScreens[] = "wait-log context: 32 of 32 stock screens found";

std::string tracks_file(int n) {
  std::string text = "vaz-project 1\\n";
  for (int i = 1; i <= n; i++) text += "track drum Track " + std::to_string(i) + "\\n";
  return "printf '" + text + "' > /data/p.xpj";
}

// PAD FX opens Pad Mix on the Pad level; B1 goes on to the Track level, shown once the refresh ran.
const char* const kOpenOnTrack[] = {"note 1 127", "note 1 0", "idle", "note 12 127", "note 12 0", "idle"};

// The set-up steps, Pad Mix opened on the Track level, then the steps.
std::vector<std::string> on_track(std::vector<std::string> setup, const std::vector<std::string>& steps) {
  setup.insert(setup.end(), std::begin(kOpenOnTrack), std::end(kOpenOnTrack));
  setup.insert(setup.end(), steps.begin(), steps.end());
  return setup;
}
std::vector<std::string> on_track(const std::vector<std::string>& steps) { return on_track({}, steps); }

device_run run(int tracks, std::vector<std::string> steps, std::vector<std::string> env = {}) {
  device_options opt;
  opt.pre = {tracks_file(tracks)};
  opt.env = env;
  opt.env.push_back("BRAKMOD_DEBUG=1");
  steps.insert(steps.begin(), {kScreens, kSetterFound, kKnobFxFound, "project-load /data/p.xpj", "track 1"});
  steps.push_back("quit");
  return run_device(steps, opt);
}

}  // namespace

// On the Track level, holding PAD FX, pad 3 picks the third track; the release leaves it current.
TEST(PadMixInput, PadFxAndAPadMakeThatTrackCurrent) {
  device_run r = run(4, on_track({"note 1 127", "idle", "pad 2 100", "pad 2 0", "idle", "note 1 0", "idle", "track"}));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "track current=3")) << r.out;
}

// On the Track level, the encoder held under PAD FX steps the focus: with 15 tracks past the
// last one to the new-track strip, whose release makes track 16; with 16 it stops at the last.
TEST(PadMixInput, PadFxAndTheEncoderReachTheNewTrack) {
  struct {
    int tracks;
    const char* title;
  } cases[] = {{15, "Track 16+"}, {16, "Track 16"}};
  for (const auto& c : cases) {
    std::vector<std::string> steps = {"note 1 127", "idle"};
    for (int i = 0; i < 20; i++) steps.push_back("cc 100 1");
    steps.insert(steps.end(), {"idle", "mod-page-text " + std::string(c.title), "note 1 0", "idle", "track"});
    device_run r = run(c.tracks, on_track(steps));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
    EXPECT_EQ(contains(page_text(r, 0), "Track 16+"), c.tracks == 15) << r.out;
    EXPECT_TRUE(contains(r.out, "track current=16")) << r.out;
  }
}

// PAD FX opens on the Pad level; B1 walks Track, Submix, Master and back to Pad.
TEST(PadMixInput, B1CyclesTheLevels) {
  device_run r = run(2, {"note 1 127", "note 1 0", "mod-page-text Pad FX, Pad", "note 12 127", "note 12 0",
                         "mod-page-text Pad FX, Track", "note 12 127", "note 12 0", "idle", "note 12 127",
                         "note 12 0", "idle", "note 12 127", "note 12 0", "idle"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(page_text(r, 0), "Pad FX, Pad")) << r.out;
  EXPECT_TRUE(contains(page_text(r, 1), "Pad FX, Track")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "padmix: opened on Pad (")) << log;
  size_t t = log.find("padmix: B1 -> Track");
  size_t a = log.find("padmix: B1 -> Submix"), b = log.find("padmix: B1 -> Master"), c = log.find("padmix: B1 -> Pad");
  EXPECT_LT(t, a);
  ASSERT_NE(a, std::string::npos) << log;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_NE(c, std::string::npos) << log;
}

// 70 Knob FX rows: the first effect list shows the notice of the table's limit, OK puts the list
// in front; the list opened again shows no notice.
TEST(PadMixInput, SeventyRowsShowOneNotice) {
  device_run r = run(1, on_track({"note 14 127", "note 14 0", "mod-page-text TOO MANY EFFECTS",
                         "note 14 127", "note 14 0", "mod-page-text Select Effect", "note 12 127", "note 12 0",
                         "mod-page-text Pad FX, Track", "note 14 127", "note 14 0", "mod-page-text Select Effect",
                         "idle", "mod-page-text"}),
                     {"SIM_KFX_PLUGINS=42"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(page_text(r, 0), "TOO MANY EFFECTS")) << r.out;
  EXPECT_FALSE(contains(page_text(r, 4), "TOO MANY EFFECTS")) << r.out;
  std::string log = r.log();
  EXPECT_EQ(count_of(log, "padmix: insert list: Track slot 1"), 2u) << log;
  EXPECT_EQ(count_of(log, "dialog: \"TOO MANY EFFECTS\" open"), 1u) << log;
}

// B3 on an empty row lists the effects; ENCODER PUSH opens a group, the encoder moves the cursor
// over it and back onto Delay, and ENCODER PUSH picks it: it lands with its preset as one undo
// step named for it and its page opens; Undo empties the slot again.
TEST(PadMixInput, AnEffectLandsAsOneUndoStep) {
  device_run r = run(1, on_track({"note 14 127", "note 14 0", "mod-page-text Select Effect", "note 111 127",
                                  "note 111 0", "mod-page-text Diff Delay", "cc 100 1", "cc 100 1",
                                  "mod-page-text > Diff Delay", "cc 100 127", "note 111 127", "note 111 0",
                                  "idle", "mod-page-text Time|Feedback|Mix", "chain track 1", "fx-param track 1 0 0",
                                  "fx-param track 1 0 1", "fx-param track 1 0 2", "undo-name", "undo", "idle",
                                  "chain track 1"}));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "chain track 1 on=1 count=4 0=12'ADly' 1=- 2=- 3=-\n")) << r.out;
  // the cursor moved from the group's header two rows on, and only that row is marked
  EXPECT_TRUE(contains(page_text(r, 2), "\nDelay/Reverb\nDelay\n> Diff Delay\nTape Delay\n")) << page_text(r, 2);
  for (const char* preset : {"fx-param track 1 0 0 0.250000", "fx-param track 1 0 1 0.400000", "fx-param track 1 0 2 0.300000"})
    EXPECT_TRUE(contains(r.out, preset)) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Delay\nSlot\xc2\xa0" "1\xc2\xa0T01 \"")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo 0 1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "chain track 1 on=1 count=4 0=- 1=- 2=- 3=-\n")) << r.out;
}

// ENCODER PUSH on a row holding an effect switches it off, + moves the focused row's effect one
// slot up: each a named step that Undo takes back.
TEST(PadMixInput, RowKeysAreUndoSteps) {
  struct {
    const char* insert;
    std::vector<std::string> keys;
    const char* done;
    const char* name;  // the step's name, where the library gives it
    const char* undone;
  } cases[] = {
      {"insert 1 0 37", {"note 111 127", "note 111 0"}, "0=37'VINT'off", "undo-name \"Effect\xc2\xa0Off",
       "chain track 1 on=1 count=4 0=37'VINT' 1=-"},
      {"insert 1 1 37", {"cc 100 1", "note 54 127", "note 54 0"}, "0=37'VINT' 1=-", nullptr,
       "chain track 1 on=1 count=4 0=- 1=37'VINT' 2=-"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> steps = {"mod-page-text Vintage Emulator"};
    steps.insert(steps.end(), c.keys.begin(), c.keys.end());
    steps.insert(steps.end(), {"idle", std::string("until chain track 1 ~ ") + c.done, "undo-name", "undo", "idle",
                               "chain track 1"});
    device_run r = run(1, on_track({c.insert}, steps));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
    if (c.name) {
      EXPECT_TRUE(contains(r.out, c.name)) << r.out;
    }
    EXPECT_TRUE(contains(r.out, c.undone)) << r.out;
  }
}

// SHIFT+B3 asks; "Do It!" deletes the effect and its slot's on/off points, not the volume's, as
// one step that Undo takes back whole.
TEST(PadMixInput, DeleteInsertAsksFirst) {
  device_run r = run(1, on_track({"insert 1 0 37", "event-add 1 1 typed 2 326 257 0 1",
                                  "event-add 1 1 typed 2 326 257 1920 0", "event-add 1 1 typed 2 7 257 960 0.5",
                                  "events 1 1"},
                                 {"note 49 127", "note 14 127", "note 14 0", "note 49 0", "idle",
                                  "mod-page-text DELETE INSERT|Do It!", "note 14 127", "note 14 0", "idle",
                                  "until chain track 1 ~ 0=- 1=-", "events 1 1", "undo-name", "undo", "idle",
                                  "chain track 1", "events 1 1"}));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Delete\xc2\xa0" "Effect")) << r.out;
  EXPECT_TRUE(contains(r.out, "chain track 1 on=1 count=4 0=37'VINT' 1=-")) << r.out;
  const std::string with = "events 1 1: note 36@0 auto 326/257@0=1 auto 7/257@960=0.5 auto 326/257@1920 swing 0\n";
  EXPECT_EQ(event_lines(r.out), with + "events 1 1: note 36@0 auto 7/257@960=0.5 swing 0\n" + with) << r.out;
}

