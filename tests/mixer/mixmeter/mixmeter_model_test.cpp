#include <gtest/gtest.h>

#include "tests/mixer/mixmeter/mixmeter_world.h"

namespace {

using namespace mixmeter_world;

struct MixmeterModel : ::testing::Test {
  world w;
  track* t1;
  track* t2;
  track* t3;
  void SetUp() override {
    w.input = &w.add_program(false);
    w.master = &w.add_program(false);
    w.submixes = {&w.add_program(false), &w.add_program(false)};
    t1 = &w.add_track("Track 01");
    t2 = &w.add_track("Track 12 Kick");
    t3 = &w.add_track("Track 12");
  }
  mixer_snapshot& snap() {
    static mixer_snapshot s;
    mixmeter_snapshot(&s);
    return s;
  }
};

// The Ch. Mixer lists the input, the current track, tracks with notes, submixes something routes
// to (one pad of an unlisted track is enough), and the master, in that order.
TEST_F(MixmeterModel, ChannelListOrderAndRules) {
  w.note(*t2, 40);
  t3->prog->in_use[7] = true;
  t3->prog->pad_route(7, 1, 1);  // only t3's pad 8 reaches Submix 2
  w.refresh(1);
  EXPECT_EQ(w.labels(), "Input T01 T02 Sub2 Mst");
  EXPECT_EQ(snap().mark, 1) << "the current track's row";
  EXPECT_STREQ(snap().rows[1].name, "") << "a default track name is dropped";
  EXPECT_STREQ(snap().rows[2].name, "Track 12 Kick");
  EXPECT_EQ(snap().rows[0].pan, -1.0f) << "the input has no pan";
  EXPECT_EQ(snap().rows[4].can_mute, 0);
  // a first note on track 3 lists it by the next rebuild
  w.note(*t3, 50);
  for (int i = 0; i < 10; i++) w.refresh(1);
  EXPECT_EQ(w.labels(), "Input T01 T02 T03 Sub2 Mst");
}

// The Pad Mixer: the selected pad always; other pads need a note in the sequence and a sample;
// a pad whose note lies outside 0..127 only while selected, and a note byte past 127 lists none; past 20000 events every pad in use.
TEST_F(MixmeterModel, PadListRules) {
  program& p = *t1->prog;
  p.in_use[0] = p.in_use[1] = p.in_use[3] = true;
  w.note(*t1, 36);  // pad 0
  w.note(*t1, 38);  // pad 2: no sample
  w.note(*t1, 37 + 128);  // no note: pad 1 stays out
  p.notes[3] = 200;
  w.selected = 5;
  w.refresh(2);
  EXPECT_EQ(w.labels(), "A01 A06");
  EXPECT_EQ(snap().mark, 1);
  EXPECT_STREQ(snap().rows[1].name, "Snare");
  EXPECT_STREQ(snap().rows[0].name, "-") << "an empty pad label";
  w.selected = 3;
  w.refresh(2);
  EXPECT_EQ(w.labels(), "A01 A04");
  w.selected = -1;
  test_list& l = w.list(*t1);
  for (int i = 0; i < 20001; i++) l.add(test_param(i, 2, 7, 257, 0.5f));
  l.put_count(int64_t(l.tree().size()));
  for (int i = 0; i < 50; i++) w.refresh(2);
  EXPECT_EQ(w.labels(), "A01 A02") << "every pad in use once the scan gives up";
}

// Meters: taken once (count raised, take, reset), kept while listed, released when a view
// switch drops them, taken again when the stock made a new one, forgotten when the object went.
TEST_F(MixmeterModel, MetersKeptDroppedRetaken) {
  w.selected = 0;
  w.refresh(2);
  EXPECT_EQ(w.call_list(), "take pad0, reset pad0");
  EXPECT_EQ(t1->prog->pads[0]->get<int32_t>(kUsers), 1);
  w.calls.clear();
  w.refresh(2);
  EXPECT_EQ(w.call_list(), "") << "a held meter is not taken again";
  t1->prog->pads[0]->put<int32_t>(kUsers, 0);  // a new object at the same place
  w.refresh(2);
  EXPECT_EQ(w.call_list(), "take pad0, reset pad0");
  w.calls.clear();
  w.refresh(1);
  EXPECT_NE(w.call_list().find("release pad0"), std::string::npos) << w.call_list();
  EXPECT_EQ(mixmeter_held_count(), 3) << "input, T01 and the master; no pad";
  w.calls.clear();
  w.drum.erase(w.drum.begin());  // track 1 is gone
  w.cur = t2;
  w.refresh(1);
  EXPECT_EQ(w.call_list().find("release"), std::string::npos) << "a strip that went is not touched";
  w.calls.clear();
  w.refresh(0);
  EXPECT_EQ(snap().view, 0);
  EXPECT_EQ(snap().count, 0);
  EXPECT_EQ(mixmeter_held_count(), 0);
}

TEST_F(MixmeterModel, RowValues) {
  t1->prog->chan().put(kProgramChannel + kLevel, 1.5f);
  w.submixes[0]->chan().put(kProgramChannel + kUsers + 4, 0.5f);
  t1->prog->route(1, 0);
  w.asleep[0] = true;
  w.input_now[0] = 0.8f;
  w.refresh(1);
  EXPECT_EQ(w.labels(), "Input T01 Sub1 Mst");
  EXPECT_EQ(snap().rows[1].volume, -1.0f) << "a level outside 0..1";
  EXPECT_EQ(snap().rows[2].peak_l, 0.0f) << "a sleeping bus shows no meter";
  EXPECT_FLOAT_EQ(snap().rows[0].peak_l, 0.8f);
  EXPECT_EQ(snap().rows[0].silent, 0);
  w.refresh(1);
  EXPECT_FLOAT_EQ(snap().rows[0].peak_l, 0.8f * 0.85f) << "the input's peak falls";
  EXPECT_FLOAT_EQ(snap().rows[0].hold_l, 0.8f) << "its hold stays";
  w.monitor = 0;
  w.refresh(1);
  EXPECT_EQ(snap().rows[0].silent, 1);
}

TEST_F(MixmeterModel, StripOf) {
  mixer_strip row;
  EXPECT_EQ(mixmeter_strip_of(t1->prog->at(), 4, &row), 1);
  EXPECT_STREQ(row.label, "A05");
  EXPECT_EQ(mixmeter_strip_of(t2->prog->at(), 4, &row), 0) << "a pad of another program";
  EXPECT_EQ(mixmeter_strip_of(t2->prog->at(), -1, &row), 1);
  EXPECT_EQ(row.kind, 0);
  EXPECT_EQ(row.number, 2);
  EXPECT_EQ(mixmeter_strip_of(w.submixes[1]->at(), -1, &row), 1);
  EXPECT_STREQ(row.label, "Sub2");
  EXPECT_EQ(mixmeter_strip_of(w.master->at(), -1, &row), 1);
  EXPECT_STREQ(row.label, "Mst");
}

}  // namespace
