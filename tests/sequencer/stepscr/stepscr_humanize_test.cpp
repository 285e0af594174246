// Humanize and note mutes: the computation for one note, and the jobs on a fake stock project,
// where a series humanizes from its base records, Cancel puts them back and notes an undo moved
// are found again.
#include <gtest/gtest.h>

#include <cmath>

#include "sequencer/stepscr/stepscr_humanize.h"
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

// Rows worked out by hand from the humanize rules (hash, drift, feel, eager, spreads), none of
// them near a rounding boundary. Settings are timing, velocity, length, feel, variation, eager,
// bar; velocities are steps of 127, kIn the velocity as it came.
TEST(HumNote, PinnedRows) {
  constexpr int kIn = -1;
  struct {
    hum_settings s;
    int64_t tick;
    int note, v_num, v_den;
    int64_t length, end;
    struct {
      int64_t tick;
      int velocity;
      int64_t length;
    } want;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, 0}, 2000, 39, 6, 10, 60, 15360, {2000, kIn, 60}},  // nothing set
      {{60, 40, 30, 50, 1, 0, 3840}, 0, 36, 100, 127, 120, 15360, {0, 110, 119}},  // every amount, on the bar line
      {{60, 40, 30, 50, 1, 0, 3840}, 250, 37, 100, 127, 120, 15360, {196, 105, 103}},  // off the line, another number
      {{60, 40, 30, 50, 2, 0, 3840}, 250, 37, 100, 127, 120, 15360, {234, 127, 116}},  // the next variation
      {{0, 0, 0, 100, 1, 0, 3840}, 2880, 36, 91, 127, 120, 15360, {2880, 93, 120}},  // feel: a beat
      {{0, 0, 0, 100, 1, 0, 2880}, 2880, 36, 91, 127, 120, 15360, {2880, 96, 120}},  // feel: a bar of 2880 starts there
      {{0, 0, 0, 100, 1, 0, 0}, 2880, 36, 91, 127, 120, 15360, {2880, 93, 120}},  // feel: bar 0 is 3840
      {{100, 0, 0, 100, 7, 0, 3840}, 3880, 38, 91, 127, 240, 15360, {3880, 96, 240}},  // 40 off the grid: fully damped
      {{100, 0, 0, 100, 7, 0, 3840}, 3881, 38, 91, 127, 240, 15360, {3951, 86, 240}},  // 41 off: no accent, not damped
      {{100, 0, 0, 0, 7, 0, 3840}, 3840, 38, 90, 127, 240, 15360, {3629, kIn, 240}},  // no feel: noise alone
      {{100, 0, 0, 0, 7, 0, 3840}, 3881, 38, 90, 127, 240, 15360, {4039, kIn, 240}},  // no feel, off the grid
      {{80, 0, 0, 60, 3, 0, 3840}, 7000, 40, 64, 127, 60, 30720, {7097, 63, 60}},  // drift: late in its period
      {{80, 0, 0, 60, 3, 0, 3840}, 8000, 40, 64, 127, 60, 30720, {8085, 62, 60}},  // drift: early in the next
      {{80, 0, 0, 60, 3, 0, 3840}, 15000, 40, 64, 127, 60, 30720, {14927, 62, 60}},  // drift: the period after
      {{50, 0, 0, 0, 11, -60, 3840}, 1000, 42, 6, 10, 100, 15360, {955, kIn, 100}},  // eager early
      {{50, 0, 0, 0, 11, 60, 3840}, 1000, 42, 6, 10, 100, 15360, {1099, kIn, 100}},  // eager late
      {{90, 0, 0, 0, -77, 0, 3840}, 2000, 39, 6, 10, 60, 15360, {2086, kIn, 60}},  // a negative variation
      {{0, 100, 0, 0, -5, 0, 3840}, 480, 44, 80, 127, 100, 15360, {480, 73, 100}},  // velocity spread
      {{0, 0, 100, 0, 9, 0, 3840}, 720, 45, 7, 10, 1000, 15360, {720, kIn, 830}},  // length spread
      {{0, 0, 100, 0, 9, 0, 3840}, 720, 45, 7, 10, 1, 15360, {720, kIn, 1}},  // length spread of 1
      {{100, 100, 100, 100, 21, 0, 3840}, 5, 36, 120, 127, 200, 15360, {5, 127, 14}},  // everything, on the bar line
      {{100, 0, 0, 0, 13, -100, 3840}, 100, 50, 6, 10, 60, 15360, {0, kIn, 60}},  // early past tick 0
      {{100, 0, 0, 0, 13, 100, 3840}, 15300, 50, 6, 10, 60, 15360, {15359, kIn, 60}},  // late past the end
      {{70, 30, 20, 40, 4, 20, 3840}, 1930, 72, 6, 10, 90, 15360, {1914, 87, 93}},  // some of each
      {{70, 30, 20, 40, 4, 20, 3840}, 1930, 200, 6, 10, 90, 15360, {1955, 56, 99}},  // a note byte past 127
  };
  for (const auto& c : cases) {
    const float v0 = float(double(c.v_num) / c.v_den);
    out_note o = hum(c.s, c.tick, v0, c.length, c.note, c.end);
    EXPECT_EQ(o.tick, c.want.tick) << c.tick << " note " << c.note << " var " << c.s.variation;
    EXPECT_EQ(o.velocity, c.want.velocity == kIn ? v0 : float(c.want.velocity / 127.0))
        << c.tick << " note " << c.note << " var " << c.s.variation;
    EXPECT_EQ(o.length, c.want.length) << c.tick << " note " << c.note << " var " << c.s.variation;
  }
}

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

