// Humanize and note mutes: the computation for one note, and the jobs on a fake stock project,
// where a series humanizes from its base records, Cancel puts them back and notes an undo moved
// are found again.
#include <gtest/gtest.h>

#include <cmath>

#include "sequencer/stepscr_humanize.h"
#include "sequencer/undo.h"
#include "tests/core/log_capture.h"
#include "tests/sequencer/hum_world.h"

namespace {

namespace L = stock_layout;

struct out_note {
  int64_t tick, length;
  float velocity;
};
out_note hum(const hum_settings& s, int64_t tick, float velocity, int64_t length = 120, int note = 36,
             int64_t end = 15360) {
  out_note o{};
  hum_note(&s, tick, length, note, end, &o.tick, &o.velocity, &o.length, velocity);
  return o;
}
float on_scale(double v) { return float(std::round(v * 127) / 127); }
std::string step_name(const char* verb, const char* object) {
  char text[64];
  undo_name(text, sizeof text, verb, object);
  return text;
}

}  // namespace

TEST(HumNote, AllZeroIsTheIdentity) {
  hum_settings zero{};
  for (float v : {1.0f / 127, 64.0f / 127, 1.0f, 64.2f / 127}) {
    out_note o = hum(zero, 1234, v, 77);
    EXPECT_EQ(o.tick, 1234);
    EXPECT_EQ(o.length, 77);
    EXPECT_EQ(o.velocity, v) << "within 1/254 of the scale: kept as it came";
  }
  EXPECT_EQ(hum(zero, 0, 0.0f).velocity, on_scale(1.0 / 127)) << "below the scale: its lowest step";
}

// Feel alone accents by place in the bar: beat 1, an off-beat sixteenth and an off-grid note.
TEST(HumNote, FeelAccentsByGridPlace) {
  hum_settings feel{0, 0, 0, 100, 1, 0, 3840};
  float v0 = 100.0f / 127;
  struct {
    int64_t tick;
    double factor;
  } cases[] = {{3840, 1.05}, {240, 0.965}, {3840 + 120, 0.95}};
  for (auto c : cases) {
    out_note o = hum(feel, c.tick, v0);
    EXPECT_EQ(o.velocity, on_scale(v0 * c.factor)) << c.tick;
    EXPECT_EQ(o.tick, c.tick) << "no timing: no shift";
  }
}

// An off-grid note is not damped by an accent: the same noise moves it by the full amount.
TEST(HumNote, TimingIsDeterministicAndFollowsTheVariation) {
  hum_settings a{50, 30, 40, 0, 7, 0, 0}, b = a;
  b.variation = 8;
  int differ = 0;
  for (int64_t t = 0; t < 3840; t += 240) {
    out_note x = hum(a, t, 0.8f), y = hum(a, t, 0.8f), z = hum(b, t, 0.8f);
    EXPECT_EQ(x.tick, y.tick);
    EXPECT_EQ(x.length, y.length);
    EXPECT_LE(std::llabs(x.tick - t), 120 + 1) << "at most half a sixteenth at 50 %";
    differ += x.tick != z.tick;
  }
  EXPECT_GT(differ, 8);
}

// Out-of-range percentages act as their nearest limit, and ticks stay inside the sequence.
TEST(HumNote, PercentagesAreClampedAndTicksStayInside) {
  hum_settings wild{100000, 0, 0, 0, 3, 0, 0}, full{100, 0, 0, 0, 3, 0, 0};
  for (int64_t t : {0, 7, 3850, 15359}) {
    EXPECT_EQ(hum(wild, t, 0.5f).tick, hum(full, t, 0.5f).tick) << t;
    int64_t at = hum(wild, t, 0.5f).tick;
    EXPECT_GE(at, 0);
    EXPECT_LT(at, 15360);
  }
  hum_settings eager{100, 0, 0, 0, 3, -500, 0};
  EXPECT_EQ(hum(eager, 3000, 0.5f).tick, 3000 - 240) << "eager -100 %: a whole sixteenth early";
}

