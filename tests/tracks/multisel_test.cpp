// Multi Select over a fake stock with an injected clock: the hold turns it on, short presses
// add and remove pads, the focus returns to the newest pad, a knob gesture is one group, and the
// bar's stripes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sequencer/stepscr/stepscr.h"
#include "sequencer/stepscr/stepscr_stock.h"
#include "tracks/multisel.h"

namespace {

uint32_t clock_now = 1;
uint32_t fake_clock() { return clock_now; }

struct fake_stock {
  int focus = 3, bank = 0;
  uintptr_t program = 0x1000;
  std::vector<void (*)(void*)> posted;
  const uint32_t* bar = nullptr;
  int bars = 0;
} F;

std::vector<std::string> groups;  // "open NAME" / "close"

multisel_stock make_stock() {
  multisel_stock s{};
  s.post = [](ui_closure* c) { F.posted.push_back(c->invoker); };
  s.focus_pad = [] { return F.focus; };
  s.program = [] { return F.program; };
  s.select_pad = [](int pad) { F.focus = pad; };
  s.sample_screen = [] { return 1; };
  s.question = [] { return 0; };
  s.pad_bank = [] { return F.bank; };
  s.manager = []() -> uintptr_t { return 0x2000; };
  s.recording = [] { return 0; };
  s.dialog_open = [] { return 0; };
  s.repaint = [] {};
  s.bar = [](const uint32_t* p) { F.bar = p, F.bars++; };
  s.bar_live = [](int (*)()) {};
  return s;
}

void run_posted() {
  auto now = F.posted;
  F.posted.clear();
  for (auto fn : now) fn(nullptr);
}

void tick(uint32_t ms) {
  clock_now += ms;
  multisel_poll();
  run_posted();
}

// SAMPLE + pad (0-15) pressed for ms.
void sample_pad(int pad, uint32_t ms) {
  multisel_sample(1);
  multisel_pad(pad, 1, 0, 1);
  for (uint32_t t = 0; t < ms; t += 100) tick(100);
  multisel_pad(pad, 0, 1, 1);
  multisel_sample(0);
}

std::vector<std::string> writes;
void record_write(uintptr_t, uintptr_t, int pad, int id, float) {
  writes.push_back(std::to_string(pad) + ":" + std::to_string(id));
}

}  // namespace

namespace {
// The stock's undo groups, as the step screen's group opens and closes them.
const stepscr_fns kGroups = [] {
  stepscr_fns f{};
  f.group_begin = [](void*, uintptr_t, const void* name, const void*) {
    groups.push_back(std::string("open ") + static_cast<const char*>(name));
  };
  f.group_end = [](void*) { groups.push_back("close"); };
  f.string_make = [](void* s, const char* text) { snprintf(static_cast<char*>(s), 32, "%s", text); };
  f.string_free = [](void*) {};
  return f;
}();
}  // namespace

TEST(Multisel, HoldShortPressesFocusAndGroups) {
  static multisel_stock s = make_stock();
  multisel_use(&s, fake_clock);
  stepscr_use_fns(&kGroups);
  sample_pad(3, 900);
  EXPECT_EQ(multisel_active(), 0) << "0.9 s is no hold";
  sample_pad(3, 1100);
  ASSERT_EQ(multisel_active(), 1);
  EXPECT_TRUE(multisel_has(3));
  sample_pad(5, 100);
  F.bank = 1;
  sample_pad(2, 100);  // pad 18
  F.bank = 0;
  EXPECT_EQ(multisel_count(), 3);
  EXPECT_TRUE(multisel_white(5) && multisel_white(18) && !multisel_white(3)) << "selected pads but the focus";
  sample_pad(5, 100);
  EXPECT_FALSE(multisel_has(5));
  // the stock moves the focus to an unselected pad: it comes back to the newest, pad 18
  F.focus = 9;
  tick(100);
  EXPECT_EQ(F.focus, 18);
  // the bar shows the count
  ASSERT_NE(F.bar, nullptr);
  // a knob gesture on the focus: one group, every selected pad written, focus first
  EXPECT_EQ(multisel_fan(1, F.program, 18, 517, record_write, 0.5f), 1);
  EXPECT_EQ(multisel_fan(1, F.program, 18, 517, record_write, 0.6f), 1);
  EXPECT_EQ(writes, (std::vector<std::string>{"18:517", "3:517", "18:517", "3:517"}));
  EXPECT_EQ(groups, (std::vector<std::string>{"open Multi Select 2 Pads"}));
  tick(400);
  EXPECT_EQ(groups.size(), 1u) << "still the gesture at 400 ms";
  tick(100);
  EXPECT_EQ(groups.back(), "close") << "500 ms after the last write the step closes";
  multisel_fan(1, F.program, 18, 517, record_write, 0.7f);
  multisel_fan(1, F.program, 18, 518, record_write, 0.7f);
  EXPECT_EQ(groups, (std::vector<std::string>{"open Multi Select 2 Pads", "close", "open Multi Select 2 Pads", "close",
                                              "open Multi Select 2 Pads"}))
      << "another parameter is another step";
  EXPECT_EQ(multisel_fan(1, F.program, 3, 517, record_write, 0.7f), 0) << "only the focus pad fans out";
  // the last pad cannot be removed; another program ends Multi Select
  sample_pad(3, 100);
  EXPECT_TRUE(multisel_has(18));
  sample_pad(2, 100);
  EXPECT_TRUE(multisel_has(2)) << "pad 2 of bank A added";
  F.program = 0x3000;
  tick(100);
  EXPECT_EQ(multisel_active(), 0);
  EXPECT_EQ(F.bar, nullptr) << "the bar went with it";
}