// A damaged note byte past 127 is hashed as the byte it is, as hum_note reads it.
TEST(Humanize, ANoteBytePast127IsHumanizedAsItsByte) {
  hum_world w;
  w.add(test_note(250, 200, 100, 0.7f));
  run(humanize_job(1, 3));
  ASSERT_EQ(w.list().tree().size(), 1u);
  const test_event& e = *w.list().tree().begin();
  EXPECT_EQ(e.tick(), 151);
  EXPECT_EQ(e.get<float>(L::ev_velocity), float(110 / 127.0));
  EXPECT_EQ(e.get<int64_t>(L::ev_length), 70);
}

// Pad 2's note at 250 would move to 196, where a note of its number outside the selected steps
// starts: it keeps its tick (its velocity and length still change).
TEST(Humanize, ANoteLandingOnItsNumberKeepsItsTick) {
  hum_world w;
  const float v0 = float(100 / 127.0);
  w.add(test_note(250, 37, 120, v0));
  w.add(test_note(196, 37, 120, v0));
  step_job j = humanize_job(1, 1);
  j.rows = 1 << 1;
  j.sel_bank = 0;
  j.first = j.last = 4;
  j.step_ticks = 60;  // 250 is step 4, 196 step 3
  run(j);
  EXPECT_EQ(w.list().note_ticks(37), (std::vector<int64_t>{196, 250}));
  for (const test_event& e : w.list().tree())
    if (e.tick() == 250) {
      EXPECT_EQ(e.get<int64_t>(L::ev_length), 103);
    }
  EXPECT_NE(log_text().find(": 1 of 1 notes, 0 moved (0 points), 1 kept their tick"), std::string::npos) << log_text();
}

// Without its undo group an edit of several stock commands would be as many Undo steps: it is
// refused whole.
TEST(Humanize, NoUndoGroupNoEdit) {
  for (bool mute : {false, true}) {
    hum_world w;
    for (int i = 0; i < 4; i++) w.add(test_note(240 * i + 10, 36, 120, 0.7f));
    std::vector<test_event> base = w.events();
    w.host.put<uintptr_t>(L::host_manager, 0);
    step_job j = humanize_job(1, 1);
    if (mute) {
      j = step_job{};
      j.type = JOB_MUTE_NOTES;
      j.rows = 1;
      j.last = 3;
      j.step_ticks = 240;
    }
    run(j);
    EXPECT_TRUE(same(w.events(), base)) << mute;
    EXPECT_EQ(count_of(log_text(), mute ? "stepscr: mute: no undo group -- no edit\n"
                                        : "stepscr: humanize: no undo group -- nothing\n"),
              1);
  }
}