// A damaged note: a velocity that is no number reads as the lowest step, ticks at the int64 ends
// and lengths past them stay defined (the sanitizers check the arithmetic).
TEST(HumNote, DamagedNotesStayInRange) {
  hum_settings all{100, 100, 100, 100, 5, 50, 3840};
  EXPECT_EQ(hum(hum_settings{}, 960, std::nanf("")).velocity, on_scale(1.0 / 127));
  out_note nan = hum(all, 960, std::nanf(""));
  EXPECT_FALSE(std::isnan(nan.velocity));
  EXPECT_GE(nan.velocity, 1.0f / 127);
  EXPECT_EQ(hum(hum_settings{}, 960, INFINITY).velocity, 1.0f);
  for (int64_t t : {INT64_MAX, INT64_MAX - 100, INT64_MIN, INT64_MIN + 100}) {
    out_note o = hum(all, t, 0.5f, INT64_MAX, 36, 0);
    EXPECT_GE(o.length, 1) << t;
    int64_t inside = hum(all, t, 0.5f, 120, 36, 15360).tick;
    EXPECT_GE(inside, 0) << t;
    EXPECT_LT(inside, 15360) << t;
  }
}

namespace {

void run(const step_job& job) {
  ASSERT_EQ(stepscr_job_post(job), 1);
  ::world::run_posted();
}

bool same(const std::vector<test_event>& a, const std::vector<test_event>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (memcmp(a[i].b, b[i].b, L::ev_size)) return false;
  return true;
}

}  // namespace

TEST(Humanize, ShufflesFromTheBasesAndCancelPutsThemBack) {
  hum_world w;
  for (int i = 0; i < 16; i++) w.add(test_note(240 * i + 10, 36 + i % 4, 120, 0.7f));
  std::vector<test_event> base = w.events();
  run(humanize_job(1, 1));
  std::vector<test_event> first = w.events();
  EXPECT_FALSE(same(first, base));
  run(humanize_job(1, 2));
  run(humanize_job(1, 1));
  EXPECT_TRUE(same(w.events(), first)) << "the same variation again: the same notes, nothing accumulated";
  run(humanize_job(1, 1, true));
  EXPECT_TRUE(same(w.events(), base));
  EXPECT_EQ(w.popup.rfind("|Humanize cancelled\n", 0), 0u) << w.popup;
  EXPECT_EQ(w.names.back(), step_name("Cancel Humanize", "S01/T01"));
}

// An undo puts the track back before the last humanize: the next shuffle still starts from the
// bases, and every note is recognised (none becomes an original of its own).
TEST(Humanize, AfterAnUndoTheNotesAreFoundAgain) {
  hum_world w;
  for (int i = 0; i < 24; i++) w.add(test_note(160 * i, 40 + i % 3, 100, 0.6f));
  std::vector<test_event> base = w.events();
  run(humanize_job(5, 1));
  std::vector<test_event> one = w.events();
  run(humanize_job(5, 2));
  w.set_events(one);  // Undo of the second humanize
  run(humanize_job(5, 3));
  EXPECT_EQ(count_of(log_text(), "stepscr: humanize: 24 notes moved since, 24 of them found again"), 1) << log_text();
  run(humanize_job(5, 3, true));
  EXPECT_TRUE(same(w.events(), base));
  EXPECT_NE(log_text().find(": 24 of 24 notes, 24 moved"), std::string::npos) << log_text();
}

TEST(Humanize, MoreThan2048NotesChangeNothing) {
  hum_world w;
  for (int i = 0; i < 2049; i++) w.add(test_note(i * 7, 36, 5, 0.5f));
  std::vector<test_event> base = w.events();
  run(humanize_job(1, 1));
  EXPECT_TRUE(same(w.events(), base));
  EXPECT_EQ(w.popup, "|Humanize: more than 2048 notes\non the track. Nothing changed.");
}

TEST(MuteNotes, MutesAllUnlessAllAreMuted) {
  hum_world w;
  w.add(test_note(0, 36));
  w.add(test_note(240, 36).put(L::ev_play, uint8_t(0)));
  step_job j{};
  j.type = JOB_MUTE_NOTES;
  j.rows = 1;
  j.first = 0;
  j.last = 3;
  j.sel_bank = 0;
  j.step_ticks = 240;
  auto plays = [&] {
    std::vector<int> p;
    for (const test_event& e : w.list().tree()) p.push_back(e.b[L::ev_play]);
    return p;
  };
  run(j);
  EXPECT_EQ(plays(), (std::vector<int>{0, 0}));
  run(j);
  EXPECT_EQ(plays(), (std::vector<int>{100, 100}));
  EXPECT_EQ(w.names, (std::vector<std::string>{step_name("Mute Notes", "S01/T01 A01"),
                                                step_name("Unmute Notes", "S01/T01 A01")}));
}
