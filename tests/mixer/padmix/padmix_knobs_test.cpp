// Pad Mix's strip knobs over a stock world: K1's volume through the soft takeover, the Multi
// Select volume gesture and its undo step, K3's output route and SHIFT+K3's MIDI channel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "log_capture.h"
#include "mixer/outroute.h"
#include "mixer/padmix/padmix_history.h"
#include "mixer/padmix/padmix_input.h"
#include "mixer/padmix/padmix_knobs.h"
#include "mixer/padmix/padmix_turns.h"
#include "padmix_later.h"
#include "padmix_world.h"
#include "sequencer/stepscr/stepscr_stock.h"
#include "ui/ktake.h"

using namespace padmix_world;

namespace {

struct live_write {
  uintptr_t program;
  int target, param;
  float value;
};
struct command {
  uintptr_t object;
  int target, param;
  float value, before;
};

struct knob_fakes {
  std::vector<live_write> live;
  std::vector<command> commands;
  std::vector<std::pair<uintptr_t, outroute_option>> routes;
  std::string group;
  int groups = 0, mode = kTakeJump;
};
knob_fakes* F;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

float volume_of(uintptr_t program) { return get<float>(program + L::program_owner + L::owner_volume); }

struct PadmixKnobs : ::testing::Test {
  world w;
  knob_fakes fakes;
  padmix_knob_stock ks{};
  stepscr_fns fns{};

  void SetUp() override {
    F = &fakes;
    ks.write_param = [](uintptr_t program, int target, int param, float value) {
      F->live.push_back({program, target, param, value});
      if (target == 257) current->set_volume(program, value);
    };
    w.stock.program_param = [](uintptr_t program, int target, int) {
      return target == 257 ? volume_of(program) : 0.0f;  // a pad's level is its own field
    };
    w.stock.set_output_route = [](uintptr_t cell, const void* record) {
      memcpy(reinterpret_cast<void*>(cell), record, L::route_size);
      outroute_option o{get<int32_t>(cell + L::route_type), get<int32_t>(cell + L::route_index), 3};
      F->routes.push_back({cell, o});
    };
    w.stock.takeover_mode = [] { return F->mode; };
    padmix_knobs_use(&ks);
    w.stock.param_command = [](uintptr_t, uintptr_t object, int target, int param, int, float value, float before) {
      F->commands.push_back({object, target, param, value, before});
    };
    fns.string_make = [](void* s, const char* text) {
      if (text[0]) F->group = text;
      memset(s, 0, L::stock_string_size);
    };
    fns.string_free = [](void*) {};
    fns.group_begin = [](void*, uintptr_t, const void*, const void*) { F->groups++; };
    fns.group_end = [](void*) {};
    stepscr_use_fns(&fns);
    ktake_use_clock([] { return current->clock; });
    outroute_use({knobfx_route, nullptr, knobfx_submix_count, nullptr});
  }
  void TearDown() override {
    padmix_msel_volume_forget();  // a gesture left open would outlive its world
    stepscr_use_fns(nullptr);
    ktake_use_clock(nullptr);
  }