TEST(Multisel, BarStripes) {
  static uint32_t px[12 * 320];
  multisel_bar_paint(px, 320, 12, 2, 1, 3, "PADS");
  EXPECT_EQ(px[1 * 320 + 2], 0xe00000u) << "row 0, column 0: red";
  EXPECT_EQ(px[1 * 320 + 2 + 8], 0xffffffu) << "column 8: white";
  EXPECT_EQ(px[2 * 320 + 2 + 7], 0xffffffu) << "row 1, column 7: white (diagonal)";
  EXPECT_EQ(px[0], 0u) << "outside the bar";
  uint32_t small[10 * 10] = {};
  multisel_bar_paint(small, 10, 10, 0, 0, 3, "PADS");
  EXPECT_EQ(small[0], 0u) << "a buffer too small is left alone";
}

namespace {
std::vector<std::string> keys;  // "sample:key/mode/flag" or "root instr:value"
int recording, eq_open;
}  // namespace

// Keys reach each distinct sample of the selection once, corrected by each pad's tuning; roots
// every pad; both in one step, coalesced, and refused while the sequencer records. The EQ page
// hides the bar.
TEST(Multisel, KeysAndRootsReachTheSelection) {
  static multisel_stock s = make_stock();
  s.recording = [] { return recording; };
  s.eq_page_open = [] { return eq_open; };
  s.pad_sample = [](int pad) -> uintptr_t { return pad == 18 ? 0x518 : 0x503; };  // pads 3 and 5 share
  s.pad_shift = [](int pad) { return pad == 18 ? -2 : 0; };
  s.set_key = [](uintptr_t sample, int key, int mode, int flag) {
    keys.push_back(std::to_string(sample) + ":" + std::to_string(key) + "/" + std::to_string(mode) + "/" +
                   std::to_string(flag));
  };
  s.pad_instr = [](int pad) -> uintptr_t { return 0x700 + uintptr_t(pad); };
  s.set_root = [](uintptr_t instr, int root) { keys.push_back("root " + std::to_string(instr) + ":" + std::to_string(root)); };
  F = {};
  multisel_use(&s, fake_clock);
  stepscr_use_fns(&kGroups);
  groups.clear();
  EXPECT_EQ(multisel_key(11, 1, 1), 0) << "off: the caller sets its pad";
  multisel_set(1);  // "msel 1": on with the focus pad 3
  run_posted();
  ASSERT_EQ(multisel_active(), 1);
  EXPECT_EQ(multisel_key(11, 1, 1), 0) << "one pad: the caller's";
  sample_pad(5, 100);
  F.bank = 1;
  sample_pad(2, 100);  // pad 18
  F.bank = 0;
  EXPECT_EQ(multisel_key(4, 2, 0), 1);
  EXPECT_EQ(multisel_key(11, 1, 1), 1) << "coalesced into the pending request";
  run_posted();
  EXPECT_EQ(keys, (std::vector<std::string>{std::to_string(0x503) + ":11/1/1", std::to_string(0x518) + ":1/1/1"}));
  EXPECT_EQ(multisel_root(60), 1);
  run_posted();
  EXPECT_EQ(keys.back(), "root " + std::to_string(0x700 + 18) + ":60");
  EXPECT_EQ(keys.size(), 5u) << "a root for each of the three pads";
  EXPECT_EQ(groups, (std::vector<std::string>{"open Multi Select 3 Pads", "close", "open Multi Select 3 Pads"}))
      << "keys one step, roots the next";
  recording = 1;
  EXPECT_EQ(multisel_root(61), 0) << "while recording the caller sets its pad";
  recording = 0;
  tick(100);
  ASSERT_NE(F.bar, nullptr);
  eq_open = 1;
  tick(100);
  EXPECT_EQ(F.bar, nullptr) << "the EQ page covers the bar";
  eq_open = 0;
  multisel_set(0);
  run_posted();
  EXPECT_EQ(multisel_active(), 0);
}
