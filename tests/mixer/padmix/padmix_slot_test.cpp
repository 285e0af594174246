// Pad Mix slot actions over a fake stock: enable toggles and Color Comp, identity checks, delete
// with its on/off points, master moves and the insert of a list row.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mixer/fxlist.h"
#include "ui/dialog.h"
#include "mixer/padmix/padmix_actions.h"
#include "mixer/padmix/padmix_actions_run.h"
#include "mixer/padmix/padmix.h"
#include "mixer/padmix/padmix_state.h"

namespace {

constexpr uint32_t kCc = 0x43434d70;  // 'CCmp'
constexpr uintptr_t kProgram = 0x5000, kChain = 0x6000;

struct fake_fx {
  uint32_t uid;
  int enabled;
  float bypass;
};
std::vector<fake_fx> slots;  // 0 uid: empty
std::vector<std::string> log_;
int group_depth, knob = -1;

uintptr_t fx_of(int s) { return s < int(slots.size()) && slots[size_t(s)].uid ? 0x100 + uintptr_t(s) : 0; }
fake_fx& fx(uintptr_t f) { return slots[f - 0x100]; }

uintptr_t controller() { return 0x77; }
int qlink(uintptr_t) { return 1; }
void set_param(uintptr_t, uintptr_t, int, int id, float v) {
  log_.push_back("set " + std::to_string(id) + "=" + std::to_string(int(v)) + (group_depth ? " in group" : ""));
  if (id >= 326 && id < 330) slots[size_t(id - 326)].enabled = v > 0.5f;
}
int count(uintptr_t) { return int(slots.size()); }
uintptr_t get(uintptr_t, int s) { return fx_of(s); }
int enabled(uintptr_t, int s) { return slots[size_t(s)].enabled; }
void* begin(uintptr_t, const char* name) {
  std::string n = name;  // undo names keep their spaces as no-break spaces
  for (size_t i; (i = n.find("\xc2\xa0")) != std::string::npos;) n.replace(i, 2, " ");
  while (!n.empty() && n.back() == ' ') n.pop_back();
  log_.push_back("group " + n);
  group_depth++;
  return &group_depth;
}
void end(void*) {
  group_depth--;
  log_.push_back("end");
}
void fx_set(uintptr_t f, int i, float v) {
  if (i == 5) fx(f).bypass = v;
  log_.push_back("fx " + std::to_string(i) + "=" + std::to_string(int(v)));
}
int resolve(int, strip_target* t) {
  *t = {kProgram, kChain, 0, 257, 320, 326, 7};
  return 1;
}
int active(uintptr_t, int s, uintptr_t f) { return slots[size_t(s)].enabled && fx(f).bypass < 0.5f; }
uint32_t uid(uintptr_t f) { return fx(f).uid; }
int perf(uint32_t u) { return u == kCc ? 3 : u == 0x4b4e4f42 ? 4 : 0; }
int knob_slot() { return knob; }
void remove_done(uintptr_t) { log_.push_back(std::string("remove done") + (group_depth ? " in group" : "")); }

// The catalogue: Delay (row 0, a two-pair preset, one index past the effect's 4 parameters) and
// Chorus (row 1, no preset).
int rows(uintptr_t, fx_list_entry* out, int max) {
  if (max < 2) return 0;
  out[0] = {0x444c4159, 0, 4, "Delay"};
  out[1] = {0x43484f52, 1, 4, "Chorus"};
  return 2;
}
int preset(uintptr_t, const fx_list_entry* e, fx_preset* out, int) {
  if (e->row != 0) return 0;
  out[0] = {1, 0.25f};
  out[1] = {9, 0.5f};
  return 2;
}
uint32_t effect_id(uintptr_t, uint32_t u) { return u == 0x444c4159 ? 21 : u == 0x43484f52 ? 22 : 0; }
int fx_count(uintptr_t) { return 4; }

void set_param_loading(uintptr_t a, uintptr_t b, int c, int id, float v) {
  set_param(a, b, c, id, v);
  if (id >= 320 && id < 324 && v > 0) slots[size_t(id - 320)] = {uint32_t(v), 1, 0};
}

padmix_act_stock fake() {
  padmix_act_stock s{};
  s.controller = controller;
  s.qlink = qlink;
  s.set_param = set_param;
  s.count_inserts = count;
  s.get_insert = get;
  s.insert_enabled = enabled;
  s.group_begin = begin;
  s.group_end = end;
  s.fx_set = fx_set;
  s.resolve = resolve;
  s.slot_active = active;
  s.uid = uid;
  s.perf_of = perf;
  s.knob_slot = knob_slot;
  s.remove_done = remove_done;
  s.list_rows = rows;
  s.list_preset = preset;
  s.effect_id = effect_id;
  s.fx_count = fx_count;
  return s;
}

class PadmixSlot : public ::testing::Test {
 protected:
  padmix_act_stock stock = fake();
  void SetUp() override {
    padmix_actions_use(&stock);
    padmix_action_use_poster([](const padmix_action*) { padmix_slot_action(); });
    log_.clear();
    group_depth = 0;
    knob = -1;
  }
  void TearDown() override {
    padmix_action_use_poster(nullptr);
    padmix_actions_use(nullptr);
  }
  static void run(int kind, int level, int slot, int value = 0, uintptr_t program = 0, uint32_t u = 0) {
    padmix_action a{kind, level, slot, value, program, 257, u};
    ASSERT_EQ(padmix_action_post(&a), 0);
  }
};

TEST_F(PadmixSlot, ColorCompToggleThreeWays) {
  // disabled: bypass cleared and the slot switched on in one step
  slots = {{kCc, 0, 1.0f}};
  run(1, PM_TRACK, 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"fx 5=0", "group Effect On\nSlot 1 T00", "set 326=1 in group", "end"}));
  // active: only the bypass, no undo step
  log_.clear();
  run(1, PM_TRACK, 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"fx 5=1"}));
  // bypassed but enabled: the bypass cleared only
  log_.clear();
  run(1, PM_TRACK, 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"fx 5=0"}));
}

