// Track-mute mode over a small fake project: the hold, the pads, one undo step per pad with its
// mute group, unmute all, the grid record and the pad colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sequencer/undo.h"
#include "tracks/trkmute/trkmute.h"

namespace {

// A track counts as muted when either bit is set, its own or its program's. A track without a
// program still takes a place in the list.
struct FakeTrack {
  std::string name;
  int mute = 0, program_mute = 0, has_program = 1;
  uint32_t colour = 0;
};

// The state that the stock functions below read or write. It is one global because those functions
// are plain pointers that can carry no state of their own; assigning a fresh Fake sets everything
// back to the defaults here.
struct Fake {
  std::vector<FakeTrack> tracks;
  std::vector<void (*)(void*)> posted;
  std::vector<std::string> log;  // stock writes and undo groups
  std::vector<int> holds;
  int mute_type = 0, hold = 1, padbank = 0, question = 0, other_screen = 0, note_repeat = 0;
  int light = -1, overrides = 0, eraser = 1, track_volume = 0;
  std::vector<int> muted_pads;
  uint32_t override_colours[16]{};
} fake;

// Handles start at 16 and go up by 16, so 0 stays free for no track and handle + 1 can name the
// track's program. Index 1 gives 32, which of() turns back with 32 / 16 - 1 = 1.
uintptr_t ref(size_t i) { return uintptr_t(i + 1) * 16; }
FakeTrack& of(uintptr_t t) { return fake.tracks[t / 16 - 1]; }
std::string tname(uintptr_t t) { return "T" + std::to_string(t / 16); }

// The fake's groups are named by mute-group digits at the end of the name: "kick g2" is group 2.
int group_of(const char* name) {
  // The character after the first " g" is taken as a digit without a test, so no track name here
  // may have a word starting with g unless it is the group.
  const char* g = strstr(name, " g");
  return g ? g[2] - '0' : 0;
}

// A table of functions without captures, built once before the tests run; they work on the global
// fake, so the table stays valid when the fake's contents are replaced.
const trkmute_stock kStock = [] {
  trkmute_stock s{};
  s.post = [](void (*fn)(void*)) { fake.posted.push_back(fn); };
  s.start_hold = [](int n) { fake.holds.push_back(n); };
  s.question = [] { return fake.question; };
  s.dialog = [] { return 0; };
  s.message = [] { return 0; };
  s.note_repeat = [] { return fake.note_repeat; };
  s.knob_fx = [] { return 0; };
  s.other_screen = [](uintptr_t) { return fake.other_screen; };
  s.visible_screen = [] { return uintptr_t(0x99); };
  s.padbank_held = [] { return fake.padbank; };
  s.seq_held = [] { return 0; };
  s.hold_setting = [] { return fake.hold; };
  s.mute_type = [] { return fake.mute_type; };
  s.writer = [] { return uintptr_t(0x77); };
  s.drum_tracks = [](uintptr_t out[16]) {
    int n = int(std::min<size_t>(fake.tracks.size(), 16));
    for (int i = 0; i < n; i++) out[i] = ref(size_t(i));
    return n;
  };
  s.current_track = [] { return ref(0); };
  s.program_of = [](uintptr_t t) { return of(t).has_program ? t + 1 : 0; };
  s.track_bit = [](uintptr_t t) { return of(t).mute; };
  s.program_bit = [](uintptr_t p) { return of(p - 1).program_mute; };
  s.track_name = [](uintptr_t t, char* out, size_t size) {
    snprintf(out, size, "%s", of(t).name.c_str());
    return int(!of(t).name.empty());
  };
  s.set_track_mute = [](uintptr_t, uintptr_t t, float v) {
    of(t).mute = v > 0.5f;
    fake.log.push_back(tname(t) + " track " + std::to_string(int(v)));
  };
  s.set_program_mute = [](uintptr_t, uintptr_t t, float v) {
    of(t).program_mute = v > 0.5f;
    fake.log.push_back(tname(t) + " program " + std::to_string(int(v)));
  };
  s.group_begin = [](uintptr_t, const char* verb, const char* object) {
    char name[48];
    undo_name(name, sizeof name, verb, object);
    fake.log.push_back(std::string("begin ") + name);
    return uintptr_t(1);
  };
  s.group_end = [](uintptr_t) { fake.log.push_back("end"); };
  s.mutegrp = group_of;
  s.drum_program = [] { return uintptr_t(0x500); };
  s.pad_muted = [](uintptr_t, int pad) {
    return int(std::find(fake.muted_pads.begin(), fake.muted_pads.end(), pad) != fake.muted_pads.end());
  };
  s.set_pad_mute = [](uintptr_t, uintptr_t, int pad, float v) {
    fake.log.push_back("pad " + std::to_string(pad) + " " + std::to_string(int(v)));
  };
  s.colour = [](uintptr_t t) { return of(t).colour; };
  // Cuts each channel down to a whole number, which the grid test relies on: 0x40 is 64, times
  // 0.55 is 35.2, giving 0x23.
  s.scale = [](uint32_t rgb, float f) {
    auto ch = [&](int sh) { return uint32_t(float((rgb >> sh) & 0xff) * f) << sh; };
    return ch(16) | ch(8) | ch(0);
  };
  s.mute_light = [](int on) { return fake.light = on, 1; };
  s.padled_override = [](const uint32_t* c) {
    fake.overrides++;
    if (c) memcpy(fake.override_colours, c, sizeof fake.override_colours);
    return c ? 1 : 0;
  };
  s.eraser = [] { return uintptr_t(fake.eraser ? 0xE0 : 0); };
  s.erase_emit = [](int param) { return fake.log.push_back("erase " + std::to_string(param)), 0; };
  s.select_track = [](uintptr_t t) { fake.log.push_back("select " + tname(t)); };
  s.track_dialog = [] { fake.log.push_back("track dialog"); };
  s.fader_track_volume = [] { return fake.track_volume; };
  return s;
}();

const std::string kNbsp = "\xC2\xA0";

struct TrackMute : testing::Test {
  void SetUp() override {
    fake = Fake{};
    fake.tracks = {{"kick g2"}, {"snare"}, {"hat g2"}};
    trkmute_use_stock(kStock, 0);
    trkmute_arm(1);
    // The module under test keeps its state between tests. The mode is switched off and any
    // workers this posts are run here, so that they neither run in the test nor leave lines in its
    // log.
    trkmute_mode_set(0);
    run_posted();
    fake.log.clear();
  }
  void run_posted() {
    while (!fake.posted.empty()) {
      auto fn = fake.posted.front();
      // Taken off the queue before the call, since a worker may post another, which this loop then
      // runs too.
      fake.posted.erase(fake.posted.begin());
      fn(nullptr);
    }
  }
  void enter() {
    trkmute_mode_set(1);
    run_posted();
    fake.log.clear();
  }
  void tap(int pad) {
    EXPECT_EQ(trkmute_pad(pad, 1, 0), 1);
    EXPECT_EQ(trkmute_pad(pad, 0, 1), 1);
  }
};

}  // namespace

