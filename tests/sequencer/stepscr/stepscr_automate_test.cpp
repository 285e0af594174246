// Track automate on a stock project laid out as the stock's: which tracks a first pass takes and
// how their Outs classify, the AUTOMATE question and its knob rows, the closing popup's texts, and
// the writes and removals inside their group, and answers after the tracks or sequence moved.
#include "sequencer/stepscr/stepscr_automate.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/core/log_capture.h"
#include "tests/sequencer/stepscr/stepscr_world.h"
#include "ui/dialog.h"

namespace {

namespace L = stock_layout;
constexpr int kTrackView = 1;

struct fixture {
  world::world w;
  fake_object<64> host, manager;
  stepscr_automate_env env{};
  // the effect ids in each program's four slots (0: empty)
  std::map<uintptr_t, std::array<int, 4>> slots;
  int add_result = -2;  // -2: the fake adds in the last free slot
  int adds_left = -1;    // adds that go in before the rest fail, -1 all
  int groups_closed = 0;
  bool edits_done = true;  // the stock's edit makes a command
  std::string order;       // the slot adds and edits in the order the stock saw them
  std::string set_tag;     // the labels refresh's title tag

  static fixture* me;
  dialog_spec asked{};
  std::string lines[3], b2, b3, shift_b2, title_tag;
  int asks = 0;
  std::string popup;
  int takeover_mode = kTakeJump;

  fixture() {
    me = this;
    for (int i = 1; i < 4; i++) w.add_track();
    w.controller.put(L::stepedit_list, w.list(0).addr());
    w.controller.put(L::stepedit_host, host.at());
    host.put(L::host_manager, manager.at());
    w.queue_posts();
    w.fns.group_end = [](void*) { me->groups_closed++; };
    w.bind();
    automate_stock s{};
    s.param_value = [](uintptr_t, int, int) { return 0.7f; };
    s.set_init = [](void* set) { return set; };
    s.set_insert = [](uintptr_t, uintptr_t) {};
    s.set_free = [](uintptr_t, uintptr_t) {};
    s.edit_ready = [] { return 1; };
    s.make_point = [](int64_t tick, int param, int target, float value) {
      automate_record r{};
      memcpy(r.bytes, test_param(tick, L::ev_kind_point, param, target, value).b, sizeof r.bytes);
      return r;
    };
    s.edit = [](uintptr_t, uintptr_t, void*, void*, const char*, int) -> uintptr_t {
      me->order += " edit";
      return me->edits_done ? 0x5000 : 0;
    };
    automate_use_stock(s, 0x400000);
    for (int i = 0; i < 4; i++) {
      slots[w.track(i).program.at()] = {};
      route(i, 2, 0);
    }
    env.track_find = [](uintptr_t program, int id) {
      auto& s = me->slots[program];
      for (int k = 0; k < 4; k++)
        if (s[size_t(k)] == id) return k;
      return -1;
    };
    env.track_free = [](uintptr_t program) {
      auto& s = me->slots[program];
      for (int k = 3; k >= 0; k--)
        if (!s[size_t(k)]) return k;
      return -1;
    };
    env.track_get = [](uintptr_t, int, int) { return 0.5f; };
    env.track_add = [](uintptr_t program, int id, int) {
      me->order += " add";
      if (me->adds_left == 0) return -1;
      if (me->adds_left > 0) me->adds_left--;
      if (me->add_result != -2) return me->add_result;
      int k = me->env.track_free(program);
      if (k >= 0) me->slots[program][size_t(k)] = id;
      return k;
    };
    env.ask = [](const dialog_spec* s) {
      me->asked = *s;
      for (int i = 0; i < 3; i++) me->lines[i] = s->lines[i] ? s->lines[i] : "";
      me->b2 = s->b2_label ? s->b2_label : "";
      me->b3 = s->b3_label ? s->b3_label : "";
      me->shift_b2 = s->shift_b2_label ? s->shift_b2_label : "";
      me->title_tag = s->title_tag ? s->title_tag : "";
      me->asks++;
      return 0;
    };
    env.popup = [](const char* title, const char* text) {
      me->popup = std::string(title) + "|" + text;
      return 0;
    };
    env.takeover = [] { return me->takeover_mode; };
    env.open = [] { return 1; };
    env.set = [](const char* tag, const char*, uint64_t) { me->set_tag = tag ? tag : ""; };
    stepscr_automate_use_env(&env);
    stepscr_st.screen_on.store(1);
    stepscr_st.view.store(kTrackView);
    stepscr_auto.target.store(kAutoVolume);
    stepscr_auto.start.store(100);
    stepscr_auto.end.store(0);
    stepscr_auto.curve.store(kAutoLinear);
    stepscr_auto.posted.store(0);
  }
  ~fixture() {
    stepscr_automate_use_env(nullptr);
    me = nullptr;
  }

