// Random project names: the names against an independent rendering of the generator from the
// same states, and the buttons on the Save Project screen.
#include "files/namegen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Compares generated project names with those a Python script prints for the same starting state,
// then drives the Save Project buttons through fake callbacks. The callbacks read and write one
// global world, which use() resets. Work the module posts is queued there and takes effect only
// when run_posted() is called, so a test can change the screen between the press and the fill.
std::vector<std::string> reference(int count, uint64_t state) {
  std::string cmd = std::string("/usr/bin/python3 ") + NAMEGEN_REF + " " + std::to_string(count) + " " +
                    std::to_string(state);
  std::vector<std::string> names;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char line[128];
    while (fgets(line, sizeof line, p) && line[0] != '\n') {
      line[strcspn(line, "\n")] = 0;
      names.push_back(line);
    }
    pclose(p);
  }
  return names;
}

// A Save Project screen whose state the cases set, and what the module did to it.
struct world {
  int save_shown = 1, note_repeat = 0, question = 0;
  uintptr_t screen = 0x5000;
  // Jobs wait here as they would for the UI thread.
  std::vector<void (*)(void*)> posted;
  std::string label, name;
  int names = 0;
} w;

uint64_t seed() { return 0xfeedf00dull; }

void use() {
  // A fresh world also drops any jobs an earlier case left queued.
  w = world{};
  namegen_stock s{};
  s.save_active = [] { return w.save_shown; };
  s.save_object = [] { return w.screen; };
  s.note_repeat_shown = [] { return w.note_repeat; };
  s.question_up = [] { return w.question; };
  s.post = [](void (*fn)(void*)) { w.posted.push_back(fn); };
  s.set_label = [](uintptr_t, const char* text) { w.label = text; };
  s.set_name = [](uintptr_t, const char* name) {
    w.name = name;
    w.names++;
  };
  s.clock_seed = seed;
  namegen_use(s, 0);
}

void run_posted() {
  // The queue is copied and cleared first, so a job that posts another cannot disturb the loop;
  // the new one waits for the next run.
  auto jobs = w.posted;
  w.posted.clear();
  for (auto* fn : jobs) fn(nullptr);
}

}  // namespace

TEST(Namegen, NamesFollowTheGeneratorFromTheSameStates) {
  use();
  for (uint64_t state : {1ull, 2ull, 0x123456789ull, 0x9E3779B97F4A7C15ull, 0xffffffffffffffffull}) {
    std::vector<std::string> want = reference(300, state);
    // A script that fails to start yields an empty or short list, and this stops the test before
    // want is compared.
    ASSERT_EQ(want.size(), 300u) << "the reference did not run";
    namegen_set_state(state);
    std::string last;
    for (size_t i = 0; i < want.size(); i++) {
      // 20 characters and the terminating zero.
      char name[21];
      namegen_make(name, sizeof name);
      // The names come from one continuing state, so after a first mismatch the rest would tell
      // nothing more.
      ASSERT_EQ(want[i], name) << "state " << state << " name " << i;
      EXPECT_LE(strlen(name), 20u);
      EXPECT_NE(last, name) << "twice in a row";
      last = name;
    }
  }
}

TEST(Namegen, TheFirstDrawSeedsFromTheClockAndNothingGoesIntoNoBuffer) {
  use();
  // State 0 stands for not yet seeded: the next real draw takes its state from the clock callback.
  namegen_set_state(0);
  char name[21] = "x";
  namegen_make(nullptr, 21);
  namegen_make(name, 0);
  EXPECT_EQ(namegen_state(), 0u) << "no draw for no buffer";
  EXPECT_STREQ(name, "x");
  namegen_make(name, sizeof name);
  // The reference started from the fake clock's value must give the same first name.
  EXPECT_EQ(reference(1, seed()).at(0), name);
  char cut[6];
  namegen_make(cut, sizeof cut);
  EXPECT_LE(strlen(cut), 5u);
}

TEST(Namegen, ShiftB3FillsTheFieldOnlyOnASaveScreenWithNothingOver) {
  struct {
    const char* what;
    int save_shown, note_repeat, question, shift;
    int consumed;
  } cases[] = {
      {"SHIFT+B3 on Save Project", 1, 0, 0, 1, 1}, {"B3 alone is the stock's", 1, 0, 0, 0, 0},
      {"another screen", 0, 0, 0, 1, 0},           {"Note Repeat shown", 1, 1, 0, 1, 0},
      {"a Question up", 1, 0, 1, 1, 0},
  };
  for (const auto& c : cases) {
    use();
    w.save_shown = c.save_shown, w.note_repeat = c.note_repeat, w.question = c.question;
    EXPECT_EQ(namegen_note(14, 1, c.shift), c.consumed) << c.what;
    run_posted();
    EXPECT_EQ(w.names, c.consumed) << c.what;
    // The release is consumed only if its press was, and only once: the second release below finds
    // nothing pending.
    EXPECT_EQ(namegen_note(14, 0, c.shift), c.consumed) << c.what << ": the release goes with its press";
    EXPECT_EQ(namegen_note(14, 0, c.shift), 0) << c.what << ": once";
  }
  use();
  namegen_note(14, 1, 1);
  // The fill has to check the screen again when it runs, since the check made at the press is out
  // of date by then.
  w.save_shown = 0;  // closed before the UI thread ran the fill
  run_posted();
  EXPECT_EQ(w.names, 0);
}

TEST(Namegen, ShiftRelabelsB3OnAChangeAndGoesOn) {
  use();
  EXPECT_EQ(namegen_note(49, 1, 1), 0) << "SHIFT itself always goes on";
  run_posted();
  EXPECT_EQ(w.label, "Random");
  EXPECT_EQ(namegen_note(49, 1, 1), 0);
  EXPECT_TRUE(w.posted.empty()) << "no change, no relabel";
  namegen_note(49, 0, 0);
  run_posted();
  EXPECT_EQ(w.label, "Do It!");
  // SHIFT was released above, so the next press is a real change and only the missing screen can
  // hold back the post.
  w.screen = 0;
  namegen_note(49, 1, 1);
  EXPECT_TRUE(w.posted.empty()) << "no screen recorded, nothing posted";
}