TEST_F(TrackMute, HoldingMuteEntersOnlyWhenNothingHappenedMeanwhile) {
  const int kMute = 43;
  EXPECT_EQ(trkmute_note(kMute, 100, 0), 0);  // the press goes on to the stock
  ASSERT_EQ(fake.holds.size(), 1u);
  // The hold passes back the number it was started with. In the cases below the number of the
  // first press must no longer count once MUTE was released, pressed again or used with a pad.
  trkmute_hold_elapsed(fake.holds[0]);
  EXPECT_TRUE(trkmute_mode_on());
  EXPECT_EQ(trkmute_note(kMute, 0, 0), 0);

  struct Case {
    const char* what;
    void (*meanwhile)();
  } cases[] = {
      {"released early", [] { trkmute_note(43, 0, 0); }},
      {"pressed again", [] { trkmute_note(43, 0, 0), trkmute_note(43, 100, 0); }},
      {"MUTE + pad, the stock's pad mute", [] { EXPECT_EQ(trkmute_pad(0, 1, 0), 0); }},
  };
  for (const Case& c : cases) {
    trkmute_mode_set(0);
    fake.holds.clear();
    trkmute_note(kMute, 100, 0);
    c.meanwhile();
    trkmute_hold_elapsed(fake.holds[0]);
    EXPECT_FALSE(trkmute_mode_on()) << c.what;
    trkmute_note(kMute, 0, 0);
  }
  trkmute_mode_set(0);
  fake.hold = 0;
  fake.holds.clear();
  trkmute_note(kMute, 100, 0);
  EXPECT_TRUE(fake.holds.empty()) << "the setting is Off";
  trkmute_note(kMute, 0, 0);
}