TEST_F(PadmixSlot, PlainToggleAndRefusals) {
  slots = {{0x41414141, 1, 0}, {0, 0, 0}};
  run(1, PM_TRACK, 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"group Effect Off\nSlot 1 T00", "set 326=0 in group", "end"}));
  log_.clear();
  run(1, PM_TRACK, 2);                                  // no such slot
  run(1, PM_TRACK, 0, 0, kProgram + 8, 0x41414141);     // another program
  run(1, PM_TRACK, 0, 0, kProgram, 0x42424242);         // another effect
  EXPECT_TRUE(log_.empty());
  run(1, PM_TRACK, 0, 0, kProgram, 0x41414141);
  EXPECT_EQ(log_.size(), 3u);
  // The state is bit 0 of the stock's answer, whatever the other bits hold.
  for (int word : {0x100, 0x101}) {
    log_.clear();
    slots[0].enabled = word;
    run(1, PM_TRACK, 0);
    EXPECT_EQ(log_[0], word & 1 ? "group Effect Off\nSlot 1 T00" : "group Effect On\nSlot 1 T00") << word;
    EXPECT_EQ(log_[1], word & 1 ? "set 326=0 in group" : "set 326=1 in group") << word;
  }
}

TEST_F(PadmixSlot, DeleteOfTheKnobFxSlotEndsTheStepFirst) {
  slots = {{0x4b4e4f42, 1, 0}};
  knob = 0;
  run(2, PM_MASTER, 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"group Delete Effect\nSlot 1 Master", "set 320=0 in group", "end", "remove done"}));
}

