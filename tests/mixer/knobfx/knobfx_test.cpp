// Knob FX accessors over stock objects laid out as the stock build lays them out, and the
// stock history read where the standard library's queue keeps it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <deque>
#include <thread>

#include "core/peek.h"
#include "log_capture.h"
#include "mixer/knobfx/knobfx.h"
#include "padmix/padmix_world.h"

using namespace padmix_world;

TEST(Knobfx, ParameterNameIsBuiltWhereItIsKept) {
  world w;
  uintptr_t fx = w.make_effect(fx_kind::delay);
  // a label field of a stock row: the returned string's text lies inside the record itself
  alignas(8) unsigned char label[L::stock_string_size] = {};
  ASSERT_EQ(knobfx_fx_param_name(fx, 2, label), 0);
  EXPECT_EQ(get<uintptr_t>(uintptr_t(label) + L::string_data), uintptr_t(label) + 16);
  char text[16];
  peek_string(uintptr_t(label), text, sizeof text);
  EXPECT_STREQ(text, "P3");
  EXPECT_EQ(knobfx_fx_param_name(fx, 8, label), -1) << "beyond the effect's count";
  EXPECT_EQ(knobfx_fx_param_name(0, 0, label), -1);
  EXPECT_EQ(knobfx_fx_param_name(fx, 0, nullptr), -1);
}

// The describe slot makes and frees stock strings: a second thread calling it beside the UI
// thread (this test's thread) frees the UI thread's strings, so off it nothing is called.
TEST(Knobfx, DescribeRunsOnTheUiThreadOnly) {
  world w;
  uintptr_t fx = w.make_effect(fx_kind::delay);
  int rc = 0;
  uint32_t uid = 1;
  char name[16] = "x";
  std::thread([&] {
    rc = knobfx_fx_describe(fx, name, sizeof name, nullptr);
    uid = knobfx_uid(fx);
  }).join();
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(uid, 0u);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(w.freed, 0) << "no stock string made or freed off the UI thread";
  EXPECT_EQ(count_of(log_text(), "knobfx: describe off the UI thread -- refused"), 1);
  EXPECT_EQ(knobfx_uid(fx), 0x41446c79u);
  EXPECT_GT(w.freed, 0);
}

// The other virtuals too: off the UI thread each refuses (one line per kind) and touches nothing.
TEST(Knobfx, EffectVirtualsRunOnTheUiThreadOnly) {
  world w;
  uintptr_t fx = w.make_effect(fx_kind::delay);
  float before = -1, value = -1;
  ASSERT_EQ(knobfx_fx_value(fx, 1, &before), 0);
  int count = 0, got = 0, set = 0, named = 0, texted = 0, steps = 0;
  char text[16] = "x";
  alignas(8) unsigned char label[L::stock_string_size] = {};
  std::thread([&] {
    for (int twice = 0; twice < 2; twice++) {
      count = knobfx_fx_count(fx);
      got = knobfx_fx_value(fx, 1, &value);
      set = knobfx_fx_set(fx, 1, before + 0.25f);
      named = knobfx_fx_param_name(fx, 1, label);
      texted = knobfx_fx_value_text(fx, 1, text, sizeof text);
      steps = knobfx_fx_steps(fx, 1);
    }
  }).join();
  for (int rc : {count, got, set, named, texted, steps}) EXPECT_EQ(rc, -1);
  EXPECT_EQ(value, -1.0f);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(w.freed, 0) << "no stock string made or freed off the UI thread";
  std::string log = log_text();
  for (const char* kind : {"count", "value", "set", "parameter name", "value text", "steps"})
    EXPECT_EQ(count_of(log, std::string("knobfx: ") + kind + " off the UI thread -- refused"), 1) << log;
  float after = -1;
  ASSERT_EQ(knobfx_fx_value(fx, 1, &after), 0);
  EXPECT_EQ(after, before) << "the set off the UI thread wrote nothing";
  EXPECT_GT(knobfx_fx_count(fx), 1);
}

TEST(Knobfx, HideAndUnhideRefuseWithOneLine) {
  world w;
  EXPECT_EQ(knobfx_hide(2), -1);
  EXPECT_EQ(knobfx_unhide(4, 0), -1);
  std::string log = log_text();
  EXPECT_EQ(count_of(log, "knobfx: hide row 3 refused"), 1) << log;
  EXPECT_EQ(count_of(log, "knobfx: unhide 4 to row 1 refused"), 1) << log;
}