TEST_F(TrackMute, MuteInTheModeLeavesItAndPadBankWithMuteToggles) {
  enter();
  EXPECT_EQ(trkmute_note(43, 100, 0), 1);
  EXPECT_FALSE(trkmute_mode_on());
  EXPECT_EQ(trkmute_note(43, 0, 0), 1) << "the release of a consumed press is consumed";
  fake.padbank = 1;
  EXPECT_EQ(trkmute_note(43, 100, 0), 1);
  EXPECT_TRUE(trkmute_mode_on());
  trkmute_note(43, 0, 0);
  EXPECT_EQ(trkmute_note(43, 100, 0), 1);
  EXPECT_FALSE(trkmute_mode_on());
  trkmute_note(43, 0, 0);
}

TEST_F(TrackMute, StockScreensAndModeSwitches) {
  enter();
  fake.question = 1;
  EXPECT_EQ(trkmute_note(43, 100, 0), 0) << "a Question gets MUTE";
  EXPECT_EQ(trkmute_pad(1, 1, 0), 0);
  EXPECT_TRUE(trkmute_mode_on());
  fake.question = 0;
  trkmute_note(43, 0, 0);
  trkmute_mode_switched(8363, 8364);
  EXPECT_TRUE(trkmute_mode_on()) << "REC on SEQ keeps it";
  trkmute_mode_switched(8364, 8360);
  EXPECT_FALSE(trkmute_mode_on());
  enter();
  EXPECT_EQ(trkmute_note(6, 100, 0), 0);
  EXPECT_FALSE(trkmute_mode_on()) << "SAMPLE ends it";
}

TEST_F(TrackMute, EachPadIsOneUndoStepWithItsMuteGroupInPadOrder) {
  enter();
  // Pressed as pad 1, then pad 0, but the worker writes pad 0 first: the order of the pads and not
  // of the presses.
  EXPECT_EQ(trkmute_pad(1, 1, 0), 1);
  EXPECT_EQ(trkmute_pad(0, 1, 0), 1);
  EXPECT_EQ(fake.posted.size(), 1u) << "one toggle worker for both";
  run_posted();
  EXPECT_EQ(fake.log, std::vector<std::string>({
                          "begin Mute" + kNbsp + "T01 ",
                          "T1 program 1",
                          "T3 program 1",  // hat g2 follows kick g2
                          "end",
                          "begin Mute" + kNbsp + "T02 ",
                          "T2 program 1",
                          "end",
                      }));
  EXPECT_EQ(trkmute_pad(1, 0, 1), 1);
  EXPECT_EQ(trkmute_pad(1, 0, 1), 0) << "only the taken press's release is consumed";
  fake.log.clear();
  tap(0);
  run_posted();
  EXPECT_EQ(fake.log, std::vector<std::string>(
                          {"begin Unmute" + kNbsp + "T01 ", "T1 program 0", "T3 program 0", "end"}));
}

TEST_F(TrackMute, MuteTypeChoosesTheBitAndUnmuteClearsBoth) {
  fake.mute_type = 1;
  trkmute_write(0x77, ref(1), 1);
  fake.mute_type = 0;
  // Set by hand, so it leaves no line in the log, and both bits are now on. The unmute has to
  // clear both even though mute_type again picks only the program's, or the track would stay
  // muted.
  fake.tracks[1].program_mute = 1;
  EXPECT_EQ(fake.log, std::vector<std::string>({"T2 track 1"}));
  EXPECT_TRUE(trkmute_muted(ref(1)));
  trkmute_write(0x77, ref(1), 0);
  EXPECT_EQ(fake.log, std::vector<std::string>({"T2 track 1", "T2 track 0", "T2 program 0"}));
  EXPECT_FALSE(trkmute_muted(ref(1)));
  EXPECT_FALSE(trkmute_muted(0));
}

TEST_F(TrackMute, APadWithoutATrackChangesNothingButIsSwallowed) {
  enter();
  tap(4);
  run_posted();
  EXPECT_TRUE(fake.log.empty());
}

