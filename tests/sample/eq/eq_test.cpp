// The selected-pad writes (pending table, named undo steps) and the knob curves.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/fake_object.h"
#include "sample/eq/eq.h"

namespace {

// Posted callbacks wait in the queue until a test runs them, which lets it check what was queued
// apart from what was applied. The log keeps the order of the stock calls.
struct fake_stock {
  std::vector<void (*)(void*)> queue;
  std::vector<std::string> log;  // "set ID VALUE", "begin NAME", "end"
  fake_object<64> setter;
  uintptr_t vtable = 0x1234;  // the setter class the fake stock checks
  int pad = 0;
  uintptr_t manager = 0x5000;
  uintptr_t eraser = 0x6000;
  // Only post_id adds here, so an index matches the same one in the queue only while no plain post
  // is mixed in.
  std::vector<uint64_t> captured;
};
fake_stock* fake;

void post(void (*invoker)(void*)) { fake->queue.push_back(invoker); }
uintptr_t setter() { return fake->setter.at(); }
void set_param(uintptr_t, int id, float value) { fake->log.push_back("set " + std::to_string(id) + " " + std::to_string(value)); }
uintptr_t manager(uintptr_t) { return fake->manager; }
int selected_pad() { return fake->pad; }
void group_begin(void*, uintptr_t, const char* name) { fake->log.push_back(std::string("begin ") + name); }
void group_end(void*) { fake->log.push_back("end"); }
// The class check compares the object's first word with the expected vtable, so a test can break
// it by changing that word.
int is_setter(uintptr_t setter) { return *reinterpret_cast<const uintptr_t*>(setter) == fake->vtable; }

uintptr_t eraser() { return fake->eraser; }
uintptr_t registry(uintptr_t) { return 0x7000; }
// The descriptor is the id itself, which makes the rename lines readable. Id 613 has none, so its
// rename must be skipped.
uintptr_t descriptor(uintptr_t, int id) { return id == 613 ? 0 : uintptr_t(id); }
void rename(uintptr_t d, const char* name) { fake->log.push_back("rename " + std::to_string(d) + " " + name); }
// Records the name override as it stands during the call, with "-" for a null, since it must be
// gone again once the request is handed over.
int erase_emit(int id, const char* name) {
  const char* shown = eq_name_override();
  fake->log.push_back("emit " + std::to_string(id) + " " + (name ? name : "-") + " " + (shown ? shown : "-"));
  return 0;
}
void post_id(void (*invoker)(void*), uint64_t captured) {
  fake->queue.push_back(invoker);
  fake->captured.push_back(captured);
}

class EqWrites : public ::testing::Test {
 protected:
  fake_stock f;
  // The entries are matched by position, so their order has to follow the fields of eq_stock.
  eq_stock s{post,       setter,    set_param,  is_setter, manager,    selected_pad, group_begin,
             group_end,  post_id,   eraser,     registry,  descriptor, rename,       erase_emit};
  void SetUp() override {
    fake = &f;
    f.setter.put(0, f.vtable);
    eq_reset_for_tests();
    eq_use(&s);
  }
  void TearDown() override { eq_use(nullptr); }
  // Stands in for one pass of the UI thread. The queue is copied and emptied first, so a callback
  // that posts again adds to the next pass and does not disturb this loop.
  void run_ui() {
    auto q = f.queue;
    f.queue.clear();
    for (auto fn : q) fn(nullptr);
  }
};

// The UTF-8 bytes of a no-break space. It is a separate string because a hex escape takes in every
// hex digit after it: the A of "A01" written straight after it would become part of the escape.
const std::string kNbsp = "\xc2\xa0";

TEST_F(EqWrites, ABurstOfOneIdIsOneNamedEditOfTheLastValue) {
  // Forty writes end at 40 / 40 = 1.0. They share one pending entry and one posted callback, so
  // only the last value is applied, as a single undo step.
  for (int i = 1; i <= 40; i++) eq_set_post(619, i / 40.0f);
  ASSERT_EQ(f.queue.size(), 1u);
  run_ui();
  EXPECT_EQ(f.log, (std::vector<std::string>{"begin EQ" + kNbsp + "High" + kNbsp + "A01 ", "set 619 1.000000", "end"}));
}

TEST_F(EqWrites, TwoIdsAreTwoNamedStepsInTableOrder) {
  // Pad 17 counts from 0: 17 / 16 gives bank B and the remainder 1 gives pad 02. The steps come in
  // the order the ids were posted, 613 before 612, not sorted by number.
  f.pad = 17;
  eq_set_post(613, 0.25f);
  eq_set_post(612, 0.5f);
  run_ui();
  EXPECT_EQ(f.log, (std::vector<std::string>{"begin EQ" + kNbsp + "High" + kNbsp + "X" + kNbsp + "B02 ",
                                            "set 613 0.250000", "end", "begin Stereo" + kNbsp + "B02 ",
                                            "set 612 0.500000", "end"}));
}

TEST_F(EqWrites, UnnamedWhereTheStepCannotBeNamed) {
  struct Case {
    int id, pad;
    // Each row breaks one condition for a named step: an id without a step name, a pad below 0 or
    // above 127, no manager, or a setter of another class. The value must still be written, just
    // without begin and end.
    uintptr_t manager, vtable;
  } cases[] = {{1178, 0, 0x5000, 0x1234}, {617, -1, 0x5000, 0x1234}, {617, 128, 0x5000, 0x1234},
               {617, 0, 0, 0x1234}, {617, 0, 0x5000, 0x9999}};
  for (const Case& c : cases) {
    f.log.clear();
    f.pad = c.pad;
    f.manager = c.manager;
    f.setter.put(0, c.vtable);
    eq_set_post(c.id, 0.5f);
    run_ui();
    EXPECT_EQ(f.log, (std::vector<std::string>{"set " + std::to_string(c.id) + " 0.500000"})) << c.id << " " << c.pad;
  }
}

TEST_F(EqWrites, ASeventeenthIdIsDroppedAndAWriteDuringApplyPostsAgain) {
  // The table holds 16 different ids, so id 17 finds no room and its write is lost. These ids have
  // no step names, hence one log line each. Once the pass has emptied the table, a new write has
  // to post a callback again.
  for (int id = 1; id <= 17; id++) eq_set_post(id, 0.5f);
  run_ui();
  EXPECT_EQ(f.log.size(), 16u);
  for (const std::string& line : f.log) EXPECT_NE(line, "set 17 0.500000");
  eq_set_post(3, 0.75f);
  EXPECT_EQ(f.queue.size(), 1u);
}

TEST_F(EqWrites, NotReadyDropsTheWrite) {
  // A write made while no stock is installed is not kept for later: installing the stock again and
  // running the queue applies nothing.
  eq_use(nullptr);
  eq_set_post(617, 0.5f);
  eq_use(&s);
  run_ui();
  EXPECT_TRUE(f.log.empty());
  EXPECT_TRUE(f.queue.empty());
}

// Two threads claiming new ids at once each keep their own entry.
TEST_F(EqWrites, ClaimsAtOnceNeverShareAnEntry) {
  for (int round = 0; round < 200; round++) {
    eq_reset_for_tests();
    f.log.clear();
    f.queue.clear();
    std::atomic<int> ready{0};  // both start together, so their claims overlap
    auto claim = [&ready](int id, float v) {
      ready.fetch_add(1);
      while (ready.load() < 2) {
      }
      eq_set_post(id, v);
    };
    std::thread a(claim, 617, 0.25f);
    std::thread b(claim, 618, 0.75f);
    a.join();
    b.join();
    // One callback has to apply both entries, so the queue is cut to a single one before it runs.
    f.queue.resize(1);
    run_ui();
    int sets = 0;
    // Counts the lines that start with "set ", leaving out the begin and end lines around a named
    // step.
    for (const std::string& line : f.log) sets += line.rfind("set ", 0) == 0;
    ASSERT_EQ(sets, 2) << round;
  }
}

// The first erase renames the six EQ and Stereo descriptors once; the Tail ids carry their name
// into the stock's unknown-parameter name only while the request is handed over.
TEST_F(EqWrites, AutomationEraseNamesItsParameter) {
  eq_erase_post(1182);
  eq_erase_post(617);
  eq_erase_post(5);
  ASSERT_EQ(f.queue.size(), 3u);
  // Each invoker gets the address of its own captured id, so the erases run in the order they were
  // posted.
  for (size_t i = 0; i < 3; i++) f.queue[i](&f.captured[i]);
  // The renames come before the first emit, although that one is for a Tail id, and are not
  // repeated for 617. Five lines appear for six parameters because 613 has no descriptor. Id 617
  // needs no override, and id 5 has neither name nor override.
  EXPECT_EQ(f.log, (std::vector<std::string>{"rename 617 EQ Low", "rename 618 EQ Mid", "rename 619 EQ High",
                                            "rename 614 EQ Low X", "rename 612 Stereo", "emit 1182 Tail Start Tail Start",
                                            "emit 617 EQ Low -", "emit 5 - -"}));
  EXPECT_EQ(eq_name_override(), nullptr);
  f.queue.clear();
  // Without an eraser the request is refused before anything is queued.
  f.eraser = 0;
  eq_erase_post(617);
  EXPECT_TRUE(f.queue.empty());
}

TEST(EqCurves, Table) {
  EXPECT_FLOAT_EQ(eq_gain_from_knob(0), 0);
  EXPECT_FLOAT_EQ(eq_gain_from_knob(0.25f), 0.25f);
  // The lower half is not linear: a quarter turn gives 0.25 while the centre gives 1, unity gain.
  // The top, 1.995, is about +6 dB.
  EXPECT_FLOAT_EQ(eq_gain_from_knob(0.5f), 1);
  EXPECT_NEAR(eq_gain_from_knob(1), 1.995f, 0.001f);
  EXPECT_NEAR(eq_freq_from_knob(3, 0.5f), 200, 0.01f);
  EXPECT_NEAR(eq_freq_from_knob(4, 0.5f), 3000, 0.1f);
  EXPECT_NEAR(eq_freq_from_knob(3, 0), 40, 0.001f);
  EXPECT_NEAR(eq_freq_from_knob(0, 1), 15000, 1);
  EXPECT_FLOAT_EQ(eq_knob_from_value(4, 0), 0.5f);
  // For index 4 the values 0 and 1 both read as the centre, while the centre writes 0.
  EXPECT_FLOAT_EQ(eq_knob_from_value(4, 1), 0.5f);
  EXPECT_FLOAT_EQ(eq_value_from_knob(4, 0.5f), 0);
  EXPECT_FLOAT_EQ(eq_knob_from_value(0, 0.375f), 0.5f);
  EXPECT_FLOAT_EQ(eq_knob_from_value(3, 6.0f / 127), 0.5f);
  // Knob positions outside 0 to 1 are clamped, so 2 gives 1 and -1 gives 0.
  EXPECT_FLOAT_EQ(eq_value_from_knob(2, 2), 1);
  EXPECT_FLOAT_EQ(eq_value_from_knob(2, -1), 0);
  // Going from knob to value and back must return the same position for all five indices, so a
  // change to one curve needs the matching change to its inverse.
  for (int index = 0; index < 5; index++)
    for (float k : {0.1f, 0.3f, 0.6f, 0.9f})
      EXPECT_NEAR(eq_knob_from_value(index, eq_value_from_knob(index, k)), k, 1e-5f) << index << " " << k;
}

}  // namespace