  void route(int track, int kind, int index) {
    uintptr_t at = L::program_strip + L::strip_route;
    w.track(track).program.put<int32_t>(at + L::route_type, kind);
    w.track(track).program.put<int32_t>(at + L::route_index, index);
  }
  // Submix `submix` (0-based) with bus track `bus` of the world, whose program the submix reports.
  uintptr_t buses[8] = {};
  void bus(int submix, int track) {
    static uintptr_t program;
    buses[submix] = w.track(track).track.at();
    w.project.put(L::project_bus_tracks, uintptr_t(buses));
    w.project.put(L::project_bus_tracks + 8, uintptr_t(buses + 8));
    program = w.track(track).program.at();
    env.submix_program = [](int) { return program; };
  }
  void pad_route(int track, int pad, int kind, int index) {
    w.track(track).pads[pad].put<int32_t>(L::instr_out + L::route_type, kind);
    w.track(track).pads[pad].put<int32_t>(L::instr_out + L::route_index, index);
  }
  void pass(uint32_t mask, int flag = kAutoAsk, int64_t from = 0, int64_t to = 3840) {
    step_job job{};
    job.type = JOB_AUTOMATE;
    job.mask = mask;
    job.from = from;
    job.to = to;
    job.flag = flag;
    stepscr_track_automate(job);
  }
};
fixture* fixture::me;

TEST(StepAutomate, OutsClassifyTheSet) {
  struct route_case {
    const char* name;
    int kinds[2][2];
    int pad_kind, pad_index;  // pad 0 of track 1 (in use), kind -1: left alone
    int want, submix;
  } cases[] = {
      {"both on the first output", {{2, 0}, {2, 0}}, -1, 0, kRouteMain, -1},
      {"both on Submix 3", {{1, 2}, {1, 2}}, -1, 0, kRouteSubmix, 2},
      {"two submixes", {{1, 2}, {1, 3}}, -1, 0, kRouteMixed, -1},
      {"an output and a submix", {{2, 0}, {1, 2}}, -1, 0, kRouteMixed, -1},
      {"Out 3/4", {{2, 1}, {2, 1}}, -1, 0, kRouteMixed, -1},
      {"a pad through its track", {{2, 0}, {2, 0}}, 0, 5, kRouteMain, -1},
      {"a pad of its own to the first output", {{2, 0}, {2, 0}}, 2, 0, kRouteMixed, -1},
      {"a pad to the tracks' submix", {{1, 2}, {1, 2}}, 1, 2, kRouteSubmix, 2},
      {"a pad to another submix", {{1, 2}, {1, 2}}, 1, 4, kRouteMixed, -1},
  };
  for (const route_case& c : cases) {
    fixture f;
    for (int t = 0; t < 2; t++) f.route(t, c.kinds[t][0], c.kinds[t][1]);
    if (c.pad_kind >= 0) f.pad_route(0, 0, c.pad_kind, c.pad_index);
    f.pad_route(0, 1, 1, 6);  // pad 1 is not in use: its Out does not count
    f.pass(0b11);
    ASSERT_EQ(stepscr_auto.set.count, 2) << c.name;
    int submix = 0;
    EXPECT_EQ(stepscr_automate_routes(&submix), c.want) << c.name;
    EXPECT_EQ(submix, c.submix) << c.name;
  }
}

TEST(StepAutomate, FirstPassTakesTheDrumTracksWithAListAndAsks) {
  fixture f;
  f.w.track(2).track.put<int32_t>(L::track_type, 4);
  f.w.track(1).has_list = false;
  f.pass(0b1111, kAutoAsk, 0, 99999);
  const automate_set& s = stepscr_auto.set;
  ASSERT_EQ(s.count, 2);
  EXPECT_EQ(s.numbers[0], 1);
  EXPECT_EQ(s.numbers[1], 4);
  EXPECT_EQ(s.to, 4 * 3840) << "clipped to the sequence";
  EXPECT_EQ(std::string(f.asked.title), "AUTOMATE");
  EXPECT_EQ(f.lines[0], "T01 T04  1.1.1-5.1.1");
  EXPECT_EQ(f.b3, "Do It!");
  EXPECT_NE(f.asked.b3_highlight, 0u);
  EXPECT_EQ(f.b2, "");
  EXPECT_EQ(f.shift_b2, "");
  EXPECT_EQ(world::posted.size(), 1u) << "one labels refresh";

  // four tracks: three numbers and the rest counted; a point of the target in the range
  fixture g;
  g.w.add(test_point(960, 7, 257), 2);
  g.pass(0b1111);
  EXPECT_EQ(g.lines[0], "T01 T02 T03 +1  1.1.1-2.1.1");
  EXPECT_EQ(g.b3, "Replace");
  EXPECT_EQ(g.asked.b3_highlight, 0u);
  EXPECT_EQ(g.b2, "Remove");
  EXPECT_EQ(g.shift_b2, "Remove All");

  fixture none;
  none.w.track(0).has_list = false;
  none.pass(0b1);
  EXPECT_EQ(none.asks, 0) << "no track with a clip";
}

TEST(StepAutomate, KnobRowsShowAndTakeTheQuestionsValues) {
  fixture f;
  char text[32];
  int level = 0;
  stepscr_automate_knob(0, -1, text, sizeof text, &level);
  EXPECT_STREQ(text, "100%");
  EXPECT_EQ(level, 100);
  stepscr_automate_knob(2, -1, text, sizeof text, &level);
  EXPECT_STREQ(text, "Volume");
  EXPECT_EQ(level, 1300);
  stepscr_automate_knob(5, -1, text, sizeof text, &level);
  EXPECT_STREQ(text, "Linear");

  world::posted.clear();
  stepscr_automate_knob(2, 127, text, sizeof text, &level);
  EXPECT_STREQ(text, "HP Filter");
  EXPECT_EQ(level, 1302);
  EXPECT_EQ(stepscr_auto.target.load(), kAutoHpFilter);
  stepscr_automate_knob(2, 64, text, sizeof text, &level);
  EXPECT_STREQ(text, "LP Filter");
  EXPECT_EQ(world::posted.size(), 1u) << "one refresh in flight at a time";
  stepscr_automate_knob(5, 127, text, sizeof text, &level);
  EXPECT_STREQ(text, "S-Curve");
  EXPECT_EQ(level, 1302);
  stepscr_automate_knob(1, 64, text, sizeof text, &level);
  EXPECT_STREQ(text, "50%");
  EXPECT_EQ(stepscr_auto.end.load(), 50);
  EXPECT_EQ(stepscr_auto.start.load(), 100) << "K1 untouched";
}

TEST(StepAutomate, ClosingPopupNamesTheAddedInserts) {
  struct popup_case {
    const char* name;
    const char* title;
    int added;    // tracks given the LP Filter in slot 4
    bool submix;  // the submix entry instead
    std::string want;
  } cases[] = {
      {"one track", "Automate LP Filter", 1, false, "Automate LP Filter|T01 Insert 4 added"},
      {"two tracks", "Automate LP Filter", 2, false, "Automate LP Filter|T01 +1 added"},
      {"no title", nullptr, 1, false, "LP Filter added|T01 Insert 4"},
      {"the submix", "Automate LP Filter", 0, true, "Automate LP Filter|Submix 3 Insert 4 added"},
      {"nothing added", "Automate LP Filter", 0, false, "Automate LP Filter|S01/T01 1.1.1 to 2.1.1"},
      {"nothing at all", nullptr, 0, false, ""},
  };
  for (const popup_case& c : cases) {
    fixture f;
    f.pass(0b11);
    automate_set& s = stepscr_auto.set;
    for (int i = 0; i < c.added; i++) {
      f.slots[s.programs[i]][3] = kLpFilterId;
      s.added_target[i] = kAutoLpFilter, s.added_slot[i] = 3;
    }
    if (c.submix) {
      s.programs[s.count] = f.w.track(3).program.at();
      f.slots[s.programs[s.count]][3] = kLpFilterId;
      s.added_target[s.count] = kAutoLpFilter, s.added_slot[s.count] = 3;
      s.submix = 2;
    }
    stepscr_automate_popup(c.title, "S01/T01 1.1.1 to 2.1.1");
    EXPECT_EQ(f.popup, c.want) << c.name;
    for (int a : s.added_target) EXPECT_EQ(a, 0) << c.name;
  }
}

// Where one filter could go for several tracks: a free submix (with or without its own filter),
// one whose slots are full, none free, or tracks whose Outs differ (then only Track FX).
TEST(StepAutomate, SecondQuestionOffersASubmixOnlyWhereOneCanTakeTheFilter) {
  struct where_case {
    const char* name;
    int free_submix;   // what Explode finds, -1 none
    int bus_slots[4];  // the submix's effect ids
    bool mixed;        // T2's pad in use sends to Submix 6
    std::string title, lines[3], b2, b3;
  } cases[] = {
      {"free submix",
       1,
       {0, 0, 0, 0},
       false,
       "LP FILTER ON 2 TRACKS",
       {"Track FX: 2 new inserts.", "Submix 2: 1 insert.", "The tracks go to Submix 2."},
       "Track FX",
       "Submix 2"},
      {"its own filter",
       1,
       {0, 45, 0, 0},
       false,
       "LP FILTER ON 2 TRACKS",
       {"Track FX: 2 new inserts.", "Submix 2: its own filter.", "The tracks go to Submix 2."},
       "Track FX",
       "Submix 2"},
      {"full submix",
       1,
       {12, 13, 14, 15},
       false,
       "LP FILTER ON 2 TRACKS",
       {"Track FX: 2 new inserts.", "Submix 2: inserts full.", "Free a slot in the Mixer."},
       "",
       "Track FX"},
      {"no free submix",
       -1,
       {0, 0, 0, 0},
       false,
       "LP FILTER ON 2 TRACKS",
       {"Track FX: 2 new inserts.", "No free submix.", ""},
       "",
       "Track FX"},
      {"different Outs",
       1,
       {0, 0, 0, 0},
       true,
       "LP FILTER ON 2 TRACKS",
       {"Track FX: 2 new inserts.", "No submix: the tracks have", "different Outs."},
       "",
       "Track FX"},
  };
  for (const where_case& c : cases) {
    fixture f;
    static int free_submix;
    free_submix = c.free_submix;
    stepscr_automate_up().free_submix.fill([] { return free_submix; });
    static uintptr_t bus;
    bus = f.w.track(3).program.at();
    f.slots[bus] = {c.bus_slots[0], c.bus_slots[1], c.bus_slots[2], c.bus_slots[3]};
    f.env.submix_program = [](int) { return bus; };
    if (c.mixed) f.pad_route(1, 0, 1, 5);
    stepscr_auto.target.store(kAutoLpFilter);
    f.pass(0b11);
    f.pass(0b11, kAutoWrite);
    stepscr_automate_up().free_submix.fill(nullptr);
    EXPECT_EQ(std::string(f.asked.title), c.title) << c.name;
    for (int i = 0; i < 3; i++) EXPECT_EQ(f.lines[i], c.lines[i]) << c.name << " line " << i + 1;
    EXPECT_EQ(f.b2, c.b2) << c.name;
    EXPECT_EQ(f.b3, c.b3) << c.name;
    EXPECT_EQ(f.groups_closed, 0) << c.name << ": nothing written yet";
  }
}

// A filter that cannot go in closes the group and says Not Done, never the success popup.
TEST(StepAutomate, AFailedAddInTheGroupIsNotDone) {
  fixture f;
  stepscr_auto.target.store(kAutoLpFilter);
  f.pass(0b1);
  f.add_result = -1;
  f.pass(0b1, kAutoWrite);
  EXPECT_EQ(f.popup, "Automate|Not Done");
  EXPECT_EQ(f.groups_closed, 1);
  EXPECT_EQ(f.w.group_name.substr(0, 20), "Automate\302\240LP\302\240Filter");
}

// Tracks routed to the submix whose filter or ramp then cannot go in get their Outs back, since
// the stock's Undo would not hold them, and the user is told it was not done.
TEST(StepAutomate, AFailedSubmixWritePutsTheOutsBack) {
  struct failure_case {
    const char* name;
    int add_result;
    bool edits_done;
  } cases[] = {{"the filter cannot go in", -1, true}, {"the ramp makes no edit", -2, false}};
  for (const failure_case& c : cases) {
    fixture f;
    static int routed, back, filed;
    routed = back = filed = 0;
    stepscr_automate_up().free_submix.fill([] { return 1; });
    stepscr_automate_up().route_sub.fill(
        [](const uintptr_t*, int count, int submix) { return routed = count * 10 + submix, 0; });
    stepscr_automate_up().route_back.fill([] { return ++back; });
    stepscr_automate_up().route_group.fill([](uintptr_t) { return uintptr_t(++filed); });
    f.bus(1, 3);
    stepscr_auto.target.store(kAutoLpFilter);
    f.pass(0b11);
    f.add_result = c.add_result;
    f.edits_done = c.edits_done;
    f.pass(0b11, kAutoOnSubmix);
    for (auto* h : {&stepscr_automate_up().free_submix, &stepscr_automate_up().route_back}) h->fill(nullptr);
    stepscr_automate_up().route_sub.fill(nullptr);
    stepscr_automate_up().route_group.fill(nullptr);
    EXPECT_EQ(routed, 21) << c.name << ": both tracks to Submix 2";
    EXPECT_EQ(back, 1) << c.name;
    EXPECT_EQ(filed, 0) << c.name;
    EXPECT_EQ(f.popup, "Automate|Not Done") << c.name;
    EXPECT_EQ(f.groups_closed, 1) << c.name;
  }
}

// Every insert goes in before any ramp: a filter that cannot go in on the second track leaves
// no lane on the first, and the failure is logged ahead of the summary.
TEST(StepAutomate, WritesPutEveryInsertInBeforeAnyRamp) {
  struct order_case {
    const char* name;
    int adds_left;
    std::string order, popup, summary;
  } cases[] = {
      {"both go in", -1, " add add edit edit", "Automate LP Filter|T01 +1 added", ": 2 tracks\n"},
      {"the second cannot", 1, " add add", "Automate|Not Done", ": 0 tracks\n"},
  };
  for (const order_case& c : cases) {
    fixture f;
    stepscr_auto.target.store(kAutoLpFilter);
    f.pass(0b11);
    f.adds_left = c.adds_left;
    size_t before = log_text().size();
    f.pass(0b11, kAutoTrackFx);
    EXPECT_EQ(f.order, c.order) << c.name;
    EXPECT_EQ(f.popup, c.popup) << c.name;
    EXPECT_EQ(f.groups_closed, 1) << c.name;
    std::string log = log_text().substr(before);
    size_t summary = log.find("stepscr: track automate LP Filter mask 0003 ticks 0..3840 100%..0% Linear" + c.summary);
    ASSERT_NE(summary, std::string::npos) << c.name << "\n" << log;
    size_t failed = log.find("stepscr: track automate LP Filter: FAILED in the group (one Undo puts it back)\n");
    EXPECT_EQ(failed == std::string::npos, c.adds_left < 0) << c.name << "\n" << log;
    if (failed != std::string::npos) {
      EXPECT_LT(failed, summary) << c.name;
    }
  }
}

// Without the stock's undo group a pass writes nothing and says so.
TEST(StepAutomate, NothingIsWrittenWithoutAnUndoGroup) {
  struct group_case {
    const char* name;
    int flag, target;
  } cases[] = {{"a volume ramp", kAutoWrite, kAutoVolume},
               {"a filter per track", kAutoTrackFx, kAutoLpFilter},
               {"a removal", kAutoRemove, kAutoVolume}};
  for (const group_case& c : cases) {
    fixture f;
    f.w.add(test_point(960, 7, 257));
    stepscr_auto.target.store(c.target);
    f.pass(0b11);
    f.host.put(L::host_manager, uintptr_t(0));
    size_t before = log_text().size();
    f.pass(0b11, c.flag);
    EXPECT_EQ(f.order, "") << c.name;
    EXPECT_EQ(f.popup, "Automate|Not Done") << c.name;
    EXPECT_EQ(f.groups_closed, 0) << c.name;
    EXPECT_EQ(count_of(log_text().substr(before), ": no Undo group -- nothing\n"), 1) << c.name;
  }
}

// Remove and Remove All: nothing to take only logs; a removal the stock made no edit for is not
// shown as done.
TEST(StepAutomate, RemovalsSayWhatTheyTook) {
  struct remove_case {
    const char* name;
    int flag;
    bool point, edits_done;
    std::string popup, log;
    int groups;
  } cases[] = {
      {"Remove All, nothing there", kAutoRemoveAll, false, true, "", "stepscr: track automate remove all: nothing\n", 0},
      {"Remove All", kAutoRemoveAll, true, true, "Remove All|S01/T01+1", ": 1 points on 1 tracks\n", 1},
      {"Remove, no edit made", kAutoRemove, true, false, "Automate|Not Done", ": 0 points on 0 tracks\n", 1},
  };
  for (const remove_case& c : cases) {
    fixture f;
    if (c.point) f.w.add(test_point(960, 7, 257), 1);
    f.pass(0b11);
    f.edits_done = c.edits_done;
    size_t before = log_text().size();
    f.pass(0b11, c.flag);
    EXPECT_EQ(f.popup, c.popup) << c.name;
    EXPECT_EQ(f.groups_closed, c.groups) << c.name;
    EXPECT_EQ(count_of(log_text().substr(before), c.log), 1) << c.name << "\n" << log_text().substr(before);
  }
}

// An answer over tracks or a range that moved under the question writes nothing.
TEST(StepAutomate, ChangedTracksRefuseTheAnswer) {
  struct change_case {
    const char* name;
    int64_t from;
    bool swap_program;
  } cases[] = {{"T02 has another program", 0, true}, {"another range", 960, false}};
  for (const change_case& c : cases) {
    fixture f;
    f.pass(0b11);
    if (c.swap_program) f.w.track(1).track.put(L::track_program, f.w.track(2).program.at());
    size_t before = log_text().size();
    f.pass(0b11, kAutoWrite, c.from);
    EXPECT_EQ(f.order, "") << c.name;
    EXPECT_EQ(f.groups_closed, 0) << c.name;
    EXPECT_EQ(count_of(log_text().substr(before), "stepscr: track automate: the tracks changed -- nothing\n"), 1)
        << c.name;
  }
}

// Two tracks on Submix 3 that other tracks share: the second question names those others; its
// Submix answer puts the one filter on the submix's bus with its ramp, routing nothing.
TEST(StepAutomate, TracksOnASharedSubmixAreAskedAndWriteOnItsBus) {
  struct shared_case {
    const char* name;
    int others;
    std::string line3;
  } cases[] = {{"one other", 1, "Also on it: T03"}, {"four others", 4, "Also on it: T03 T04 T05 +1"}};
  for (const shared_case& c : cases) {
    fixture f;
    for (int i = 4; i < 7; i++) f.w.add_track();
    for (int t = 0; t < 2 + c.others; t++) f.route(t, 1, 2);
    f.bus(2, 6);
    static int routed;
    routed = 0;
    stepscr_automate_up().route_sub.fill([](const uintptr_t*, int, int) { return ++routed, 0; });
    stepscr_auto.target.store(kAutoLpFilter);
    f.pass(0b11);
    f.pass(0b11, kAutoWrite);
    EXPECT_EQ(std::string(f.asked.title), "LP FILTER ON 2 TRACKS") << c.name;
    EXPECT_EQ(f.lines[1], "Submix 3: 1 insert.") << c.name;
    EXPECT_EQ(f.lines[2], c.line3) << c.name;
    EXPECT_EQ(f.b3, "Submix 3") << c.name;
    size_t before = log_text().size();
    f.pass(0b11, kAutoOnSubmix);
    stepscr_automate_up().route_sub.fill(nullptr);
    EXPECT_EQ(routed, 0) << c.name;
    EXPECT_EQ(f.order, " add edit") << c.name;
    EXPECT_EQ(f.slots[f.w.track(6).program.at()][3], kLpFilterId) << c.name;
    EXPECT_EQ(f.popup, "Automate LP Filter|Submix 3 Insert 4 added") << c.name;
    EXPECT_EQ(count_of(log_text().substr(before), "stepscr: automate Submix 3 LP Filter added in slot 4\n"), 1)
        << c.name;
  }
}

// Points on a submix's own filter count for a set of several tracks on it, where a write goes,
// and not for one track, whose write goes on the track.
TEST(StepAutomate, ASubmixsPointsCountOnlyWhereTheWriteGoes) {
  struct points_case {
    const char* name;
    uint32_t mask;
    std::string b2, b3;
  } cases[] = {{"one track", 0b1, "", "Do It!"}, {"two tracks", 0b11, "Remove", "Replace"}};
  for (const points_case& c : cases) {
    fixture f;
    f.route(0, 1, 2);
    f.route(1, 1, 2);
    f.bus(2, 3);
    f.slots[f.w.track(3).program.at()] = {kLpFilterId, 0, 0, 0};
    f.w.add(test_point(960, 0x6000 + 12, 257), 3);
    stepscr_auto.target.store(kAutoLpFilter);
    f.pass(c.mask);
    EXPECT_EQ(f.b2, c.b2) << c.name;
    EXPECT_EQ(f.b3, c.b3) << c.name;
  }
}

// A sequence change under the question: the answer still writes where the question was asked,
// the bus's lane included, and names that sequence.
TEST(StepAutomate, AnswersWriteOnTheAskedSequence) {
  fixture f;
  f.route(0, 1, 2);
  f.route(1, 1, 2);
  f.bus(2, 3);
  f.slots[f.w.track(3).program.at()] = {kLpFilterId, 0, 0, 0};
  stepscr_auto.target.store(kAutoLpFilter);
  f.pass(0b11);
  static uintptr_t asked;
  asked = f.w.sequence.at();
  fake_object<256> other;
  memcpy(other.bytes, f.w.sequence.bytes, sizeof other.bytes);
  other.put<int32_t>(L::sequence_index, 4);
  f.w.project.put(L::project_current_sequence, other.at());
  f.w.fns.event_list = [](uintptr_t sequence, uintptr_t track, int) -> uintptr_t {
    world::track_objects* t = world::world::track_of(track);
    return sequence == asked && t ? t->list.addr() : 0;
  };
  f.pass(0b11, kAutoWrite);
  EXPECT_EQ(f.order, " edit");
  EXPECT_EQ(f.popup, "Automate LP Filter|S01/T01+1 1.1.1 to 2.1.1");
  EXPECT_EQ(f.w.group_name.substr(0, 30), "Automate\302\240LP\302\240Filter\nS01/T01+1");
}

// The title tag comes with the labels refresh, not with the question.
TEST(StepAutomate, TitleTagComesWithTheLabelsRefresh) {
  fixture f;
  f.slots[f.w.track(1).program.at()] = {12, 13, 14, 15};
  stepscr_auto.target.store(kAutoLpFilter);
  f.pass(0b11);
  EXPECT_EQ(f.title_tag, "");
  world::run_posted();
  EXPECT_EQ(f.set_tag, "T02 inserts full");
}

// Every slot of a track taken: TRACK INSERTS FULL for it, nothing written; B3 opens Pad Mix there.
TEST(StepAutomate, FullInsertsAskForTheMixer) {
  fixture f;
  stepscr_auto.target.store(kAutoHpFilter);
  f.pass(0b11);
  f.slots[f.w.track(1).program.at()] = {12, 13, 14, 15};
  f.pass(0b11, kAutoWrite);
  EXPECT_EQ(std::string(f.asked.title), "TRACK INSERTS FULL");
  EXPECT_EQ(f.lines[0], "Free an insert slot of T02");
  EXPECT_EQ(f.b3, "Mixer");
  EXPECT_EQ(f.groups_closed, 0);
  static uintptr_t shown;
  shown = 0;
  f.env.show_track = [](uintptr_t track) { shown = track; };
  world::posted.clear();
  f.asked.answer(kAnswerB3);
  world::run_posted();
  EXPECT_EQ(shown, f.w.track(1).track.at());
}

}  // namespace