// ERASE + pad asks the stock eraser about the track's mute automation with the track current,
// instead of toggling; a pad without a track, or no eraser, asks nothing.
TEST_F(TrackMute, ErasePadAsksForTheTracksAutomation) {
  enter();
  trkmute_note(9, 127, 0);
  tap(1);
  run_posted();
  EXPECT_EQ(fake.log, std::vector<std::string>({"select T2", "track dialog", "erase 256"}));
  EXPECT_EQ(fake.tracks[1].mute + fake.tracks[1].program_mute, 0);
  EXPECT_TRUE(trkmute_erase_armed());
  fake.log.clear();
  tap(0);  // already current: no select
  run_posted();
  tap(7);
  run_posted();
  fake.eraser = 0;
  tap(2);
  run_posted();
  EXPECT_EQ(fake.log, std::vector<std::string>({"track dialog", "erase 256"}));
  trkmute_note(9, 0, 0);
  // The arm lives in the module and not in the fake; forty cycles let it run out so that it does
  // not reach the next test.
  for (int i = 0; i < 40; i++) trkmute_erase_cycle();
}

// The erase arm lasts 2 s (40 cycles) when no question came, 1 s (20) after it closed; ERASE +
// FADER arms only in Track Volume mode with an eraser, and not again while armed.
TEST_F(TrackMute, TheEraseArmTimesOutAndTheFaderArmsIt) {
  EXPECT_EQ(trkmute_fader_erase(1), 0);
  EXPECT_FALSE(trkmute_erase_armed());
  fake.track_volume = 1;
  fake.eraser = 0;
  trkmute_fader_erase(1);
  EXPECT_FALSE(trkmute_erase_armed());
  fake.eraser = 1;
  EXPECT_EQ(trkmute_fader_erase(1), 0);
  // The second call finds the arm already set and opens nothing, which is why the log has a single
  // entry.
  trkmute_fader_erase(1);
  EXPECT_EQ(fake.log, std::vector<std::string>({"track dialog"}));
  for (int i = 0; i < 39; i++) trkmute_erase_cycle();
  EXPECT_TRUE(trkmute_erase_armed());
  trkmute_erase_cycle();
  EXPECT_FALSE(trkmute_erase_armed()) << "never seen: 2 s";

  trkmute_fader_erase(1);
  // Thirty of the forty cycles pass before the question opens. From then on the long limit no
  // longer applies, and once it closes a fresh count of 20 begins: 19 cycles leave it armed, the
  // next ends it.
  for (int i = 0; i < 30; i++) trkmute_erase_cycle();
  fake.question = 1;
  for (int i = 0; i < 100; i++) trkmute_erase_cycle();
  EXPECT_TRUE(trkmute_erase_armed()) << "the question is open";
  fake.question = 0;
  for (int i = 0; i < 19; i++) trkmute_erase_cycle();
  EXPECT_TRUE(trkmute_erase_armed());
  trkmute_erase_cycle();
  EXPECT_FALSE(trkmute_erase_armed()) << "closed: 1 s";
}

TEST(TrackMuteTables, EraseTitles) {
  // A name equal to the track's default counts as no name, so Track 3 on track 3 becomes Track 03,
  // while Track 4 on track 3 is kept. The long name stops after 23 bytes; with "T12 " that makes
  // 27, still inside the 32 of the buffer, so the cut is the title's own limit.
  struct {
    const char* name;
    int number;
    const char* title;
  } cases[] = {
      {"Kick", 3, "T03 Kick"},
      {"", 3, "Track 03"},
      {"Track 3", 3, "Track 03"},
      {"Track 4", 3, "T03 Track 4"},
      {"A name longer than twenty-three", 12, "T12 A name longer than twen"},
  };
  for (const auto& c : cases) {
    char out[32];
    trkmute_erase_title(c.name, c.number, out, sizeof out);
    EXPECT_STREQ(out, c.title) << c.name;
  }
}

TEST_F(TrackMute, ShiftMuteUnmutesAllInOneStepAndStays) {
  enter();
  fake.tracks[0].mute = 1;
  // Track 1 has only its own bit set and track 3 only its program's; the log shows one write for
  // each, as bits already clear are not written.
  fake.tracks[2].program_mute = 1;
  EXPECT_EQ(trkmute_note(43, 100, 1), 1);
  run_posted();
  EXPECT_TRUE(trkmute_mode_on());
  EXPECT_EQ(fake.log, std::vector<std::string>({"begin Unmute" + kNbsp + "All" + kNbsp + "Tracks ", "T1 track 0",
                                                "T3 program 0", "end"}));
  fake.log.clear();
  trkmute_unmute_tracks();
  EXPECT_TRUE(fake.log.empty()) << "nothing muted: no step";
}