TEST_F(PadmixSlot, MasterMovesAroundTheKnobFx) {
  slots = {{0x4b4e4f42, 1, 0}, {0x41414141, 1, 0}, {0, 0, 0}};
  knob = 0;
  run(3, PM_MASTER, 0, 1);
  run(3, PM_MASTER, 1, -1);
  EXPECT_TRUE(log_.empty());  // two notices, nothing written
  run(3, PM_MASTER, 1, 1);    // onto an empty slot: the move (no location here: refused by it)
  EXPECT_TRUE(log_.empty());
}

int location(uintptr_t f, padmix_fx_loc* out) {
  *out = {kProgram, 257, int(f - 0x100)};
  return 1;
}
void move(uintptr_t, const padmix_fx_loc* from, const padmix_fx_loc* to) {
  log_.push_back("move " + std::to_string(from->slot) + "->" + std::to_string(to->slot));
}

TEST_F(PadmixSlot, MovesNeedTheEffectsLocation) {
  stock.fx_location = location;
  stock.move_insert = move;
  slots = {{0x4b4e4f42, 1, 0}, {0x41414141, 1, 0}, {0, 0, 0}, {0x42424242, 1, 0}};
  knob = 0;
  run(3, PM_MASTER, 1, 1);  // onto the empty slot
  EXPECT_EQ(padmix_st().row.load(), 2);
  run(3, PM_MASTER, 3, 1);  // past the fourth slot
  run(3, PM_TRACK, 3, -2);  // onto an effect: the two swap places
  EXPECT_EQ(log_, (std::vector<std::string>{"move 1->2", "move 3->1"}));
  stock.fx_location = [](uintptr_t f, padmix_fx_loc* out) {
    *out = {kProgram + 8, 257, int(f - 0x100)};  // another program's effect
    return 1;
  };
  log_.clear();
  run(3, PM_TRACK, 1, 1);
  EXPECT_TRUE(log_.empty());
}

TEST_F(PadmixSlot, LoadWritesTheIdWithoutAGroup) {
  slots = {{0, 0, 0}};
  run(4, PM_SUBMIX, 0, 12);
  EXPECT_EQ(log_, (std::vector<std::string>{"set 320=12"}));
}

TEST_F(PadmixSlot, AnEffectLandsWithItsPresetAsOneStep) {
  stock.set_param = set_param_loading;
  slots = {{0x41414141, 1, 0}, {0, 0, 0}};
  padmix_st().open = 1;
  strip_target t{};
  resolve(PM_TRACK, &t);
  padmix_insert_list(PM_TRACK, 1, &t);
  padmix_ilist l{};
  ASSERT_TRUE(padmix_list_copy(&l));
  ASSERT_EQ(l.count, 4);  // Delay, Chorus, Color Comp., Kill EQ
  int picked = padmix_list_cursor_pick();
  if (picked == -1) {  // with categories the cursor stood on Delay's header, now open above it
    padmix_list_cursor_step(1);
    picked = padmix_list_cursor_pick();
  }
  ASSERT_EQ(picked, 0);
  log_.clear();
  padmix_insert_row();
  EXPECT_EQ(log_, (std::vector<std::string>{"group Delay\nSlot 2 T00", "set 321=21 in group", "set 28673=0 in group", "end",
                                            "fx 1=0"}));
  EXPECT_FALSE(padmix_list_copy(&l));
  int code, group;
  padmix_list_last(&code, &group);
  EXPECT_EQ(code, 0);
  // The next list opens on it; a slot that filled meanwhile refuses the insert and stays open.
  slots[1] = {0, 0, 0};
  padmix_insert_list(PM_TRACK, 1, &t);
  ASSERT_TRUE(padmix_list_copy(&l));
  // with categories Delay's group opens under its header
  EXPECT_EQ(l.cursor, l.categories ? 1 : 0);
  EXPECT_EQ(padmix_list_cursor_pick(), 0);
  slots[1] = {0x43434343, 1, 0};
  log_.clear();
  padmix_insert_row();
  EXPECT_TRUE(log_.empty());
  EXPECT_TRUE(padmix_list_copy(&l));
  EXPECT_EQ(padmix_list_close(), 1);
  // a pick posted before the list closed inserts nothing
  slots[1] = {0, 0, 0};
  padmix_insert_row();
  EXPECT_TRUE(log_.empty());
  padmix_st().open = 0;
}