  // A turn of knob i (0..2) as the control parser hands it on.
  static void turn(int i) {
    ktake_cc(i);
    kphys_cc(padmix_kphys(i), i);
  }
  static void k1(int level, int value) {
    turn(0);
    padmix_pending_st().volume = padmix_request_word({value, level});
    padmix_volume_write();
  }
  static void k3(int level, int value) {
    turn(2);
    padmix_pending_st().output = padmix_request_word({value, level});
    padmix_output_write();
  }
  static void midi(int track, int value) {
    turn(2);
    padmix_pending_st().midich = padmix_request_word({.value = value, .number = track});
    padmix_midich_step();
  }
};

TEST(PadmixKnobMaths, GainRoutesMidiPositionsAndScaling) {
  struct {
    float volume, gain;
  } gains[] = {{L::volume_unity, 1.0f}, {0, 0}, {1, 1.9952623f}, {L::volume_unity / 2, 0.25f}};
  for (const auto& c : gains) EXPECT_NEAR(padmix_gain_of(c.volume), c.gain, 1e-5) << c.volume;

  struct {
    int value, count, index;
  } jumps[] = {{0, 3, 0}, {127, 3, 2}, {64, 3, 1}, {31, 3, 0}, {32, 3, 1}, {100, 1, 0}, {127, 34, 33}};
  for (const auto& c : jumps) EXPECT_EQ(padmix_route_jump(c.value, c.count), c.index) << c.value << "/" << c.count;

  struct {
    int channel, position;
  } positions[] = {{17, 0}, {0, 1}, {1, 2}, {16, 17}};
  for (const auto& c : positions) {
    EXPECT_EQ(padmix_midich_position(c.channel), c.position) << c.channel;
    EXPECT_EQ(padmix_midich_of_position(c.position), c.channel) << c.position;
  }

  struct {
    float start, out, anchor, scaled;
  } scales[] = {{0.25f, 0.6f, 0.5f, 0.3f}, {0.8f, 1.0f, 0.5f, 1.0f}, {0.4f, 0.9f, 0, 0.4f}, {0.4f, 0, 0.5f, 0}};
  for (const auto& c : scales)
    EXPECT_NEAR(padmix_msel_scaled(c.start, c.out, c.anchor), c.scaled, 1e-6) << c.start << " " << c.anchor;
}

// K1 writes the volume as an undoable stock write and the view record follows at once.
TEST_F(PadmixKnobs, VolumeWritesAndTheViewFollows) {
  uintptr_t drums = w.add_track("Drums", true);
  uintptr_t program = w.program_of(drums);
  padmix_st().level = PM_TRACK;
  padmix_refresh();
  k1(PM_TRACK, 127);
  ASSERT_EQ(w.writes.size(), 1u);
  EXPECT_EQ(w.writes[0].program, program);
  EXPECT_EQ(w.writes[0].target, 257);
  EXPECT_EQ(w.writes[0].id, 7);
  EXPECT_FLOAT_EQ(w.writes[0].value, 1.0f);
  padmix_view v;
  padmix_view_copy(&v);
  EXPECT_FLOAT_EQ(v.volume, 1.0f);
  EXPECT_NEAR(v.gain, 1.9952623f, 1e-5);
  EXPECT_TRUE(fakes.live.empty()) << "without Multi Select nothing is written live";
}

// Each refusal writes nothing.
TEST_F(PadmixKnobs, RefusedVolumeTurnsWriteNothing) {
  struct {
    const char* why;
    float volume;
    int value, mode;
    bool writer;
  } cases[] = {
      {"volume above 1", 1.5f, 127, kTakeJump, true},
      {"volume below 0", -0.1f, 127, kTakeJump, true},
      {"no input", 0.5f, -1, kTakeJump, true},
      {"no writer", 0.5f, 127, kTakeJump, false},
      {"the same value", 64.0f / 127, 64, kTakeJump, true},
      {"pickup not reached", 0.9f, 0, kTakePickup, true},
  };
  uintptr_t drums = w.add_track("Drums", true);
  for (const auto& c : cases) {
    w.set_volume(w.program_of(drums), c.volume);
    put(w.setter.at(), c.writer ? uintptr_t(setter_vtable) : uintptr_t(0));
    fakes.mode = c.mode;
    k1(PM_TRACK, c.value);
    EXPECT_TRUE(w.writes.empty()) << c.why;
    w.clock += 1000;
  }
}

// All tracks share K1's takeover identity: right after a write the next track takes the knob as
// it stands; once the last write is 400 ms old and its volume differs, pickup starts again.
TEST_F(PadmixKnobs, TracksShareTheVolumeTakeover) {
  uintptr_t a = w.add_track("A", true), b = w.add_track("B", true);
  fakes.mode = kTakePickup;
  k1(PM_TRACK, 80);
  EXPECT_TRUE(w.writes.empty()) << "below the volume: waits for pickup";
  k1(PM_TRACK, 100);
  ASSERT_EQ(w.writes.size(), 1u) << "the knob passed the volume";
  EXPECT_EQ(w.writes[0].program, w.program_of(a));
  w.set_volume(w.program_of(a), w.writes[0].value);

  w.set_volume(w.program_of(b), 0.2f);
  w.select(b);
  w.clock += 100;
  k1(PM_TRACK, 102);
  ASSERT_EQ(w.writes.size(), 2u) << "right after: no pickup on the second track";
  EXPECT_EQ(w.writes[1].program, w.program_of(b));
  EXPECT_FLOAT_EQ(w.writes[1].value, 102.0f / 127);

  w.set_volume(w.program_of(b), 0.2f);  // moved elsewhere
  w.clock += 500;
  k1(PM_TRACK, 104);
  EXPECT_EQ(w.writes.size(), 2u) << "an old write and another volume: pickup again";
}

// Every pad of the level has a takeover of its own: another pad waits for pickup at once.
TEST_F(PadmixKnobs, EachPadPicksUpOnItsOwn) {
  w.add_track("Drums", true);
  fakes.mode = kTakePickup;
  for (int p : {3, 4}) put(w.instr_of(p) + L::instr_volume, 0.5f);  // the pads' own levels
  w.pad = 3;
  k1(PM_PAD, 60);
  k1(PM_PAD, 70);
  ASSERT_EQ(w.writes.size(), 1u);
  EXPECT_EQ(w.writes[0].target, 3);
  EXPECT_EQ(w.writes[0].id, 518);
  w.pad = 4;
  w.clock += 100;
  k1(PM_PAD, 72);
  EXPECT_EQ(w.writes.size(), 1u) << "pad 4 stands at 0.5, the knob above it";
}

struct PadmixMselVolume : PadmixKnobs {
  uintptr_t a = 0, b = 0, c = 0;
  void SetUp() override {
    PadmixKnobs::SetUp();
    a = w.program_of(w.add_track("A", true));
    b = w.program_of(w.add_track("B", true));
    c = w.program_of(w.add_track("C", true));
    w.set_volume(a, 0.5f);
    w.set_volume(b, 0.25f);
    w.set_volume(c, 1.5f);
    later_msel(PM_TRACK, 0b111);
  }
  void TearDown() override {
    later_msel(0, 0);
    PadmixKnobs::TearDown();
  }
  float live_of(uintptr_t program) const {
    for (auto it = fakes.live.rbegin(); it != fakes.live.rend(); ++it)
      if (it->program == program) return it->value;
    return -1;
  }
};

// The focus moves to its value, the others in proportion (a volume outside 0..1 starts at 0);
// the commit makes one undo step of the changed items, from their start values.
TEST_F(PadmixMselVolume, OthersFollowInProportionAndCommitAsOneStep) {
  ASSERT_EQ(padmix_msel_volume_move(PM_TRACK, 0, 0.5f, 0.6f), 1);
  EXPECT_FLOAT_EQ(live_of(a), 0.6f);
  EXPECT_FLOAT_EQ(live_of(b), 0.3f);
  EXPECT_EQ(live_of(c), -1) << "0 stays 0";
  EXPECT_NE(padmix_msel_volume_changed_ms(), 0);
  padmix_msel_volume_commit();
  EXPECT_EQ(padmix_msel_volume_changed_ms(), 0);
  EXPECT_EQ(fakes.group, "Multi Select 3 Tracks");
  EXPECT_EQ(fakes.groups, 1);
  ASSERT_EQ(fakes.commands.size(), 2u);
  EXPECT_EQ(fakes.commands[0].object, a);
  EXPECT_FLOAT_EQ(fakes.commands[0].value, 0.6f);
  EXPECT_FLOAT_EQ(fakes.commands[0].before, 0.5f);
  EXPECT_EQ(fakes.commands[1].object, b);
  EXPECT_EQ(fakes.commands[1].target, 257);
  EXPECT_EQ(fakes.commands[1].param, 7);
  EXPECT_FLOAT_EQ(fakes.commands[1].before, 0.25f);
  EXPECT_TRUE(contains(log_text(), "padmix: Multi Select volume of 3 Tracks: 2 undoable writes (one undo step)\n"));
  padmix_msel_volume_commit();
  EXPECT_EQ(fakes.groups, 1) << "a commit runs once per gesture";
}

// A gesture within 300 ms of the last one's end starts from what that one wrote; later from
// the stock's value.
TEST_F(PadmixMselVolume, AQuickNextGestureInheritsTheWrittenValues) {
  struct {
    int64_t after_ms;
    float b_moves_to;
  } cases[] = {{100, 0.15f}, {400, 0.45f}};
  float anchor = 0.5f;
  padmix_msel_volume_move(PM_TRACK, 0, anchor, 0.6f);  // b written 0.3
  for (const auto& k : cases) {
    padmix_msel_volume_commit();
    w.set_volume(b, 0.9f);  // the stock reports another value than the one written
    w.clock += k.after_ms;
    anchor = volume_of(a);
    padmix_msel_volume_move(PM_TRACK, 0, anchor, anchor / 2);
    EXPECT_NEAR(live_of(b), k.b_moves_to, 1e-6) << k.after_ms;
  }
}

TEST_F(PadmixMselVolume, AnchorAtMinusInfinityLeavesTheOthers) {
  w.set_volume(a, 0);
  ASSERT_EQ(padmix_msel_volume_move(PM_TRACK, 0, 0, 0.5f), 1);
  EXPECT_FLOAT_EQ(live_of(a), 0.5f);
  EXPECT_EQ(live_of(b), -1);
  EXPECT_TRUE(contains(log_text(), "padmix: Multi Select volume: the focus is at -inf, the others stay\n"));
}

TEST_F(PadmixMselVolume, AFocusOutsideTheSetIsNoGesture) {
  later_msel(PM_TRACK, 0b110);
  EXPECT_EQ(padmix_msel_volume_move(PM_TRACK, 0, 0.5f, 0.6f), 0);
  EXPECT_TRUE(fakes.live.empty());
  EXPECT_EQ(padmix_msel_volume_changed_ms(), 0);
}

// Without a writer or with REC armed the live values stay and no undo step is made.
TEST_F(PadmixMselVolume, CommitRefusals) {
  small sequencer, states, record;
  put(w.controller.at() + L::controller_sequencer, sequencer.at());
  put(sequencer.at() + L::seq_playstates, states.at());
  put(states.at() + L::playstates_record, record.at());
  struct {
    bool writer, armed;
    const char* line;
  } cases[] = {{false, false, "padmix: Multi Select volume: no writer, 3 items without undo\n"},
               {true, true, "padmix: Multi Select volume of 3 items: REC armed, no undo step\n"}};
  for (const auto& k : cases) {
    put(w.setter.at(), k.writer ? uintptr_t(setter_vtable) : uintptr_t(0));
    put(record.at() + L::record_armed, uint32_t(k.armed));
    padmix_msel_volume_move(PM_TRACK, 0, volume_of(a), volume_of(a) + 0.1f);
    padmix_msel_volume_commit();
    EXPECT_TRUE(contains(log_text(), k.line)) << k.line;
    w.clock += 1000;
  }
  EXPECT_TRUE(fakes.commands.empty());
  EXPECT_EQ(fakes.groups, 0);
  EXPECT_FLOAT_EQ(volume_of(a), 0.7f) << "the live values stay";
}

// A gesture that changed nothing makes no group and no line; forgetting the history (a project
// load) drops a pending gesture uncommitted.
TEST_F(PadmixMselVolume, NothingChangedOrForgottenMakesNoStep) {
  padmix_msel_volume_move(PM_TRACK, 0, 0.5f, 0.6f);
  padmix_msel_volume_move(PM_TRACK, 0, 0.5f, 0.5f);  // back where every item started
  padmix_msel_volume_commit();
  padmix_msel_volume_move(PM_TRACK, 0, 0.5f, 0.7f);
  padmix_history(0, -1);
  EXPECT_EQ(padmix_msel_volume_changed_ms(), 0);
  padmix_msel_volume_commit();
  EXPECT_EQ(fakes.groups, 0);
  EXPECT_TRUE(fakes.commands.empty());
  EXPECT_FALSE(contains(log_text(), "padmix: Multi Select volume of")) << log_text();
}

// K1 and K3 on a Multi Select set through their jobs: the set applies unless REC is armed or
// the focus is outside it; a pending volume gesture of another focus or version is committed
// before the new one starts.
TEST_F(PadmixMselVolume, KnobJobsOverASet) {
  padmix_hist_stock hs{};  // the batch writes only with the history's stock table
  padmix_hist_use(&hs);
  w.add_submixes(2);
  small seq, states, record;
  put(w.controller.at() + L::controller_sequencer, seq.at());
  put(seq.at() + L::seq_playstates, states.at());
  put(states.at() + L::playstates_record, record.at());
  padmix_st().open = 1, padmix_st().level = PM_TRACK;
  padmix_refresh();
  struct {
    const char* name;
    int knob, armed;
    unsigned has;
    void (*before)();
    size_t stock_writes, set_writes;  // K1: set_param, live writes (with the `before` gesture's);
                                      // K3: the knob's route setter, the batch's
    int groups;
  } cases[] = {
      {"K1 over the set", 1, 0, 0b111, nullptr, 0, 2, 0},
      {"K1 REC armed", 1, 1, 0b111, nullptr, 1, 0, 0},
      {"K1 focus outside", 1, 0, 0b110, nullptr, 1, 0, 0},
      {"K1 after another focus", 1, 0, 0b111, [] { padmix_msel_volume_move(PM_TRACK, 1, 0.25f, 0.3f); }, 0, 4, 1},
      {"K1 after another level", 1, 0, 0b111,
       [] {
         later_msel(PM_SUBMIX, 0b111);
         padmix_msel_volume_move(PM_SUBMIX, 0, 0.5f, 0.6f);
         later_msel(PM_TRACK, 0b111);
       },
       0, 4, 1},
      {"K1 after another version", 1, 0, 0b111,
       [] {
         padmix_msel_volume_move(PM_TRACK, 0, 0.5f, 0.6f);
         later_msel(PM_TRACK, 0b111);
       },
       0, 4, 1},
      {"K3 over the set", 3, 0, 0b111, nullptr, 0, 3, 0},
      {"K3 REC armed", 3, 1, 0b111, nullptr, 0, 1, 0},
  };
  for (const auto& c : cases) {
    padmix_history(0, -1);
    later_msel(PM_TRACK, c.has);
    put(record.at() + L::record_armed, uint32_t(c.armed));
    w.set_volume(a, 0.5f), w.set_volume(b, 0.25f), w.set_volume(this->c, 1.5f);  // outside 0..1: C stays at 0
    for (uintptr_t p : {a, b, this->c}) knobfx_route(p + L::program_strip + L::strip_route, 0, 0);
    w.clock += 1000;
    w.writes.clear(), fakes.live.clear(), fakes.routes.clear(), fakes.groups = 0;
    if (c.before) c.before();
    size_t before = log_text().size();
    if (c.knob == 1) {
      k1(PM_TRACK, 100);
    } else {
      k3(PM_TRACK, 127);
    }
    std::string log = log_text().substr(before);
    // a route goes through the one stock setter, staged over the set or written alone
    if (c.knob == 1) {
      EXPECT_EQ(w.writes.size(), c.stock_writes) << c.name << "\n" << log;
      EXPECT_EQ(fakes.live.size(), c.set_writes) << c.name << "\n" << log;
    } else {
      EXPECT_EQ(fakes.routes.size(), c.stock_writes + c.set_writes) << c.name << "\n" << log;
    }
    EXPECT_EQ(fakes.groups, c.groups) << c.name;
    if (c.knob == 3) {
      EXPECT_EQ(contains(log, " (Multi Select)"), !c.armed) << c.name << "\n" << log;
    }
  }
  padmix_history(0, -1);
  padmix_hist_use(nullptr);
  later_msel(0, 0);
  padmix_st().open = 0;
}

// A route off the option list jumps to the knob's position; one in the list moves by takeover.
TEST_F(PadmixKnobs, OutputJumpsOntoTheListThenFollowsTheKnob) {
  w.add_submixes(2);
  uintptr_t program = w.program_of(w.add_track("Drums", true));
  uintptr_t cell = program + L::program_strip + L::strip_route;
  k3(PM_TRACK, 64);  // Track level: Sub 1, Sub 2, Master; the strip's (0,0) is none of them
  ASSERT_EQ(fakes.routes.size(), 1u);
  EXPECT_EQ(fakes.routes[0].first, cell);
  EXPECT_EQ(fakes.routes[0].second.type, 1);
  EXPECT_EQ(fakes.routes[0].second.index, 1);
  k3(PM_TRACK, 127);
  ASSERT_EQ(fakes.routes.size(), 2u);
  EXPECT_EQ(fakes.routes[1].second.type, 2);
  EXPECT_EQ(fakes.routes[1].second.index, 0);
  k3(PM_TRACK, 126);
  k3(PM_MASTER, 0);
  EXPECT_EQ(fakes.routes.size(), 2u) << "the same route, then a level without Out";
  std::string log = log_text();
  EXPECT_TRUE(contains(log, "padmix: Track output := (1,1) bitmap 3\n")) << log;
  EXPECT_TRUE(contains(log, "padmix: Track output := (2,0) bitmap 3\n")) << log;
}

// SHIFT+K3 over the 18 positions: Off first, then Glob. and the 16 channels; a track without a
// name, or the new-track strip, changes nothing.
TEST_F(PadmixKnobs, MidiChannelPositions) {
  uintptr_t drums = w.add_track("Drums", true);
  midi(-1, 30);
  midi(1, 0);
  std::string log = log_text();
  EXPECT_TRUE(contains(log, "padmix: MIDI channel of 'Drums' 0 -> 3 -- not stored\n")) << log;
  EXPECT_TRUE(contains(log, "padmix: MIDI channel of 'Drums' 0 -> 17 -- not stored\n")) << log;
  w.rename(drums, "");
  midi(-1, 127);
  padmix_st().new_track_pending = 1;
  w.rename(drums, "Drums");
  midi(-1, 127);
  padmix_st().new_track_pending = 0;
  EXPECT_EQ(count_of(log_text(), "padmix: MIDI channel of"), 2);
}

}  // namespace