TEST_F(TrackMute, AllMutesIsOneStepNamedForWhatItUnmutes) {
  fake.muted_pads = {3, 70};
  trkmute_unmute_pads();
  EXPECT_EQ(fake.log, std::vector<std::string>({"begin Unmute" + kNbsp + "All" + kNbsp + "Pads ", "pad 3 0", "pad 70 0",
                                                "end"}));
  fake.log.clear();
  // One muted track next to a muted pad widens the step: its name drops the word Pads and the
  // track is unmuted in the same undo group.
  fake.muted_pads = {3};
  fake.tracks[1].mute = 1;
  trkmute_unmute_pads();
  EXPECT_EQ(fake.log, std::vector<std::string>({"begin Unmute" + kNbsp + "All ", "pad 3 0", "T2 track 0", "end"}));
  fake.log.clear();
  fake.muted_pads.clear();
  trkmute_unmute_pads();
  EXPECT_TRUE(fake.log.empty());
}

TEST_F(TrackMute, GridAndPadColours) {
  fake.tracks = {{"Track 1", 0, 0, 1, 0x204060}, {"loop g3", 1}, {"", 0, 0, 0}};
  track_grid g;
  uint32_t colours[16];
  trkmute_grid_fill(&g, colours);
  EXPECT_EQ(g.count, 3);
  EXPECT_EQ(g.current, 0);
  EXPECT_STREQ(g.name[0], "") << "the default name counts as none";
  EXPECT_STREQ(g.name[1], "loop g3");
  EXPECT_EQ(g.mutegrp[1], 3);
  EXPECT_EQ(g.colour[0], uint32_t(0x112334)) << "scaled by 0.55";
  EXPECT_EQ(g.colour[1], 0u) << "muted: outline only";
  EXPECT_EQ(g.colour[2], 0x2E2E33u) << "no colour";
  EXPECT_EQ(colours[0], 0x00FF00u);
  EXPECT_EQ(colours[1], 0xFF0000u);
  EXPECT_EQ(colours[2], 0u) << "no program";
  EXPECT_EQ(colours[3], 0u);
  uint32_t pick[16];
  // The count covers the track without a program too. Pad 0's green is dimmed from 0xFF to 0x26
  // here, while pad 1 keeps its full red.
  EXPECT_EQ(trkmute_pick_rgb(pick, 1), 3);
  EXPECT_EQ(pick[0], 0x002600u);
  EXPECT_EQ(pick[1], 0xFF0000u);
  EXPECT_EQ(pick[3], 0u);
}

TEST_F(TrackMute, TheModeBlinksMuteAndHoldsThePadLights) {
  enter();
  EXPECT_EQ(fake.light, 1);
  EXPECT_TRUE(trkmute_leds_on());
  EXPECT_EQ(fake.override_colours[0], 0x00FF00u);
  int before = fake.overrides;
  trkmute_leds_update();
  EXPECT_EQ(fake.overrides, before) << "the same colours are not sent again";
  trkmute_mode_set(0);
  run_posted();
  EXPECT_EQ(fake.light, 0);
  EXPECT_FALSE(trkmute_leds_on());
}

TEST(TrackMuteTables, CoversAndLights) {
  fake = Fake{};
  trkmute_use_stock(kStock, 0);
  trkmute_mode_set(1);
  struct {
    int question, note_repeat, other, cover;
  } covers[] = {{0, 0, 0, 0}, {1, 0, 0, 3}, {0, 1, 1, 1}, {0, 0, 1, 3}};
  // Note repeat wins over another screen, giving 1 where the other screen alone gives 3.
  for (auto& c : covers) {
    fake.question = c.question, fake.note_repeat = c.note_repeat, fake.other_screen = c.other;
    EXPECT_EQ(trkmute_cover(), c.cover);
  }
  trkmute_mode_set(0);
  EXPECT_EQ(trkmute_cover(), -1);

  EXPECT_EQ(trkmute_stock_mute_light(0, 1, 1), 0);
  EXPECT_EQ(trkmute_stock_mute_light(1, 1, 1), 3);
  EXPECT_EQ(trkmute_stock_mute_light(1, 0, 1), 2);
  EXPECT_EQ(trkmute_stock_mute_light(1, 0, 0), 1);
}

// ---- mutes that belong to each sequence ----