TEST_F(PadmixSlot, AnEmptyCatalogueOpensNoList) {
  stock.list_rows = [](uintptr_t, fx_list_entry*, int) { return 0; };
  strip_target t{};
  resolve(PM_TRACK, &t);
  padmix_insert_list(PM_TRACK, 0, &t);
  padmix_ilist l{};
  EXPECT_FALSE(padmix_list_copy(&l));
}

TEST_F(PadmixSlot, RemoveDialogsAndTheirAnswers) {
  padmix_view v{};
  v.level = PM_TRACK;
  v.slot_count = 4;
  v.program = kProgram;
  v.target = 257;
  v.slots[1] = {1, 1, 0x41414141, "Delay"};
  v.slots[2] = {1, 1, kCc, "Color Comp."};
  v.slots[3] = {1, 1, 0x4b4e4f42, "Knob FX"};
  dialog_spec d;
  EXPECT_EQ(padmix_remove_spec(PM_TRACK, 0, &v, &d), -1);  // empty row
  EXPECT_EQ(padmix_remove_spec(PM_MASTER, 1, &v, &d), -1) << "a record of another level";
  ASSERT_EQ(padmix_remove_spec(PM_TRACK, 1, &v, &d), 0);
  EXPECT_STREQ(d.title, "DELETE INSERT");
  EXPECT_STREQ(d.lines[0], "2 Delay");
  EXPECT_STREQ(d.b3_label, "Do It!");
  EXPECT_EQ(d.b2_label, nullptr);
  v.level = PM_MASTER;
  ASSERT_EQ(padmix_remove_spec(PM_MASTER, 2, &v, &d), 0);
  EXPECT_STREQ(d.title, "REMOVE COLOR COMP?");
  EXPECT_STREQ(d.lines[0], "Color Comp. will be removed");
  EXPECT_STREQ(d.b2_label, "Use Hidden");
  EXPECT_EQ(d.b2_toggle, 1);
  knob = 3;
  ASSERT_EQ(padmix_remove_spec(PM_MASTER, 3, &v, &d), 0);
  EXPECT_STREQ(d.title, "REMOVE KNOB FX?");
  // The Input record lists slots 1, 2, 3 as rows 0, 1, 2 and slot 0 last.
  padmix_view in{};
  in.level = PM_INPUT;
  in.slot_count = 3;
  in.program = kProgram;
  in.target = 257;
  in.slots[0] = {1, 1, 0x41414141, "Delay"};
  in.slots[1] = {1, 1, 0x43484f52, "Chorus"};
  in.slots[3] = {1, 1, 0x5043746c, "Pad FX"};
  EXPECT_EQ(padmix_remove_spec(PM_INPUT, 2, &in, &d), -1) << "slot 3 is empty";
  EXPECT_EQ(padmix_remove_spec(PM_INPUT, 3, &in, &d), -1) << "slot 0 is no row";
  ASSERT_EQ(padmix_remove_spec(PM_INPUT, 0, &in, &d), 0);
  EXPECT_STREQ(d.lines[0], "1 Delay");
  // The answer deletes what was asked about, with its identity: a changed slot refuses.
  slots = {{0x5043746c, 1, 0}, {0x41414141, 1, 0}, {0x43484f52, 1, 0}};
  stock.resolve = [](int, strip_target* t) {
    *t = {kProgram, kChain, 0, 257, 320, 326, 7};
    return 1;
  };
  d.answer(3);
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.front(), "group Delete Effect\nSlot 1 Input");  // the Input level counts slots as they are
  EXPECT_EQ(log_[1], "set 321=0 in group");
  log_.clear();
  slots[1].uid = 0x42424242;
  d.answer(3);
  EXPECT_TRUE(log_.empty());
}

