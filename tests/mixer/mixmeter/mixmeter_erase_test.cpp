/*
 * Checks erasing automation from the mixer in three stages: which events the erase filter accepts,
 * how the question dialog words the strip and sequence, and what runs once it is answered. The
 * fixture adds two fakes to the world's stock table, a pad filter and an eraser that counts what
 * the filter it receives accepts. The erase itself is a posted closure, so a test answers the
 * dialog, calls run_posted and reads the call record. The focus tests must refresh and take a
 * snapshot before mixview_focus_begin, which works from that frame.
 */
#include <gtest/gtest.h>

#include "mixer/mixview/mixview.h"
#include "tests/mixer/mixmeter/mixmeter_world.h"
#include "tests/mixer/mixview/faderstep_fake.h"
#include "ui/dialog.h"

namespace {

using namespace mixmeter_world;

struct MixmeterErase : ::testing::Test {
  world w;
  track* t1;
  int matches = 0;
  static MixmeterErase* self;
  void SetUp() override {
    self = this;
    mixview_forget();
    w.master = &w.add_program(false);
    w.input = &w.add_program(false);
    t1 = &w.add_track("Kick");
    // the stock's pad filter: mute points alone
    w.s.erase_filter_match = [](const void*, uintptr_t event) {
      // Lets the Filter test tell whether the stock's filter was asked at all, not just what the
      // final answer was.
      self->matches++;
      int32_t param;
      memcpy(&param, reinterpret_cast<const void*>(event + stock_layout::ev_param), 4);
      return param == 526 ? 1 : 0;
    };
    // Nothing is removed from the list; the fake records the undo name and the number of accepted
    // events, as in "Erase Automation 1".
    w.s.erase_events = [](uintptr_t, uintptr_t clip, const ui_closure* filter, const char* name) {
      // Reads the closure as 16 captured bytes and two function pointers, because this invoker
      // also takes an event and returns a result, unlike the posted ones.
      struct shape {
        unsigned char captured[16];
        int (*manager)(void*, const void*, int);
        int (*invoker)(const void*, uintptr_t);
      } c;
      memcpy(&c, filter, sizeof c);
      int n = 0;
      for (const test_event& e : reinterpret_cast<test_list*>(clip)->tree())
        n += c.invoker(c.captured, uintptr_t(e.b)) & 1;
      current->calls.push_back(std::string(name) + " " + std::to_string(n));
    };
    // Handed over again because the world's constructor installed the table before these two
    // entries were set.
    mixmeter_use(&w.s);
  }
  // Note 12 closes one dialog per press and release; the loop ends only when none is left, so no
  // question leaks into the next test.
  void TearDown() override {
    while (dialog_open()) dialog_note(12, 127), dialog_note(12, 0);
    mixview_forget();
  }
  // Builds the filter's captured block by hand: 8 + 2 + 2 + 4 bytes fill the 16 of a closure, so
  // field order and widths must match what mixmeter_erase_filter reads.
  int accept(int pad, int param, int all, const test_event& e) {
    struct {
      uintptr_t program;
      int16_t pad;
      uint16_t param;
      int32_t all;
    } f{t1->prog->at(), int16_t(pad), uint16_t(param), all};
    return mixmeter_erase_filter(&f, uintptr_t(e.b));
  }
};
MixmeterErase* MixmeterErase::self;

// The filter: a track's parameter on 256 or 257 (all: any parameter event), a pad's insert
// parameters by pad index, its other events by note through the stock's pad filter.
TEST_F(MixmeterErase, Filter) {
  // The last column is how often the stock's filter must be asked. Note 41 plays pad 5 (36 + 5),
  // so for pad 4 it is refused before that filter is reached.
  const struct {
    int pad, param, all;
    test_event e;
    int want, stock;
  } rows[] = {
      {-1, 256, 0, test_point(0, 256, 256), 1, 0},
      {-1, 256, 0, test_point(0, 256, 257), 1, 0},
      {-1, 256, 0, test_point(0, 7, 257), 0, 0},
      {-1, 256, 1, test_param(0, 0, 9, 12, 0), 1, 0},
      {-1, 256, 1, test_note(0, 40), 0, 0},
      {4, 0x2001, 0, test_point(0, 0x2001, 4), 1, 0},
      {4, 0x2001, 0, test_point(0, 0x2001, 5), 0, 0},
      {4, 0x2001, 1, test_point(0, 0x3005, 4), 1, 0},
      {4, 526, 0, test_point(0, 526, 40), 1, 1},  // note 40 plays pad 4
      {4, 526, 0, test_point(0, 526, 41), 0, 0},
      {4, 526, 0, test_point(0, 526, 300), 0, 0},
  };
  for (const auto& r : rows) {
    matches = 0;
    EXPECT_EQ(accept(r.pad, r.param, r.all, r.e), r.want) << r.pad << " " << r.param;
    EXPECT_EQ(matches, r.stock);
  }
  w.s.erase_filter_match = nullptr;
  mixmeter_use(&w.s);
  EXPECT_EQ(accept(4, 526, 0, test_point(0, 526, 40)), 0) << "no stock pad filter";
}

// ERASE + B3 on pad A05: the question names the pad and the sequence; "Do It!" erases its mute
// points as one "Erase Automation"; with nothing to erase the model says so.
TEST_F(MixmeterErase, QuestionAndRun) {
  t1->prog->in_use[4] = true;
  w.selected = 4;
  w.refresh(2);
  mixer_snapshot s;
  mixmeter_snapshot(&s);
  ASSERT_EQ(s.count, 1);
  test_list& l = w.list(*t1);
  // Only the first point counts: the second is on pad 5's note and the third is another parameter,
  // hence the expected 1.
  l.add(test_point(0, 526, 40)).add(test_point(10, 526, 41)).add(test_point(20, 518, 40));
  l.put_count(3);
  static mixer_snapshot frame;
  mixmeter_snapshot(&frame);
  mixview_focus_begin(2, 0, &frame);
  EXPECT_EQ(mixview_erase(2, 0, 14, 0), 1);
  ASSERT_TRUE(dialog_open());
  EXPECT_STREQ(mixview_erase_line(), "Pad A05/Seq A01");
  dialog_note(14, 127);
  dialog_note(14, 0);
  // Drops the meter calls recorded by the refresh, so the list holds the erase alone.
  w.calls.clear();
  w.run_posted();
  EXPECT_EQ(w.call_list(), "Erase Automation 1");
  l.tree().clear();
  l.put_count(0);
  mixmeter_erase(3, 4, 526, 0, w.sequence.at());
  w.calls.clear();
  w.run_posted();
  EXPECT_EQ(w.call_list(), "") << "nothing to erase: a notice";
  EXPECT_TRUE(dialog_open());
  dialog_note(14, 127), dialog_note(14, 0);
  EXPECT_EQ(mixview_erase(2, 1, 18, 0), 1) << "K3 is swallowed";
  EXPECT_FALSE(dialog_open());
}

// A long UTF-8 name loses whole characters until line 1 fits; the label and the sequence stay.
TEST_F(MixmeterErase, LongNameFits) {
  mixer_strip r{};
  r.kind = 0, r.number = 3;
  snprintf(r.label, sizeof r.label, "T03");
  snprintf(r.name, sizeof r.name, "\xC3\x9C\x62\xC3\xABr Kick \xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84");
  w.current_sequence = w.sequence2.at();
  ASSERT_EQ(mixview_erase_window(&r, 7, "Volume"), 0);
  std::string line = mixview_erase_line();
  EXPECT_LE(line.size(), 39u);
  EXPECT_EQ(line.rfind("T03 ", 0), 0u) << line;
  EXPECT_EQ(line.substr(line.size() - 8), "/Seq A02") << line;
  // A lead byte has its top two bits set (0xC3 & 0xC0 is 0xC0), a continuation byte does not (0x84
  // gives 0x80); a lead byte right before the slash is half a character.
  for (size_t i = 0; i + 1 < line.size(); i++)
    EXPECT_FALSE((uint8_t(line[i]) & 0xC0) == 0xC0 && i + 1 < line.size() && line[i + 1] == '/') << "a cut character";
  EXPECT_EQ(mixview_erase_still_valid(), 1);
  w.current_sequence = w.sequence.at();
  EXPECT_EQ(mixview_erase_still_valid(), 0) << "another sequence closes the question";
  r.kind = 2;
  dialog_note(12, 127), dialog_note(12, 0);
  EXPECT_EQ(mixview_erase_window(&r, 7, "Volume"), 0) << "the master's notice";
}

// ERASE + FADER asks about the focused strip's volume only while the FADER is the mixer's.
TEST_F(MixmeterErase, EraseWithTheFader) {
  w.refresh(1);
  static mixer_snapshot frame;
  mixmeter_snapshot(&frame);
  mixview_focus_begin(1, 0, &frame);
  fader_on_answer = 0;
  EXPECT_EQ(mixview_erase(1, 1, 20, 0), 0) << "the FADER is not the mixer's";
  EXPECT_FALSE(dialog_open());
  fader_on_answer = 1;
  EXPECT_EQ(mixview_erase(1, 1, 20, 0), 1);
  // Reset before the ASSERT, which leaves the test on failure; the flag is not part of the fixture
  // and would carry over.
  fader_on_answer = 0;
  ASSERT_TRUE(dialog_open());
  // The list also holds the input above T01, so the line shows that the focus is on the current
  // track, not the first row.
  EXPECT_STREQ(mixview_erase_line(), "T01 Kick/Seq A01");
}

}  // namespace