TEST(TrackMutePerSequence, CommandsBindToTheirSequenceAndRedirectOnlyElsewhere) {
  // The result is the sequence number plus 1, which leaves 0 to mean not bound: sequence 0 gives
  // 1. A waiting target goes before the current sequence, so with target 6 and current 4 the
  // result further down is 7.
  EXPECT_EQ(trkmute_bind(1, 0), 1);
  EXPECT_EQ(trkmute_bind(0, 4), 0) << "not a mute";
  EXPECT_EQ(trkmute_bind(1, -1), 0) << "no current sequence";
  trkmute_set_target(6);
  EXPECT_EQ(trkmute_bind(0, 4), 0);
  EXPECT_EQ(trkmute_target(), 6) << "another parameter leaves the target alone";
  EXPECT_EQ(trkmute_bind(1, 4), 7);
  EXPECT_EQ(trkmute_target(), -1) << "consumed";

  // bound is again the number plus 1: bound 1 with sequence 1 current redirects to sequence 0. The
  // rest give -1: bound 1 is already the current sequence 0, 0 is not bound, 40 lies beyond the 32
  // sequences, and -2 is no current sequence.
  struct {
    int bound, current, sequences, target;
  } cases[] = {{1, 1, 32, 0}, {1, 0, 32, -1}, {0, 1, 32, -1}, {40, 1, 32, -1}, {2, -2, 32, -1}};
  for (auto& c : cases) EXPECT_EQ(trkmute_redirect(c.bound, c.current, c.sequences), c.target) << c.bound << " " << c.current;
}

namespace {
int stock_steps, writes, clip_takes;
// Returns 7, so the result of a step shows whether the stock ran.
uint64_t stock_step(uintptr_t) { return stock_steps++, 7; }
int write_value(uintptr_t, int, int, float) { return writes++, clip_takes; }
}  // namespace

TEST(TrackMutePerSequence, ADoOrUndoElsewhereGoesIntoTheStoredValuesOrElseTheStock) {
  struct {
    const char* what;
    int target, first, undo, takes;
    int stock, wrote, first_after;
  } cases[] = {
      {"no redirect: the stock", -1, 0, 0, 1, 1, 0, 0},
      {"the first execution is the stock's", 2, 1, 0, 1, 1, 0, 1},
      {"do elsewhere: stored only", 2, 0, 0, 1, 0, 1, 0},
      {"undo elsewhere: stored, first flag cleared", 2, 1, 1, 1, 0, 1, 0},
      {"no clip took it: the stock after all", 2, 1, 1, 0, 1, 1, 1},
  };
  for (auto& c : cases) {
    stock_steps = writes = 0;
    clip_takes = c.takes;
    // Passed by address because the step may clear it: an undo elsewhere takes 1 to 0, but when no
    // clip takes the value it stays 1 and the stock runs.
    uint8_t first = uint8_t(c.first);
    uint64_t r = trkmute_command_step({0x40, c.target, &first, c.undo, 0x50, 0, 1.0f, write_value, stock_step});
    EXPECT_EQ(stock_steps, c.stock) << c.what;
    EXPECT_EQ(writes, c.wrote) << c.what;
    EXPECT_EQ(first & 1, c.first_after) << c.what;
    EXPECT_EQ(r, c.stock ? 7u : 0u) << c.what;
  }
}

// Value lists as a loaded project may hold them: the right node, a broken next pointer, a cycle
// and a list too long to walk.
TEST(TrackMutePerSequence, ValueWalksAreBounded) {
  // Field order and sizes have to match what the walk reads from raw addresses: the next pointer,
  // two 32-bit numbers, then the value.
  struct Node {
    Node* next;
    int32_t id, target;
    float value;
    int32_t reserved;
  };
  // b has the wanted id 256 but target 256, so finding 1.0 in c proves that both numbers are
  // compared.
  Node c{nullptr, 256, 257, 1.0f, 0}, b{&c, 256, 256, 0.0f, 0}, a{&b, 526, 3, 1.0f, 0};
  float v = -1;
  EXPECT_TRUE(trkmute_walk_value(uintptr_t(&a), 256, 257, &v));
  EXPECT_EQ(v, 1.0f);
  // An id that no node has makes the walk go on to the end, where the next two cases put a bad
  // link.
  EXPECT_FALSE(trkmute_walk_value(uintptr_t(&a), 7, 257, &v));
  c.next = reinterpret_cast<Node*>(uintptr_t(0x10));  // unmapped
  EXPECT_FALSE(trkmute_walk_value(uintptr_t(&a), 7, 257, &v));
  c.next = &a;  // a cycle
  EXPECT_FALSE(trkmute_walk_value(uintptr_t(&a), 7, 257, &v));
  std::vector<Node> many(1000000);
  for (size_t i = 0; i + 1 < many.size(); i++) many[i] = {&many[i + 1], 1, 1, 0.0f, 0};
  // Only the last node matches, so false here means the walk gave up before it got there.
  many.back() = {nullptr, 256, 256, 1.0f, 0};
  EXPECT_FALSE(trkmute_walk_value(uintptr_t(&many[0]), 256, 256, &v)) << "beyond the walk's bound";
}