uintptr_t tracks_[16];
int track_count, current = 0;
int drum_tracks(uintptr_t out[16]) {
  for (int i = 0; i < track_count; i++) out[i] = tracks_[i];
  return track_count;
}
uintptr_t current_track() { return tracks_[current]; }
void select_track(uintptr_t t) { current = int(t - 0x9000); }

TEST_F(PadmixSlot, FocusStepsOverTracks) {
  for (int i = 0; i < 16; i++) tracks_[i] = 0x9000 + uintptr_t(i);
  stock.drum_tracks = drum_tracks;
  stock.current_track = current_track;
  stock.select_track = select_track;
  struct row {
    int count, from, steps, want, pending;
  } cases[] = {
      {15, 12, 5, 12, 1},  // past the last of 15: the new-track focus; the stock keeps its track
      {16, 12, 9, 15, 0},  // 16 tracks: the last one stops it
      {4, 2, -7, 0, 0},
  };
  for (const row& c : cases) {
    track_count = c.count, current = c.from;
    padmix_st().new_track_pending = 0;
    padmix_focus_apply(PM_TRACK, c.steps);
    EXPECT_EQ(current, c.want) << c.count;
    EXPECT_EQ(padmix_st().new_track_pending.load(), c.pending) << c.count;
  }
  // From the new-track focus one step back is the last track again.
  track_count = 15, current = 14;
  padmix_st().new_track_pending = 1;
  padmix_focus_apply(PM_TRACK, -1);
  EXPECT_EQ(current, 14);
  EXPECT_EQ(padmix_st().new_track_pending.load(), 0);
  padmix_focus_apply(PM_TRACK, -1);
  EXPECT_EQ(current, 13);
}

// The on/off erase looks at the first min(count, 128) sequences and steps over a missing one.
std::vector<int> lists_asked;
int sequences = 0;
uintptr_t project() { return 0x4000; }
uintptr_t track_of(uintptr_t) { return 0x9001; }
int sequence_count(uintptr_t) { return sequences; }
uintptr_t sequence_at(uintptr_t, int i) { return i == 1 ? 0 : 0x20000 + uintptr_t(i); }
uintptr_t event_list(uintptr_t seq, uintptr_t) {
  lists_asked.push_back(int(seq - 0x20000));
  return 0;
}
void erase_events(uintptr_t, uintptr_t, const void*, const char*) {}

TEST_F(PadmixSlot, OnOffEraseWalksTheCountedSequences) {
  stock.project = project;
  stock.track_of = track_of;
  stock.sequence_at = sequence_at;
  stock.event_list = event_list;
  stock.erase_events = erase_events;
  strip_target t{};
  resolve(PM_TRACK, &t);
  for (int count : {0, 4, 130}) {
    lists_asked.clear();
    sequences = count;
    stock.sequence_count = sequence_count;
    padmix_erase_onoff(0x77, &t, 0, nullptr);
    size_t want = count == 0 ? 0 : size_t(std::min(count, 128) - 1);
    ASSERT_EQ(lists_asked.size(), want) << count;
    if (count) {
      EXPECT_EQ(lists_asked.front(), 0);
    }
    if (count > 2) {
      EXPECT_EQ(lists_asked[1], 2) << "sequence 1 is missing: skipped";
    }
    if (count == 130) {
      EXPECT_EQ(lists_asked.back(), 127);
    }
  }
  lists_asked.clear();
  stock.sequence_count = nullptr;
  EXPECT_EQ(padmix_erase_onoff(0x77, &t, 0, nullptr), 0);
  EXPECT_TRUE(lists_asked.empty()) << "no count, no walk";
}

}  // namespace
