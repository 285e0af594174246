// Pad Mix group writes and their history: Out and Mute Grp batches committed as one undo step
// each and replayed on Undo and Redo, the refusals, the ring's reuse, the pad Mute Grp commit.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "log_capture.h"
#include "mixer/padmix/padmix_history.h"
#include "mixer/padmix/padmix_input.h"
#include "padmix_later.h"
#include "padmix_world.h"
#include "ui/ktake.h"

using namespace padmix_world;

namespace {

// The stock history and side file as the fakes keep them.
struct hist_fake {
  std::map<std::string, int> mutegrp;
  int submixgrp[9] = {};
  uintptr_t last = 0;   // the group knobfx_last_group answers
  uintptr_t next = 0x1000;
  int open = 0, begin_refused = 0, keep_group = 1, turn_ends = 0;
  long steps = 3;
  std::vector<std::string> commands;  // "program target param value before"
  std::vector<std::string> names;     // of the groups opened
  std::map<uintptr_t, uintptr_t> program_of_owner;
  float anchor = -1;  // the anchor's volume: -1 the program's own
};
hist_fake* F;
padmix_hist_stock fake_stock;

void use_fakes(world& w, hist_fake& f) {
  F = &f;
  fake_stock = padmix_hist_stock{};
  w.stock.program_param = [](uintptr_t program, int, int) {
    return F->anchor >= 0 ? F->anchor : get<float>(program + L::program_owner + L::owner_volume);
  };
  w.stock.set_output_route = [](uintptr_t cell, const void* value) { memcpy(reinterpret_cast<void*>(cell), value, 32); };
  fake_stock.group_begin = [](uintptr_t, const char* name) {
    F->names.push_back(name);
    return F->begin_refused ? -1 : (F->open = 1, 0);
  };
  fake_stock.group_end = [] {
    F->open = 0;
    if (F->keep_group) F->last = F->next += 0x10;
  };
  fake_stock.last_group = [](uintptr_t) { return F->last; };
  fake_stock.history_size = [](uintptr_t) { return F->steps; };
  fake_stock.multisel_turn_end = [] { F->turn_ends++; };
  fake_stock.mutegrp = [](const char* name) { return F->mutegrp[name]; };
  fake_stock.set_mutegrp = [](const char* name, int g) { return g >= 0 && g <= 8 ? (F->mutegrp[name] = g, 1) : 0; };
  fake_stock.submixgrp = [](int n) { return F->submixgrp[n]; };
  fake_stock.set_submixgrp = [](int n, int g) { return F->submixgrp[n] = g, 1; };
  w.stock.takeover_mode = [] { return int(kTakeJump); };
  padmix_hist_use(&fake_stock);
  w.stock.param_command = [](uintptr_t, uintptr_t program, int target, int param, int, float value, float before) {
    char text[96];
    snprintf(text, sizeof text, "%lx %d %d %.4f %.4f", program, target, param, double(value), double(before));
    F->commands.push_back(text);
  };
  padmix_history(0, -1);
  padmix_mutegrp_st().changed_ms = 0;
}

// A route record {type, index} with the rest as the stock's defaults.
struct route {
  uint8_t bytes[32] = {};
  route(int type, int index) {
    knobfx_route(uintptr_t(bytes), type, index);
  }
};

route route_at(uintptr_t program) {
  route r(0, 0);
  memcpy(r.bytes, reinterpret_cast<const void*>(program + L::program_strip + L::strip_route), 32);
  return r;
}
int type_of(const route& r) { return get<int32_t>(uintptr_t(r.bytes) + L::route_type); }
int index_of(const route& r) { return get<int32_t>(uintptr_t(r.bytes) + L::route_index); }

void set_route(uintptr_t program, int type, int index) {
  route r(type, index);
  memcpy(reinterpret_cast<void*>(program + L::program_strip + L::strip_route), r.bytes, 32);
}

// A USB pair's side as K3 writes it: 1 left, 2 right, 3 stereo.
route usb_side(int pair, int mode) {
  route r(2, pair);
  if (mode != 3) {
    put(uintptr_t(r.bytes) + L::route_mode, int64_t(mode));
    put(uintptr_t(r.bytes) + L::route_source_left, int32_t(mode - 1));
    put(uintptr_t(r.bytes) + L::route_source_right, int32_t(mode - 1));
  }
  return r;
}
int64_t mode_at(uintptr_t program) { return get<int64_t>(program + L::program_strip + L::strip_route + L::route_mode); }

void arm_rec(world& w, int on = 1) {
  static small seq, states, record;
  put(w.controller.at() + L::controller_sequencer, seq.at());
  put(seq.at() + L::seq_playstates, states.at());
  put(states.at() + L::playstates_record, record.at());
  put(record.at() + L::record_armed, int32_t(on));
}

struct fixture : ::testing::Test {
  world w;
  hist_fake f;
  uintptr_t kick = w.add_track("Kick", true), snare = w.add_track("Snare", true);
  uint64_t both[2] = {3, 0};
  void SetUp() override {
    use_fakes(w, f);
    set_route(w.program_of(kick), 2, 0);
    set_route(w.program_of(snare), 2, 0);
  }
  // Routes both tracks to submix `index`: one Out batch.
  void stage_out(int index, const uint64_t* mask) {
    route r(1, index);
    padmix_batch_stage(PMB_OUT, PM_TRACK, mask, 0, r.bytes);
  }
};

using PadmixHistory = fixture;

// Two edits of one batch make one step that replays the routes on Undo and Redo; the stock
// step is the anchor's volume written from its value to the same value, twice.
TEST_F(PadmixHistory, AnOutBatchIsOneStepThatUndoAndRedoReplay) {
  stage_out(1, both);
  stage_out(2, both);
  EXPECT_EQ(type_of(route_at(w.program_of(snare))), 1);
  EXPECT_EQ(index_of(route_at(w.program_of(snare))), 2);
  padmix_outgrp_commit();
  ASSERT_EQ(f.commands.size(), 2u);
  char anchor[96];
  snprintf(anchor, sizeof anchor, "%lx 257 7 %.4f %.4f", w.program_of(kick), double(L::volume_unity),
           double(L::volume_unity));
  EXPECT_EQ(f.commands[0], anchor);
  EXPECT_EQ(f.commands[1], anchor);
  EXPECT_EQ(f.turn_ends, 1) << "a Multi Select fan-out group is ended first";
  EXPECT_EQ(f.names, std::vector<std::string>{"Multi Select 2 Tracks"});
  uintptr_t group = f.last;
  EXPECT_NE(log_text().find("padmix: Out of 2 Tracks: one undo step"), std::string::npos);

  padmix_history(group, 0);
  for (uintptr_t t : {kick, snare}) EXPECT_EQ(type_of(route_at(w.program_of(t))), 2);
  padmix_history(group, 1);
  for (uintptr_t t : {kick, snare}) EXPECT_EQ(index_of(route_at(w.program_of(t))), 2);
  EXPECT_NE(log_text().find("padmix: redo of Out: 2 of 2 items"), std::string::npos);
}

// Each level finds its items where it keeps their routes: a pad's own Out, a track's or a
// submix's program strip; the stock step is made on the program the items belong to.
TEST_F(PadmixHistory, OutStepsOfEveryLevelReplayTheirRoutes) {
  w.add_submixes(1);
  struct {
    int level;
    uintptr_t cell, anchor;
  } cases[] = {
      {PM_PAD, w.instr_of(0) + L::instr_out, w.program_of(kick)},
      {PM_TRACK, w.program_of(kick) + L::program_strip + L::strip_route, w.program_of(kick)},
      {PM_SUBMIX, w.submixes[0].at() + L::program_strip + L::strip_route, w.submixes[0].at()},
  };
  for (const auto& c : cases) {
    route was(2, 0), r(1, 1);
    memcpy(reinterpret_cast<void*>(c.cell), was.bytes, 32);
    f.commands.clear();
    padmix_batch_stage(PMB_OUT, c.level, nullptr, 0, r.bytes);
    padmix_outgrp_commit();
    ASSERT_EQ(f.commands.size(), 2u) << c.level;
    char anchor[24];
    snprintf(anchor, sizeof anchor, "%lx ", c.anchor);
    EXPECT_EQ(f.commands[0].rfind(anchor, 0), 0u) << f.commands[0];
    EXPECT_EQ(f.names.back(), std::string(padmix_level_name(c.level)) + " Out");
    padmix_history(f.last, 0);
    EXPECT_EQ(get<int32_t>(c.cell + L::route_type), 2) << c.level;
    padmix_history(f.last, 1);
    EXPECT_EQ(get<int32_t>(c.cell + L::route_index), 1) << c.level;
  }
}

// A track whose object went is found again by its name; a route set by hand since makes Undo
// forget the step and write nothing.
TEST_F(PadmixHistory, ReplayFindsTracksByNameAndForgetsAMovedWorld) {
  stage_out(1, nullptr);
  padmix_outgrp_commit();
  uintptr_t group = f.last;
  // the track list holds a new object of the same name now
  uintptr_t again = w.add_track("Kick", true);
  w.track_list.erase(w.track_list.begin());
  world::set_list(w.project.at() + L::project_tracks, w.track_list);
  set_route(w.program_of(again), 1, 1);
  padmix_history(group, 0);
  EXPECT_EQ(type_of(route_at(w.program_of(again))), 2) << "the track of the name took the old route";

  set_route(w.program_of(again), 1, 5);  // by hand
  padmix_history(group, 1);
  EXPECT_EQ(index_of(route_at(w.program_of(again))), 5);
  EXPECT_NE(log_text().find("is not our Out / Grp step any more -- forgotten"), std::string::npos);
  EXPECT_EQ(padmix_hist_slot(0)->group, 0u);
}

// USB L, R and stereo of one pair share the route type and index: a turn between them is a step
// of its own, and a hand change between them makes Redo forget the step.
TEST_F(PadmixHistory, TheSidesOfAUsbPairAreDifferentRoutes) {
  uintptr_t cell = w.program_of(kick) + L::program_strip + L::strip_route;
  route left = usb_side(2, 1), right = usb_side(2, 2), stereo = usb_side(2, 3);
  memcpy(reinterpret_cast<void*>(cell), left.bytes, 32);
  padmix_batch_stage(PMB_OUT, PM_TRACK, nullptr, 0, right.bytes);
  padmix_outgrp_commit();
  ASSERT_EQ(f.commands.size(), 2u) << "L -> R makes a step";
  uintptr_t group = f.last;
  padmix_history(group, 0);
  EXPECT_EQ(mode_at(w.program_of(kick)), 1);
  memcpy(reinterpret_cast<void*>(cell), stereo.bytes, 32);  // by hand
  padmix_history(group, 1);
  EXPECT_EQ(mode_at(w.program_of(kick)), 3) << "the hand change stays";
  EXPECT_NE(log_text().find("is not our Out / Grp step any more -- forgotten"), std::string::npos);
}

// Each reason a commit makes no undo step leaves the staged values live and says why.
TEST(PadmixHistoryRefusals, EachRefusalKeepsTheValuesAndSaysWhy) {
  struct {
    const char* why;
    void (*arrange)(world& w, hist_fake& f);
  } cases[] = {
      {"no undo step (no writer)", [](world& w, hist_fake&) { w.stock.param_command = nullptr; }},
      {"no undo step (no writer)", [](world& w, hist_fake&) { put(w.setter.at(), uintptr_t(0)); }},  // no controller
      {"no undo step (REC armed)", [](world& w, hist_fake&) { arm_rec(w); }},
      {"no undo step (no anchor value)", [](world&, hist_fake& f) { f.anchor = 1.5f; }},
      {"no undo step (group slot busy)", [](world&, hist_fake& f) { f.begin_refused = 1; }},
      {"the anchor group is not in the history -- no undo", [](world&, hist_fake& f) { f.keep_group = 0; }},
  };
  for (const auto& c : cases) {
    world w;
    hist_fake f;
    uintptr_t kick = w.add_track("Kick", true);
    use_fakes(w, f);
    c.arrange(w, f);
    size_t before = log_text().size();
    route r(1, 3);
    padmix_batch_stage(PMB_OUT, PM_TRACK, nullptr, 0, r.bytes);
    padmix_outgrp_commit();
    std::string log = log_text().substr(before);
    EXPECT_NE(log.find(std::string("padmix: Out of 1 items: ") + c.why), std::string::npos) << c.why << "\n" << log;
    EXPECT_EQ(index_of(route_at(w.program_of(kick))), 3) << c.why;
    EXPECT_EQ(padmix_hist_slot(0)->group, 0u) << c.why;
    EXPECT_EQ(padmix_batch_st().changed_ms.load(), 0) << c.why;
  }
}

// A Mute Grp edit stages into the side file at once; an edit of another kind or another set
// commits the pending batch first; an unchanged batch makes no step.
TEST_F(PadmixHistory, AnotherKindOrSetCommitsThePendingBatchFirst) {
  int32_t g = 4;
  EXPECT_EQ(padmix_batch_stage(PMB_MUTEGRP, PM_TRACK, both, 1, &g), 1);
  EXPECT_EQ(f.mutegrp["Kick"], 4);
  EXPECT_EQ(f.mutegrp["Snare"], 4);
  stage_out(1, both);
  EXPECT_EQ(f.commands.size(), 2u) << "the Mute Grp batch committed before the Out one began";
  EXPECT_NE(log_text().find("padmix: Mute Grp of 2 Tracks: one undo step"), std::string::npos);
  stage_out(1, nullptr);
  EXPECT_EQ(f.commands.size(), 4u) << "a batch of another set is committed first";
  g = 0;
  padmix_batch_stage(PMB_MUTEGRP, PM_TRACK, nullptr, 1, &g);  // the unchanged Out batch makes no step
  padmix_batch_stage(PMB_MUTEGRP, PM_TRACK, nullptr, 1, &g);
  padmix_outgrp_commit();
  EXPECT_EQ(f.commands.size(), 6u) << "Snare's Mute Grp alone";
  EXPECT_EQ(f.names.back(), "Track Mute Grp");
  uintptr_t group = f.last;
  padmix_batch_stage(PMB_MUTEGRP, PM_TRACK, nullptr, 1, &g);
  padmix_outgrp_commit();
  EXPECT_EQ(f.commands.size(), 6u) << "a group set to what it was makes no step";

  f.mutegrp["Kick"] = 7;
  padmix_history(group, 0);
  EXPECT_EQ(f.mutegrp["Snare"], 4);
  EXPECT_EQ(f.mutegrp["Kick"], 7) << "only the step's own items";
}

// The Pad Mix thread commits a gesture after 500 ms of rest, at once when Pad Mix closes, and a
// batch also when the level shown changes.
TEST_F(PadmixHistory, GesturesAreCommittedAtRestOrWhenLeft) {
  padmix_commits_reset();
  int32_t g = 3;
  struct {
    int open, level;
    int64_t after;
    bool committed;
  } cases[] = {
      {1, PM_TRACK, kPadmixRestMs - 1, false},
      {1, PM_TRACK, kPadmixRestMs, true},
      {0, PM_TRACK, 0, true},
      {1, PM_SUBMIX, 0, true},
  };
  for (const auto& c : cases) {
    padmix_st().level = PM_TRACK;
    g = g == 3 ? 5 : 3;
    padmix_batch_stage(PMB_MUTEGRP, PM_TRACK, nullptr, 0, &g);
    padmix_mutegrp_gesture& m = padmix_mutegrp_st();
    m.program = w.program_of(kick), m.pad = 0, m.group = g, m.multi = 0;
    m.changed_ms = w.clock;
    padmix_commits_tick(c.open, c.level, w.clock + c.after);
    EXPECT_EQ(padmix_batch_st().changed_ms.load() == 0, c.committed) << c.open << c.level << c.after;
    EXPECT_EQ(m.changed_ms.load() == 0, c.committed && c.level == PM_TRACK) << c.open << c.level << c.after;
    padmix_turn_end();
  }
}

// With three tracks in a Multi Select set, K2 stages one batch of the three, each track's group
// in the side file at once; the turn's end makes it one step named for the set.
TEST_F(PadmixHistory, MuteGrpOfAMultiSelectSetIsOneBatch) {
  w.add_track("Hats", true);
  padmix_st().open = 1;
  later_msel(PM_TRACK, 0b111);
  padmix_pending& p = padmix_pending_st();
  for (int cc : {64, 127}) {
    p.group = padmix_request_word({cc, PM_TRACK});
    padmix_mutegrp_apply();
  }
  for (const char* name : {"Kick", "Snare", "Hats"}) EXPECT_EQ(f.mutegrp[name], 8) << name;
  EXPECT_EQ(padmix_batch_st().count, 3);
  padmix_turn_end();
  EXPECT_EQ(f.names, std::vector<std::string>{"Multi Select 3 Tracks"});
  later_msel(0, 0);
  padmix_st().open = 0;
}

// More than 512 steps reuse the oldest slots, freeing what they held; a reused slot's old
// group is no longer replayed, a kept one is.
TEST_F(PadmixHistory, TheRingReusesItsOldestSlots) {
  std::vector<uintptr_t> groups;
  for (int i = 0; i < kPadmixRing + 2; i++) {
    stage_out(1 + i % 2, nullptr);
    padmix_outgrp_commit();
    groups.push_back(f.last);
    bklog_flush();  // more lines than the log ring holds
  }
  EXPECT_EQ(padmix_hist_next(), 2);
  EXPECT_EQ(padmix_hist_slot(0)->group, groups[kPadmixRing]);
  EXPECT_EQ(padmix_hist_slot(2)->group, groups[2]);
  set_route(w.program_of(kick), 1, 2);  // as the first step left it
  padmix_history(groups[0], 0);
  EXPECT_EQ(index_of(route_at(w.program_of(kick))), 2) << "the first step's slot holds another now";
  padmix_history(groups[kPadmixRing + 1], 0);
  EXPECT_EQ(index_of(route_at(w.program_of(kick))), 1);
  f.steps = 600;
  stage_out(3, nullptr);
  padmix_outgrp_commit();
  EXPECT_NE(log_text().find("padmix: the history holds 600 steps, our list 512"), std::string::npos);
  padmix_history(0, -1);
  EXPECT_EQ(padmix_hist_slot(2)->group, 0u);
}

// The pad Mute Grp commit: the stock group is round(p x 32) within 0..32; only pads whose
// group differs are written, a set of pads in one named group.
TEST_F(PadmixHistory, PadMuteGrpWritesOnlyChangedPads) {
  struct {
    float stock;  // the stock's parameter value of every pad
    int group, multi;
    size_t writes;
  } cases[] = {
      {3.4f / 32, 3, 0, 0},  // rounds to 3: unchanged
      {3.6f / 32, 3, 0, 1},
      {1.5f, 32, 0, 0},      // clamped to 32
      {0.0f, 5, 1, 3},
  };
  for (const auto& c : cases) {
    static float stock;
    stock = c.stock;
    w.stock.param_value = [](uintptr_t, int, int) { return stock; };
    w.writes.clear();
    padmix_mutegrp_gesture& m = padmix_mutegrp_st();
    m.program = w.program_of(kick), m.pad = 4, m.group = c.group, m.multi = c.multi;
    m.mask[0] = 0x70, m.mask[1] = 0;
    m.changed_ms = 5;
    EXPECT_EQ(padmix_mutegrp_pending(m.program, c.multi ? 6 : 4), c.group);
    EXPECT_EQ(padmix_mutegrp_pending(m.program, 7), -1);
    padmix_turn_end();
    EXPECT_EQ(m.changed_ms.load(), 0);
    ASSERT_EQ(w.writes.size(), c.writes) << c.stock;
    for (const write_rec& r : w.writes) {
      EXPECT_EQ(r.id, 1097);
      EXPECT_FLOAT_EQ(r.value, float(c.group) / 32);
    }
  }
  EXPECT_NE(log_text().find("padmix: Mute Grp of 3 pads := 5 (3 written, one undo step)"), std::string::npos);
  padmix_mutegrp_st().program = 0x1234, padmix_mutegrp_st().changed_ms = 5;
  padmix_mutegrp_commit();
  EXPECT_NE(log_text().find("not written (the program is gone)"), std::string::npos);
}

// A pad set's Mute Grp with REC armed writes the focus pad alone, and a set no longer applies;
// without a stock writer nothing is counted or called an undo step.
TEST_F(PadmixHistory, PadMuteGrpUnderRecArmedOrWithoutAWriter) {
  padmix_st().open = 1, padmix_st().level = PM_TRACK;
  later_msel(PM_TRACK, 0b11);
  EXPECT_EQ(padmix_msel_active(PM_TRACK, w.controller.at()), 1);
  arm_rec(w);
  EXPECT_EQ(padmix_msel_active(PM_TRACK, w.controller.at()), 0) << "REC armed";
  EXPECT_EQ(padmix_msel_active(PM_TRACK, 0), 1) << "REC armed not asked";
  later_msel(0, 0);
  padmix_st().open = 0;

  w.stock.param_value = [](uintptr_t, int, int) { return 0.0f; };
  struct {
    int multi, armed, writer;
    size_t writes;
    const char *line, *not_line;
  } cases[] = {
      {1, 1, 1, 1, "padmix: Mute Grp of the set: REC armed, the focus pad only\npadmix: Mute Grp of pad 5 := 5 (one undo step)\n",
       "pads := "},
      {0, 0, 0, 0, "padmix: Mute Grp of pad 5 not written (no writer)\n", "(one undo step)"},
      {1, 0, 0, 0, "padmix: Mute Grp of 3 pads not written (no writer)\n", "one undo step"},
  };
  for (const auto& c : cases) {
    arm_rec(w, c.armed);
    if (!c.writer) w.stock.set_param = nullptr;
    w.writes.clear();
    padmix_mutegrp_gesture& m = padmix_mutegrp_st();
    m.program = w.program_of(kick), m.pad = 4, m.group = 5, m.multi = c.multi;
    m.mask[0] = 0x70, m.mask[1] = 0;
    m.changed_ms = 5;
    size_t before = log_text().size();
    padmix_mutegrp_commit();
    std::string log = log_text().substr(before);
    EXPECT_EQ(w.writes.size(), c.writes) << c.line;
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    EXPECT_EQ(log.find(c.not_line), std::string::npos) << log;
  }
}

// The K2 step by level: 9 groups on the Track and Submix levels, 33 on the Pad level; a pad's
// group waits for its commit, which a step on another pad runs first.
TEST_F(PadmixHistory, MuteGrpKnobStepsByLevel) {
  w.add_submixes(2);
  w.stock.param_value = [](uintptr_t, int, int) { return 0.0f; };
  struct {
    int level, kind, number, cc;
    const char* log;
  } cases[] = {
      {PM_TRACK, -1, -1, 127, "padmix: Mute Grp of track 1: 0 -> 8\n"},
      {PM_PAD, -1, -1, 127, "padmix: Mute Grp of pad 1: 0 -> 32\n"},
      {PM_SUBMIX, 1, 2, 64, "padmix: Mute Grp of submix 2: 0 -> 4\n"},
      {PM_PAD, 3, 9, 8, "padmix: Mute Grp of pad 10: 0 -> 2\n"},
      // named items that are not there: no step
      {PM_TRACK, 0, 3, 127, nullptr},      // a track above the count
      {PM_TRACK, 0, 65537, 127, nullptr},  // does not wrap onto track 1
      {PM_SUBMIX, 2, 1, 127, nullptr},     // kind 2 names nothing
      {PM_PAD, 3, 128, 127, nullptr},
  };
  for (const auto& c : cases) {
    padmix_st().level = c.level;
    padmix_refresh();
    padmix_pending& p = padmix_pending_st();
    p.group = padmix_request_word({c.cc, c.level, c.kind, c.number});
    size_t before = log_text().size();
    padmix_mutegrp_apply();
    std::string log = log_text().substr(before);
    if (c.log) {
      EXPECT_NE(log.find(c.log), std::string::npos) << c.log << log;
    } else {
      EXPECT_EQ(log.find("padmix: Mute Grp of"), std::string::npos) << c.kind << " " << c.number << log;
    }
  }
  EXPECT_EQ(f.mutegrp["Kick"], 8);
  EXPECT_EQ(f.submixgrp[2], 4);
  ASSERT_EQ(w.writes.size(), 1u) << "pad 1's group went to the stock before pad 10's step";
  EXPECT_EQ(w.writes[0].target, 0);
  EXPECT_FLOAT_EQ(w.writes[0].value, 1.0f);
  EXPECT_EQ(padmix_mutegrp_pending(w.program_of(kick), 9), 2);
  w.pad = 9;
  padmix_st().level = PM_PAD;
  padmix_refresh();
  padmix_view v;
  padmix_view_copy(&v);
  EXPECT_EQ(v.group, 2) << "the pending group shows before its commit";
}

}  // namespace