namespace {
struct entry {
  uintptr_t group;
  uintptr_t control;
  int64_t reserved;
};
static_assert(sizeof(entry) == L::history_entry_size);

// A command manager laid out as the stock's: depth, the history queue, position, open group.
struct manager {
  int32_t depth = 0, reserved = 0;
  std::deque<entry> history;
  int64_t position = 0;
  uintptr_t open_group = 0;
};

knobfx_queue fields_of(const std::deque<entry>& q) {
  knobfx_queue f;
  static_assert(sizeof q == sizeof f);
  memcpy(&f, static_cast<const void*>(&q), sizeof f);
  return f;
}
}  // namespace

// Size and entries the standard way, against the queue itself: grown at both ends, across
// blocks, and trimmed from the front as the stock trims its history.
TEST(KnobfxHistory, QueueArithmeticMatchesTheStandardQueue) {
  struct grow_case {
    int back, front, popped;
  };
  const grow_case cases[] = {{0, 0, 0}, {1, 0, 0}, {20, 0, 0}, {21, 0, 0}, {22, 0, 0}, {64, 0, 0},
                             {10, 15, 0}, {50, 30, 7}, {40, 0, 21}, {43, 0, 42}};
  for (const grow_case& c : cases) {
    std::deque<entry> q;
    for (int i = 0; i < c.back; i++) q.push_back({uintptr_t(0x100000 + i), 0, 0});
    for (int i = 0; i < c.front; i++) q.push_front({uintptr_t(0x200000 + i), 0, 0});
    for (int i = 0; i < c.popped; i++) q.pop_front();
    knobfx_queue f = fields_of(q);
    ASSERT_EQ(knobfx_queue_size(f), long(q.size())) << c.back << " " << c.front << " " << c.popped;
    for (long i = 0; i < long(q.size()); i++)
      ASSERT_EQ(knobfx_queue_entry(f, i), uintptr_t(&q[size_t(i)])) << i;
    EXPECT_EQ(knobfx_queue_entry(f, long(q.size())), 0u);
    EXPECT_EQ(knobfx_queue_entry(f, -1), 0u);
  }
}

TEST(KnobfxHistory, InconsistentFieldsGiveNoSize) {
  std::deque<entry> q(5);
  const knobfx_queue good = fields_of(q);
  auto broken = [&](auto change) {
    knobfx_queue f = good;
    change(f);
    return knobfx_queue_size(f);
  };
  EXPECT_EQ(broken([](knobfx_queue& f) { f.start_cur += 8; }), -1) << "between entries";
  EXPECT_EQ(broken([](knobfx_queue& f) { f.start_last += 24; }), -1) << "not a block";
  EXPECT_EQ(broken([](knobfx_queue& f) { f.start_cur = f.start_last; }), -1) << "past its block";
  EXPECT_EQ(broken([](knobfx_queue& f) { f.start_node = 0; }), -1);
  EXPECT_EQ(broken([](knobfx_queue& f) { f.finish_node = f.start_node - 8; }), -1) << "ends swapped";
  EXPECT_EQ(broken([](knobfx_queue& f) { f.finish_cur = f.start_cur - 24; }), -1) << "finish before start";
  EXPECT_EQ(broken([](knobfx_queue& f) { f.finish_node += 8 << 20; }), -1) << "too long";
}

// The group of a step, the one before the position, and none while a group is open.
TEST(KnobfxHistory, GroupsComeFromTheManagersQueue) {
  manager m;
  for (int i = 0; i < 30; i++) m.history.push_back({uintptr_t(0x300000 + 16 * i), 0, 0});
  m.history.pop_front();
  m.position = 25;
  auto at = uintptr_t(&m);
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  static_assert(offsetof(manager, history) == L::cmdmgr_history && offsetof(manager, position) == L::cmdmgr_position &&
                offsetof(manager, open_group) == L::cmdmgr_open_group);
  EXPECT_EQ(knobfx_history_size(at), 29);
  EXPECT_EQ(knobfx_history_group(at, 0), 0x300010u);
  EXPECT_EQ(knobfx_history_group(at, 28), 0x300000u + 16 * 29);
  EXPECT_EQ(knobfx_history_group(at, 29), 0u);
  EXPECT_EQ(knobfx_last_group(at), 0x300000u + 16 * 25);
  m.open_group = 0x400000;
  EXPECT_EQ(knobfx_history_group(at, 0), 0u);
  EXPECT_EQ(knobfx_last_group(at), 0u);
  m.open_group = 0;
  m.position = 0;
  EXPECT_EQ(knobfx_last_group(at), 0u);
  EXPECT_EQ(knobfx_last_group(0), 0u);
}

namespace {
// A master widened to eight slots, its chain and a way to fill a slot.
struct master_world : world {
  uintptr_t chain = chain_of(master.at());
  master_world() { chain_count(chain, 8); }
};
}  // namespace

