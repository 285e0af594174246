// Ramps and removals of automation lanes over a real ordered tree laid out as the stock's list,
// with a fake stock that records the edit, the parameter writes and the undo group, and a fake
// rest-value registry; the names of automation undo steps.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "sequencer/automate.h"
#include "tests/core/log_capture.h"
#include "tests/event_tree.h"

// The UTF-8 no-break space, two bytes long. It stays a literal of its own that the compiler joins
// to its neighbours: written straight before "Filter" or "Automation", the escape \xa0 would take
// the next letter as another hex digit.
#define NBSP "\xc2\xa0"

namespace {

namespace L = stock_layout;

// kFilter comes to 0x700c, or 28684 in decimal, the form the registry note prints. Its parts come
// back separately when the value goes through the slot: slot 1, index 12.
constexpr int kVolume = 7, kLevel = 518, kFilter = 0x6000 + 1 * 0x1000 + 12;
// Used as the sequence length in these tests, so a lane's closing point is expected at tick 3840.
constexpr int64_t kBar = 3840;

// What the fake stock saw.
struct seen_state {
  // Keyed by the address of the set object the code under test passes in. The records stay here
  // after set_free, until the next reset.
  std::map<uintptr_t, std::vector<test_event>> sets;
  // remove and add hold the text of the two sets of the latest edit, while writes grows in call
  // order, so it also proves what came before what.
  std::string remove, add, name, writes;
  // edits, groups and opened are results; stopped, answer and ready are inputs a test changes.
  // groups is 1 only while a group is open, opened counts every successful begin, and edits also
  // counts an edit that answer = 0 turns down.
  int edits = 0, groups = 0, opened = 0, stopped = 1, answer = 1, ready = 1;
  float registry = -1;  // below 0: the registry holds no value
  std::string notes;
};
// Global because the fake's functions are lambdas without captures, converted to plain function
// pointers, and so have no other place to keep state.
seen_state seen;

// A set's records as "TICK=VALUE" words (four digits), "a" after an anchor.
std::string words(uintptr_t set) {
  // An address never passed to set_init gives an empty string, since the map lookup creates an
  // empty entry. Bit 0 of the flag byte marks the anchor.
  std::string s;
  for (const test_event& r : seen.sets[set]) {
    char w[48];
    snprintf(w, sizeof w, "%s%lld=%.4g%s", s.empty() ? "" : " ", static_cast<long long>(r.tick()),
             double(r.get<float>(L::ev_value)), r.b[L::ev_flag] & 1 ? "a" : "");
    s += w;
  }
  return s;
}

// A fake track whose program field holds the program; the fake program's pad-note table.
alignas(8) unsigned char track[L::track_program + 8];
alignas(8) unsigned char program[L::program_pad_notes + 128 * 4];
uintptr_t program_addr() { return reinterpret_cast<uintptr_t>(program); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The library's last automation log line.
std::string last_line() {
  // The log is searched from its end because it also holds lines of earlier cases. Without any
  // automation line the result is an empty string, which fails a contains check instead of
  // throwing.
  std::string log = log_text();
  size_t at = log.rfind("automate: ");
  return at == std::string::npos ? "" : log.substr(at, log.find('\n', at) - at);
}

// One word of what the fake stock was asked to write, "(group)" after it inside the group.
void add_write(const char* what, int target = -1, int param = 0, float value = 0) {
  char w[64];
  if (target < 0)
    snprintf(w, sizeof w, "%s", what);
  else
    snprintf(w, sizeof w, "%s %d/%d=%g", what, target, param, double(value));
  // The group mark is taken at the moment of the call, so "edit(group)" proves that the group was
  // opened before the edit and not just around the write that follows.
  seen.writes += (seen.writes.empty() ? "" : " ") + std::string(w) + (seen.groups ? "(group)" : "");
}

automate_stock fake() {
  automate_stock s{};
  s.set_init = [](void* set) {
    // Clearing matters when a set is built at an address used before, such as the same stack slot
    // in a second call; old records would otherwise show up in the new set.
    seen.sets[reinterpret_cast<uintptr_t>(set)].clear();
    return set;
  };
  // Copies the whole record, so the text can still be made in edit if the caller's event has gone
  // by then.
  s.set_insert = [](uintptr_t set, uintptr_t event) { seen.sets[set].push_back(*reinterpret_cast<const test_event*>(event)); };
  s.set_free = [](uintptr_t, uintptr_t) {};
  s.edit = [](uintptr_t writer, uintptr_t, void* remove, void* add, const char* name, int) -> uintptr_t {
    uintptr_t manager;
    memcpy(&manager, reinterpret_cast<const void*>(writer + L::host_manager), sizeof manager);
    if (!seen.ready || !manager) return 0;  // as the stock's: no command without its services and manager
    seen.edits++;
    // Both texts are taken before the answer is looked at, so a test can see what was asked for
    // even when the edit returns 0.
    seen.remove = words(reinterpret_cast<uintptr_t>(remove));
    seen.add = words(reinterpret_cast<uintptr_t>(add));
    seen.name = name;
    if (seen.answer) add_write("edit");
    return seen.answer ? 0x5000 : 0;
  };
  s.edit_ready = [] { return seen.ready; };
  s.make_point = [](int64_t tick, int param, int target, float value) {
    automate_record r{};
    memcpy(r.bytes, test_param(tick, 2, param, target, value).b, sizeof r.bytes);
    return r;
  };
  // Two different live values tell the targets apart: 257 reads 0.8 and any other target, such as
  // a pad's note, reads 0.5.
  s.param_value = [](uintptr_t, int target, int) { return target == 257 ? 0.8f : 0.5f; };
  s.set_param = [](uintptr_t, uintptr_t, int target, int param, float value) {
    add_write("set", target, param, value);
  };
  s.apply_param = [](uintptr_t, int target, int param, float value) { add_write("apply", target, param, value); };
  s.stopped = [](uintptr_t) { return seen.stopped; };
  s.group_begin = [](uintptr_t manager, const char*) {
    // Groups do not nest: with one already open, or without a manager, this returns -1. A caller
    // that gets -1 must not call group_end, or it would close a group it does not own.
    if (seen.groups || !manager) return -1;
    seen.groups = 1;
    seen.opened++;
    return 0;
  };
  s.group_end = [] { seen.groups = 0; };
  s.registry_tracks = [](uintptr_t out[24]) {
    out[0] = reinterpret_cast<uintptr_t>(track);
    return 1;
  };
  // Returns 1 and fills out when a value is registered; otherwise returns 0 and leaves out
  // untouched. Zero counts as a registered value.
  s.registry_rest = [](uintptr_t, int, float* out) { return seen.registry >= 0 ? (*out = seen.registry, 1) : 0; };
  s.registry_note = [](uintptr_t, int param, uintptr_t effect, float value) {
    char w[48];
    // %#lx prints a zero effect as plain 0, which is why the volume's note reads "7:0=0.8" while
    // slot 1 reads "0xf01".
    snprintf(w, sizeof w, "%d:%#lx=%g", param, static_cast<unsigned long>(effect), double(value));
    seen.notes = w;
  };
  // Gives each slot its own effect address, so a note made for the wrong slot shows in the text:
  // slot 1 is 0xf01.
  s.track_fx = [](uintptr_t, int slot) { return uintptr_t(0xf00 + slot); };
  s.track_set = [](uintptr_t, int slot, int index, float value) { add_write("insert", slot, index, value); };
  return s;
}

// The writer: a command host whose manager field is set.
alignas(8) unsigned char host[L::host_manager + 8];

class Ramp : public ::testing::Test {
 protected:
  // The tests also call this themselves between cases, so it has to restore everything a case may
  // change: the results and switches, the pad notes and the host's manager field. Settings such as
  // seen.stopped must therefore be made after it.
  void SetUp() override {
    seen = {};
    uintptr_t p = program_addr();
    memcpy(track + L::track_program, &p, sizeof p);
    for (int pad = 0; pad < 128; pad++) {
      // Pad 3 gets note 39. The offset keeps a pad's number and its note different, so mixing them
      // up fails a test.
      int32_t note = 36 + pad;
      memcpy(program + L::program_pad_notes + 4 * pad, &note, 4);
    }
    // The fakes only compare the manager with zero and never follow it, so any value but zero will
    // do.
    uintptr_t manager = 0x7000;
    memcpy(host + L::host_manager, &manager, sizeof manager);
    automate_use_stock(fake(), 0x400000);
  }
  uintptr_t writer() { return reinterpret_cast<uintptr_t>(host); }
  automation_target volume() {
    automation_target t{};
    EXPECT_EQ(automate_target(program_addr(), -1, &t), 1);
    return t;
  }
  // Filled in by hand because automate_target takes only a program and a pad. Level 0.6 and rest
  // 0.25 differ on purpose: they show which of the two scales a ramp and which one the lane
  // returns to.
  automation_target filter() { return {257, kFilter, 0.6f, 0.25f, program_addr(), 257, 0}; }
};

TEST_F(Ramp, TargetsTheVolumeOrAPadsLevel) {
  automation_target t = volume();
  EXPECT_EQ(t.target, 257);
  EXPECT_EQ(t.param, kVolume);
  EXPECT_EQ(t.index, 257);
  EXPECT_FLOAT_EQ(t.level, 0.8f);
  EXPECT_FLOAT_EQ(t.rest, 0.8f);
  ASSERT_EQ(automate_target(program_addr(), 3, &t), 1);
  EXPECT_EQ(t.target, 39) << "the pad's note";
  EXPECT_EQ(t.param, kLevel);
  // For a pad, index is the pad number while target is its note; for the volume both are 257.
  EXPECT_EQ(t.index, 3);
  EXPECT_FLOAT_EQ(t.level, 0.5f);
  // 128 is the first value past the highest note, 127, so it tests the exact edge of the range.
  int32_t high = 128;
  memcpy(program + L::program_pad_notes + 4 * 5, &high, 4);
  EXPECT_EQ(automate_target(program_addr(), 5, &t), 0) << "a note above 127";
  EXPECT_EQ(automate_target(program_addr(), 128, &t), 0);
  EXPECT_EQ(automate_target(program_addr(), -2, &t), 0);
  EXPECT_EQ(automate_target(0, -1, &t), 0);
}

// The points a ramp writes (and removes) on lanes of the program's volume (level 0.8) or an
// insert's filter parameter (level 0.6, rest 0.25), and the source of its level in the log.
TEST_F(Ramp, WritesPointsBackAndEndAsTheLaneHasThem) {
  struct lane_point {
    int64_t tick;
    float value;
    int anchor;
  };
  // In the first case level 0.8 runs from 100 to 0 percent. Points come every 120 ticks plus one
  // on the last tick, 479, and the values fall in even steps per point: 0.8, 0.6, 0.4, 0.2, 0.
  // Then 480 restores 0.8 and 3840 closes the lane.
  struct {
    const char* what;
    bool filter;
    std::vector<lane_point> lane;
    int64_t from, to;
    // start and end are percentages of the lane's level, and may be negative. curve 0 is linear, 1
    // exponential, 2 smoothstep. Halfway down from 0.8 to 0 the exponential gives 0.8 x
    // sqrt(0.0316) = 0.1422; a quarter of the way up the smoothstep gives 0.8 x 0.15625 = 0.125.
    int start, end, curve;
    int64_t length;
    const char* add;
    const char* remove;
    // Where the level came from: "end" for a point at or past the sequence's end, "anchor" for the
    // flagged point at tick 0, "live" for the current value. A filter lane with an end point logs
    // "end" too, but there the point only sets the return value; the ramp still scales 0.6.
    const char* source;
  } cases[] = {
      {"0..480 in an empty lane", false, {}, 0, 480, 100, 0, 0, kBar,
       "0=0.8 120=0.6 240=0.4 360=0.2 479=0 480=0.8 3840=0.8", "", "live"},
      {"from = to - 1: one point at the end percentage", false, {}, 959, 960, 100, 50, 0, kBar,
       "0=0.8a 959=0.4 960=0.8 3840=0.8", "", "live"},
      {"past the end: clipped, no back point, the old end replaced", false, {{0, 0.8f, 0}, {4000, 0.6f, 0}}, 3600, 5000,
       100, 50, 0, kBar, "3600=0.6 3720=0.45 3839=0.3 3840=0.6", "4000=0.6", "end"},
      {"a second ramp adds no anchor; the back value is the one in force at to", false,
       {{0, 0.8f, 1}, {960, 0.4f, 0}, {1000, 0.2f, 0}, {3840, 0.8f, 0}}, 1920, 2040, 50, 50, 0, kBar,
       "1920=0.4 2039=0.4 2040=0.2 3840=0.8", "3840=0.8", "end"},
      {"an anchor survives a later ramp and gives the level", false, {{0, 0.5f, 1}}, 960, 1080, 100, 0, 0, kBar,
       "960=0.5 1079=0 1080=0.5 3840=0.5", "", "anchor"},
      {"a ramp from 0 replaces the anchor", false, {{0, 0.5f, 1}}, 0, 240, 0, 100, 0, kBar,
       "0=0 120=0.25 239=0.5 240=0.5 3840=0.5", "0=0.5a", "anchor"},
      {"exponential: never below 0.0316 of the larger end", false, {}, 0, 241, 100, 0, 1, kBar,
       "0=0.8 120=0.1422 240=0 241=0.8 3840=0.8", "", "live"},
      {"exponential with equal ends is flat", false, {}, 0, 121, 50, 50, 1, kBar, "0=0.4 120=0.4 121=0.8 3840=0.8", "",
       "live"},
      {"smoothstep", false, {}, 0, 481, 0, 100, 2, kBar, "0=0 120=0.125 240=0.4 360=0.675 480=0.8 481=0.8 3840=0.8", "",
       "live"},
      {"a filter lane returns to the rest value", true, {}, 0, 120, 100, 50, 0, kBar, "0=0.6 119=0.3 120=0.25 3840=0.25",
       "", "live"},
      {"a filter lane's end point is its return value", true, {{3840, 0.1f, 0}}, 0, 120, 100, 50, 0, kBar,
       "0=0.6 119=0.3 120=0.1 3840=0.1", "3840=0.1", "end"},
      {"exponential with no end above 0 is linear", true, {}, 0, 241, 0, -50, 1, kBar,
       "0=0 120=-0.15 240=-0.3 241=0.25 3840=0.25", "", "live"},
  };
  for (const auto& c : cases) {
    SetUp();
    automation_target t = c.filter ? filter() : volume();
    test_list list;
    for (const lane_point& p : c.lane) list.add(test_param(p.tick, 2, t.param, t.target, p.value, p.anchor));
    // A note and a point of the next parameter share the list, and neither may turn up in the add
    // or remove text.
    list.add(test_note(0, 36)).add(test_param(480, 2, t.param + 1, t.target, 0.9f));  // not of the lane
    int added = automate_ramp(writer(), list.addr(), &t, c.from, c.to, c.start, c.end, c.curve, c.length);
    EXPECT_EQ(seen.edits, 1) << c.what;
    EXPECT_EQ(seen.remove, c.remove) << c.what;
    EXPECT_EQ(seen.add, c.add) << c.what;
    // Each record's text has exactly one equals sign, so counting them gives the number of points
    // written, including the anchor, back and end points.
    EXPECT_EQ(added, count_of(seen.add, "=")) << c.what;
    EXPECT_TRUE(contains(last_line(), std::string("(") + c.source + ") back ")) << c.what << "\n" << last_line();
    EXPECT_EQ(seen.name, c.filter ? "Automate" NBSP "Filter " : "Automate" NBSP "Volume ") << c.what;
  }
}

}  // namespace

namespace {

// The live value and the registry around the edit: both inside one group, and only when the
// stock made the edit; refusals write nothing.
TEST_F(Ramp, SetsTheLiveValueAndTellsTheRegistryInOneStep) {
  automation_target t = volume();
  test_list list;
  // Seven points: five of the ramp at 0, 120, 240, 360 and 479, the back point at 480 and the end
  // point at 3840.
  ASSERT_EQ(automate_ramp(writer(), list.addr(), &t, 0, 480, 100, 0, 0, kBar), 7);
  EXPECT_EQ(seen.writes, "edit(group) set 257/7=0.8(group)") << "one Undo step";
  EXPECT_EQ(seen.notes, "7:0=0.8") << "the volume's return value, no effect";
  EXPECT_TRUE(contains(last_line(), "add 7 remove 0 cmd 0x5000 undo set 1")) << last_line();

  SetUp();
  seen.stopped = 0;  // playing: no live set, and no group for the edit alone
  t = volume();
  ASSERT_EQ(automate_ramp(writer(), list.addr(), &t, 0, 480, 100, 0, 0, kBar), 7);
  EXPECT_EQ(seen.writes, "edit");

  SetUp();
  // Opened by hand, as a caller would. group_begin now returns -1, so the ramp has to go on
  // without a group of its own.
  seen.groups = 1;  // the caller's group is open: both join it
  t = volume();
  automate_ramp(writer(), list.addr(), &t, 0, 480, 100, 0, 0, kBar);
  EXPECT_EQ(seen.writes, "edit(group) set 257/7=0.8(group)");
  EXPECT_EQ(seen.groups, 1) << "the caller's group stays open";

  SetUp();
  t = filter();
  automate_ramp(writer(), list.addr(), &t, 0, 480, 100, 0, 0, kBar);
  EXPECT_EQ(seen.writes, "edit") << "an insert's parameter is not set live";
  EXPECT_EQ(seen.notes, "28684:0xf01=0.25") << "the slot's effect, the rest value";

  SetUp();
  // The edit is reached but gives no command, unlike ready = 0, where the fake stops before
  // counting it.
  seen.answer = 0;
  t = volume();
  EXPECT_EQ(automate_ramp(writer(), list.addr(), &t, 0, 480, 100, 0, 0, kBar), 0);
  EXPECT_EQ(seen.writes, "") << "no command: no live value";
  EXPECT_EQ(seen.notes, "");

  SetUp();
  t = volume();
  // A start before 0, an empty range, and a start that lies exactly on the end of a 480-tick
  // sequence.
  for (auto [from, to, end] : {std::array<int64_t, 3>{-1, 480, kBar}, {480, 480, kBar}, {480, 960, 480}})
    EXPECT_EQ(automate_ramp(writer(), list.addr(), &t, from, to, 100, 0, 0, end), 0);
  EXPECT_EQ(automate_ramp(0, list.addr(), &t, 0, 480, 100, 0, 0, kBar), 0);
  // The refusals come before the stock is asked at all, so not even an attempted edit is counted.
  EXPECT_EQ(seen.edits, 0);
  // "(nil)" is how glibc prints a null pointer with %p; here it stands for the missing writer.
  EXPECT_TRUE(contains(last_line(), "automate: refused (cf (nil) list ")) << last_line();
}

// An edit the stock cannot make opens no group (a named Undo step that undoes nothing) and
// writes nothing, a ramp or a removal that would set the volume after it alike.
TEST_F(Ramp, AnEditThatCannotBeMadeLeavesNoUndoStep) {
  for (bool remove : {false, true}) {
    // With manager true the host keeps its manager and the stock reports not ready; with false the
    // manager field is zeroed. Each is tested alone, so one check cannot hide the absence of the
    // other.
    for (bool manager : {false, true}) {
      SetUp();
      const char* why = manager ? "the edit not ready" : "no command manager";
      if (manager) seen.ready = 0;
      else memset(host + L::host_manager, 0, 8);
      automation_target t = volume();
      test_list list;
      // Removing the point at 960 leaves only 0.8 at the end, a flat lane, so the removal would go
      // on to set the volume and has a reason to ask for a group.
      list.add(test_param(960, 2, kVolume, 257, 0.4f)).add(test_param(kBar, 2, kVolume, 257, 0.8f));
      int done = remove ? automate_remove(writer(), list.addr(), &t, 960, 1000, kBar, 0)
                        : automate_ramp(writer(), list.addr(), &t, 0, 480, 100, 0, 0, kBar);
      const char* what = remove ? "remove" : "ramp";
      EXPECT_EQ(done, 0) << what << ": " << why;
      // opened is checked as well as writes, because a group begun and ended around a failed edit
      // leaves no trace in writes.
      EXPECT_EQ(seen.opened, 0) << what << ": " << why;
      EXPECT_EQ(seen.writes, "") << what << ": " << why;
    }
  }
}

// A volume lane that has points takes its level from the registry when it has no end point or
// anchor; an empty lane takes the live value.
TEST_F(Ramp, TakesTheRegisteredRestValueForALaneWithPoints) {
  seen.registry = 0.3f;
  automation_target t = volume();
  test_list empty, lane;
  automate_ramp(writer(), empty.addr(), &t, 0, 120, 100, 100, 0, kBar);
  EXPECT_TRUE(contains(last_line(), "level 0.8000 (live)")) << last_line();
  // The point at 960 is neither an anchor nor an end point, so it gives no level itself; it only
  // makes the lane non-empty, which lets the registered 0.3 win over the live 0.8.
  lane.add(test_param(960, 2, kVolume, 257, 0.5f));
  automate_ramp(writer(), lane.addr(), &t, 0, 120, 100, 100, 0, kBar);
  EXPECT_TRUE(contains(last_line(), "level 0.3000 (rest) back 0.3000")) << last_line();
  EXPECT_EQ(seen.add, "0=0.3 119=0.3 120=0.3 3840=0.3");
}

// Removals: to is exclusive; a lane left flat at its rest value goes whole and the value is
// written back (undoable when stopped, live when playing, an insert's through its slot); a range
// from 0 leaves an anchor.
TEST_F(Ramp, RemovesARangeOrTheWholeLane) {
  struct lane_point {
    int64_t tick;
    float value;
    int anchor;
  };
  // Without its points before tick 1000 this lane still has 0.6 at 1920, so it is not flat and the
  // rest of it must stay.
  const std::vector<lane_point> varied = {{0, 0.8f, 1}, {960, 0.4f, 0}, {1920, 0.6f, 0}, {3840, 0.8f, 0}};
  // Taking out 960 leaves 0.8 at both 0 and 3840, equal to the rest value. The remaining points
  // then do nothing, so all three are expected to go.
  const std::vector<lane_point> flat = {{0, 0.8f, 1}, {960, 0.4f, 0}, {3840, 0.8f, 0}};
  struct {
    const char* what;
    bool filter;
    std::vector<lane_point> lane;
    int64_t from, to;
    int all, stopped;
    bool has_writer;
    // Counts the points taken out, not the anchor put back: removing 0..1000 from the varied lane
    // gives 2 although one record is added.
    int removed;
    const char* remove;
    const char* add;
    const char* writes;
    // The number after "set" tells how the rest value was written: 0 not at all, 1 as an undoable
    // set while stopped, 2 applied while playing, 3 through the insert's slot. An empty string
    // marks a case that makes no edit.
    const char* log;
  } cases[] = {
      {"from 0: an anchor at the rest value", false, varied, 0, 1000, 0, 1, true, 2, "0=0.8a 960=0.4", "0=0.8a", "edit",
       ": 2 points + t=0 anchor, rest 0.8000 (end), set 0"},
      {"to is exclusive", false, varied, 960, 1920, 0, 1, true, 1, "960=0.4", "", "edit", ": 1 points, rest 0.8000 (end)"},
      {"flat lane goes whole, set while stopped", false, flat, 960, 1000, 0, 1, true, 3, "0=0.8a 960=0.4 3840=0.8", "",
       "edit(group) set 257/7=0.8(group)", ": 3 points (flat lane: all), rest 0.8000 (end), set 1"},
      {"flat lane goes whole, applied while playing", false, flat, 960, 1000, 0, 0, true, 3, "0=0.8a 960=0.4 3840=0.8",
       "", "edit apply 257/7=0.8", "(flat lane: all), rest 0.8000 (end), set 2"},
      {"all", false, varied, 0, 0, 1, 1, true, 4, "0=0.8a 960=0.4 1920=0.6 3840=0.8", "",
       "edit(group) set 257/7=0.8(group)", " all: 4 points, rest 0.8000 (end), set 1"},
      {"no writer: counted only", false, varied, 0, 1000, 0, 1, false, 2, "", "", "", ""},
      {"nothing in the range", false, varied, 100, 200, 0, 1, true, 0, "", "", "", ""},
      {"an insert's lane: its parameter back live through the slot, no group for the edit alone", true,
       {{960, 0.4f, 0}}, 900, 1000, 0, 1, true, 1, "960=0.4", "", "edit insert 1/12=0.25",
       "(flat lane: all), rest 0.2500 (rest/live), set 3"},
  };
  for (const auto& c : cases) {
    SetUp();
    seen.stopped = c.stopped;
    automation_target t = c.filter ? filter() : volume();
    test_list list;
    for (const lane_point& p : c.lane) list.add(test_param(p.tick, 2, t.param, t.target, p.value, p.anchor));
    // Same tick and parameter as a point of the lane, but another target: matching on tick and
    // parameter alone would remove it and change the count.
    list.add(test_param(960, 2, t.param, t.target + 1, 0.9f));  // another target's point
    std::string before = log_text();
    int removed = automate_remove(c.has_writer ? writer() : 0, list.addr(), &t, c.from, c.to, kBar, c.all);
    EXPECT_EQ(removed, c.removed) << c.what;
    EXPECT_EQ(seen.remove, c.remove) << c.what;
    EXPECT_EQ(seen.add, c.add) << c.what;
    EXPECT_EQ(seen.writes, c.writes) << c.what;
    if (*c.log) {
      EXPECT_TRUE(contains(last_line(), c.log)) << c.what << "\n" << last_line();
      EXPECT_EQ(seen.name, "Remove" NBSP "Automation ") << c.what;
    } else {
      // The whole log is compared, since last_line would still return the line of an earlier case.
      EXPECT_EQ(log_text(), before) << c.what << ": no edit, no line";
      EXPECT_EQ(seen.edits, 0) << c.what;
    }
  }
  // the registered rest value when the lane has no end point or anchor
  SetUp();
  seen.registry = 0.3f;
  automation_target t = volume();
  test_list list;
  list.add(test_param(960, 2, kVolume, 257, 0.4f));
  // to is exclusive, so 960..961 is the smallest range that holds the point at 960. The lane is
  // empty after that, which counts as flat, and the registered 0.3 is set.
  EXPECT_EQ(automate_remove(writer(), list.addr(), &t, 960, 961, kBar, 0), 1);
  EXPECT_TRUE(contains(last_line(), "rest 0.3000 (rest/live), set 1")) << last_line();
  // The fake edit only records and leaves the list as it was, so the point at 960 is still there;
  // this call returns 0 because of its range.
  EXPECT_EQ(automate_remove(writer(), list.addr(), &t, 960, 960, kBar, 0), 0) << "to <= from";
  EXPECT_EQ(automate_remove(writer(), list.addr(), &t, 0, 960, 0, 0), 0) << "no sequence";
}

TEST_F(Ramp, HasAsksForPointsThatAreNoAnchors) {
  automation_target t = volume();
  test_list list;
  list.add(test_param(0, 2, kVolume, 257, 0.8f, 1)).add(test_param(960, 2, kVolume, 258, 0.8f));
  list.add(test_param(970, 2, kVolume + 1, 257, 0.8f)).add(test_param(3840, 2, kVolume, 257, 0.8f));
  // Four points lie in the list, and each fails for its own reason, so a single missing condition
  // would turn the answer to 1.
  EXPECT_EQ(automate_has(list.addr(), &t, 0, 3840, kBar), 0) << "anchor, other target and param, at the end";
  list.add(test_param(1920, 2, kVolume, 257, 0.8f));
  // Unlike in a removal, to is inclusive here: 1920..1920 finds the point at 1920, while 1921 and
  // 1919 just miss it on either side.
  struct {
    int64_t from, to;
    int has;
  } cases[] = {{0, 3840, 1}, {1920, 1920, 1}, {1921, 3840, 0}, {0, 1919, 0}};
  for (const auto& c : cases) EXPECT_EQ(automate_has(list.addr(), &t, c.from, c.to, kBar), c.has) << c.from << ".." << c.to;
  // With a length of 1920 the point at 1920 sits on the end of the sequence and no longer counts,
  // even though the asked range covers it.
  EXPECT_EQ(automate_has(list.addr(), &t, 0, 3840, 1920), 0) << "past the sequence's end";
}

// A macro and not a constant, because the expected name is built by joining string literals, while
// the same text is also passed in as both positions.
#define kLongText "bar 12 beat 3 of the long middle section, a position text past 64 bytes"

TEST(AutomateName, JoinsWordsAndCutsOnWholeCharacters) {
  const char* kLong = kLongText;
  struct {
    const char* param;
    int s, t, extra;
    const char* from;
    const char* to;
    // The size includes the closing zero. At 24 the name is cut to 23 bytes, ending in "T0". At 26
    // only the first byte of a no-break space would fit, so it is left out and the closing plain
    // space takes its place.
    size_t size;
    const char* name;
  } cases[] = {
      {"Volume", 0, 0, 0, nullptr, nullptr, 80, "Automate" NBSP "Volume "},
      {" Cut Off", 0, 0, 0, nullptr, nullptr, 80, "Automate" NBSP "Cut" NBSP "Off "},
      {"Volume", 2, 3, 0, "1.1.1", "2.1.1", 80, "Automate" NBSP "Volume\nS02/T03" NBSP "1.1.1" NBSP "to" NBSP "2.1.1 "},
      {"Volume", 2, 3, 4, "1.1.1", "2.1.1", 80, "Automate" NBSP "Volume\nS02/T03+4" NBSP "1.1.1" NBSP "to" NBSP "2.1.1 "},
      {"", 1, 1, 0, "1.1.1", nullptr, 80, "Automate "},
      {"Volume", 0, 0, 0, nullptr, nullptr, 11, "Automate "},                // no room for the name
      {"Volume", 0, 0, 0, nullptr, nullptr, 12, "Automate" NBSP " "},        // 8 + 3 < 12
      {"Volume", 0, 0, 0, nullptr, nullptr, 14, "Automate" NBSP "V "},
      {"A B", 0, 0, 0, nullptr, nullptr, 14, "Automate" NBSP "A "},          // the no-break space does not fit
      {"Volume", 2, 3, 0, "1.1.1", "2.1.1", 24, "Automate" NBSP "Volume\nS02/T0"},
      {"Volume", 2, 3, 0, "1.1.1", "2.1.1", 26, "Automate" NBSP "Volume\nS02/T03 "},  // half a no-break space cut
      {"Volume", 0, 0, 0, nullptr, nullptr, 5, "Auto"},
      {"Volume", 0, 0, 0, nullptr, nullptr, 1, ""},
      {"Volume", 2, 3, 0, kLong, kLong, 200,
       "Automate" NBSP "Volume\nS02/T03" NBSP kLongText NBSP "to" NBSP kLongText " "},  // the whole buffer used
  };
  for (const auto& c : cases) {
    char buf[256];
    // Filled with a non-zero byte so that a missing terminator shows as trailing x characters
    // instead of being hidden by zeros already there.
    memset(buf, 'x', sizeof buf);
    automate_name(buf, c.size, c.param, c.s, c.t, c.extra, c.from, c.to);
    EXPECT_EQ(std::string(buf), c.name) << c.param << " in " << c.size;
    // Shows that the terminator lies inside the given size and not just somewhere in the larger
    // 256-byte buffer.
    EXPECT_LT(strlen(buf), c.size);
  }
}

}  // namespace