// The erase filter: the stock's own matches stand; a track erase (its first id 256 or 7) takes
// the track's mute or its program's volume automation, from closures met while armed.
TEST_F(TrackMute, TheEraseFilterTakesOnlyTheTrackAutomation) {
  // Only a number to compare: no object is laid out there, so the filter must not read through it.
  const uintptr_t closure = 0x1000;
  // The arguments are the stock's own answer, the closure, the number of ids in the filter and its
  // first id, then the kind, parameter and target being tested.
  EXPECT_EQ(trkmute_erase_filter(0, closure, 1, 256, 1, 256, 256), 0) << "not armed: a new closure";
  EXPECT_EQ(trkmute_erase_filter(1, closure, 1, 12, 2, 12, 0), 1) << "the stock's own match";
  fake.track_volume = 1;
  trkmute_fader_erase(1);
  // In these rows kind 1 matches a mute only with target 256, kind 2 with 256 or 257, and volume
  // matches only as kind 2 with target 257. The parameter must also equal the filter's first id.
  struct {
    const char* what;
    int ids, first, kind, param, target, want;
  } cases[] = {
      {"no ids", 0, 256, 1, 256, 256, 0},
      {"a pad's filter", 1, 12, 1, 256, 256, 0},
      {"track mute, kind 1", 1, 256, 1, 256, 256, 1},
      {"kind 1 on the program", 1, 256, 1, 256, 257, 0},
      {"track mute, kind 2", 1, 256, 2, 256, 256, 1},
      {"program mute", 2, 256, 2, 256, 257, 1},
      {"a pad's mute", 1, 256, 2, 256, 3, 0},
      {"the volume, asked for mutes", 1, 256, 2, 7, 257, 0},
      {"program volume", 1, 7, 2, 7, 257, 1},
      {"program volume, kind 1", 1, 7, 1, 7, 257, 0},
      {"a pad's volume", 1, 7, 2, 7, 5, 0},
      {"a note", 1, 256, 3, 256, 256, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(trkmute_erase_filter(0, closure, c.ids, c.first, c.kind, c.param, c.target), c.want) << c.what;
}

// The closures a track erase took are kept, the last 8: after the arm ends they still take (an
// erase goes on after its question closed); a ninth pushes out the first.
TEST_F(TrackMute, TheEraseFilterKeepsTheLastEightClosures) {
  fake.track_volume = 1;
  trkmute_fader_erase(1);
  // Closures 0x10 to 0x90 are nine, one more than is kept, so the last call drops 0x10.
  for (uintptr_t c = 1; c <= 9; c++) EXPECT_EQ(trkmute_erase_filter(0, c * 0x10, 1, 256, 1, 256, 256), 1) << c;
  for (int i = 0; i < 40; i++) trkmute_erase_cycle();
  ASSERT_FALSE(trkmute_erase_armed());
  // A refused closure must not be stored, or this call would push out 0x20, the oldest one still
  // kept.
  EXPECT_EQ(trkmute_erase_filter(0, 0x10, 1, 256, 1, 256, 256), 0) << "pushed out";
  for (uintptr_t c = 2; c <= 9; c++) EXPECT_EQ(trkmute_erase_filter(0, c * 0x10, 1, 256, 1, 256, 256), 1) << c;
  EXPECT_EQ(trkmute_erase_filter(0, 0xA0, 1, 256, 1, 256, 256), 0) << "new, not armed";
  // Taken by its address alone: it was stored under filter 256 and still matches with 7.
  EXPECT_EQ(trkmute_erase_filter(0, 0x20, 1, 7, 2, 7, 257), 1) << "a kept closure, filter 7";
}