// What lies where on the master: the first slot of a kind, a free row for a kind, any effect
// (enabled or not) and the Knob FX in its slot.
TEST(KnobfxSlots, AccessorsReadTheMastersSlots) {
  master_world w;
  w.load(w.chain, 0, fx_kind::delay);
  w.load(w.chain, 1, fx_kind::pad_fx);
  w.load(w.chain, 6, fx_kind::color_comp_lower);
  EXPECT_EQ(knobfx_perf_slot(0), 0) << "a Delay is no performance effect";
  EXPECT_EQ(knobfx_perf_slot(1), 1);
  EXPECT_EQ(knobfx_perf_slot(3), 6);
  EXPECT_EQ(knobfx_perf_slot(2), -1);
  struct row_case {
    int kind, expected;
  };
  // kind k prefers row k - 1, any other kind row 3; then the first free of 0 to 3
  for (const row_case& c : {row_case{2, 2}, row_case{1, 2}, row_case{4, 3}, row_case{9, 3}, row_case{0, 3}})
    EXPECT_EQ(knobfx_free_row(c.kind), c.expected) << c.kind;
  EXPECT_EQ(knobfx_slot(), 3);
  EXPECT_EQ(knobfx_fx(), 0u);
  EXPECT_EQ(knobfx_master_on(), 0) << "nothing in the Knob FX slot";
  w.load(w.chain, 3, fx_kind::delay);
  EXPECT_NE(knobfx_fx(), 0u);
  EXPECT_EQ(knobfx_master_on(), 1);
  w.disable(w.chain, 3);
  EXPECT_EQ(knobfx_master_on(), 0);
  w.load(w.chain, 2, fx_kind::delay);
  EXPECT_EQ(knobfx_free_row(2), -1) << "every visible row taken";
  w.chain_count(w.chain, 3);
  EXPECT_EQ(knobfx_free_row(1), -1) << "a master of three slots";

  uintptr_t other = w.chain_of(w.input.at());
  EXPECT_EQ(knobfx_any_insert(other), 0);
  w.load(other, 2, fx_kind::delay);
  w.disable(other, 2);
  EXPECT_EQ(knobfx_any_insert(other), 1);
  EXPECT_EQ(knobfx_any_insert_on(other), 0);
  w.enable(other, 2, true);
  EXPECT_EQ(knobfx_any_insert_on(other), 1);
}

// Moves refused before anything changes, each with its one line.
TEST(KnobfxSlots, MovesRefuseWithTheirArguments) {
  master_world w;
  w.load(w.chain, 0, fx_kind::delay);
  w.load(w.chain, 1, fx_kind::pad_fx);
  w.load(w.chain, 4, fx_kind::pad_fx);
  struct refusal {
    int (*move)();
    const char* line;
  };
  const refusal cases[] = {
      {[] { return knobfx_hide(0); }, "knobfx: hide row 1 refused (ins 0x"},         // kind 0
      {[] { return knobfx_hide(1); }, "knobfx: hide row 2 refused (ins 0x"},         // its home is taken
      {[] { return knobfx_hide(2); }, "knobfx: hide row 3 refused (ins 0x"},         // an empty slot
      {[] { return knobfx_add(1, 2); }, "knobfx: add 1 on row 3 refused (ins 0x"},    // one on the master
      {[] { return knobfx_add(5, 2); }, "knobfx: add 5 on row 3 refused (ins 0x"},
      {[] { return knobfx_add(2, 4); }, "knobfx: add 2 on row 5 refused (ins 0x"},
      {[] { return knobfx_unhide(2, 2); }, "knobfx: unhide 2 to row 3 refused (ins 0x"},  // nothing hidden
      {[] { return knobfx_unhide(1, 0); }, "knobfx: unhide 1 to row 1 refused (ins 0x"},  // a taken row
      {[] { return knobfx_unhide(4, 2); }, "knobfx: unhide 4 to row 3 refused (ins 0x"},  // the Knob FX not hidden
  };
  for (const refusal& c : cases) {
    size_t before = log_text().size();
    EXPECT_EQ(c.move(), -1) << c.line;
    EXPECT_EQ(count_of(log_text().substr(before), c.line), 1) << log_text().substr(before);
  }
  w.chain_count(w.chain, 4);
  size_t before = log_text().size();
  EXPECT_EQ(knobfx_add(3, 2), -1) << "a master of the stock's four slots";
  EXPECT_EQ(count_of(log_text().substr(before), "knobfx: add 3 on row 3 refused (ins (nil), on the master 0)\n"), 1)
      << log_text().substr(before);
}
