// The step screen's knobs on the simulated device, over notes of pad 3 (A03, note 38) on the
// cursor row: a K1 turn left to rest is one Undo step "Nudge" that Undo takes back; with K3 too it
// is "Edit Steps"; onto another note of the pad only the velocity changes ("Velocity"); SHIFT+K3
// retunes ("Tune Notes"); a nudge takes the note's automation point of id 134 along only where
// that id is per note.
#include "tests/device/device.h"

namespace {

// SHIFT+SEQ reaches Step Edit once the stock has built all its screens
const char kReady[] = "wait-log context: 32 of 32 stock screens found";
const char kEditor[] = "wait-log context: StepEditController";
const char kProject[] = "printf 'vaz-project 1\\ntrack drum T1\\n' > /data/one.xpj";
const char kPadView[] = "printf 'shiftseq=3\\n' > /media/VAZSD/brakmod.conf";

std::vector<std::string> script(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The project with `notes` in place, the Pad View open with A03 the cursor row (played under
// Sample Select, where the stock's own step input leaves the notes alone), the knobs jumping to
// where they are turned.
std::vector<std::string> opened(std::vector<std::string> notes) {
  return script({{kReady, kEditor, "project-load /data/one.xpj"},
                 notes,
                 {"note 49 127", "note 7 127", "note 7 0", "note 49 0", "wait-log stepscr: shown band",
                  "mod-page-text Grid ", "screen SampleSelectScreen on", "idle", "pad 2 100", "pad 2 0",
                  "idle", "screen SampleSelectScreen off", "mod-takeover 2 2", "mod-page-text A03, bar 1 step 1: velocity"}});
}

device_options options() {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  opt.pre = {kProject, kPadView};
  return opt;
}

// The first or the last answer of `events 1 1` (a note of A01 at 0 comes with the project).
std::string events_block(const std::string& out, bool last) {
  size_t at = last ? out.rfind("events 1 1 count=") : out.find("events 1 1 count=");
  return at == std::string::npos ? "" : out.substr(at, out.find("events end", at) - at);
}
std::string last_events(const std::string& out) { return events_block(out, true); }

}  // namespace

// K1 to the far right moves the note 15 steps: one Undo step, undone by one Undo.
TEST(StepKnobs, K1AtRestIsOneNudgeThatUndoTakesBack) {
  device_run r = run_device(script({opened({"event-add 1 1 note 38 0 0.8 120"}),
                                    {"cc 16 127", "until undo-name ~ Nudge", "events 1 1", "undo", "events 1 1",
                                     "undo-name", "quit"}}),
                            options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Nudge\nS01/T01\xc2\xa0" "A03 \"\n")) << r.out;
  EXPECT_TRUE(contains(events_block(r.out, false), "event 3600 kind=3 flag=0 velocity=0.8 note=38")) << r.out;
  EXPECT_TRUE(contains(last_events(r.out), "event 0 kind=3 flag=0 velocity=0.8 note=38")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo 0 1\n")) << r.out;
  EXPECT_EQ(count_of(r.log(), "stepscr: commit row 2 page 0 mask 0001"), 1u) << "one job: " << r.log();
}

TEST(StepKnobs, K1AndK3AreEditSteps) {
  device_run r = run_device(script({opened({"event-add 1 1 note 38 0 0.8 120"}),
                                    {"cc 16 127", "cc 18 127", "until undo-name ~ Edit", "events 1 1", "quit"}}),
                            options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Edit")) << r.out;
  EXPECT_TRUE(contains(r.out, "S01/T01\xc2\xa0" "A03 \"\n")) << r.out;
  EXPECT_TRUE(contains(last_events(r.out), "event 3600 kind=3 flag=0 velocity=1 note=38")) << r.out;
}

// The note would land where another note of the pad starts: it stays, its velocity changes.
TEST(StepKnobs, K1OntoAnotherNoteOfThePadLeavesOnlyTheVelocity) {
  device_run r = run_device(
      script({opened({"event-add 1 1 note 38 0 0.8 120", "event-add 1 1 note 38 3600 0.8 120"}),
              {"cc 16 127", "cc 18 127", "until undo-name ~ Velocity", "events 1 1", "quit"}}),
      options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Velocity\nS01/T01\xc2\xa0" "A03 \"\n")) << r.out;
  std::string events = last_events(r.out);
  EXPECT_TRUE(contains(events, "event 0 kind=3 flag=0 velocity=1 note=38")) << events;
  EXPECT_TRUE(contains(events, "event 3600 kind=3 flag=0 velocity=0.8 note=38")) << events;
  EXPECT_TRUE(contains(r.log(), "stepscr: commit: tick 3600 has note 38 -- no note moves\n")) << r.log();
}

// SHIFT+K3 at 77 of 127 is +5 semitones in -24 .. 24.
TEST(StepKnobs, ShiftK3TunesNotes) {
  device_run r = run_device(script({opened({"event-add 1 1 note 38 0 0.8 120"}),
                                    {"note 49 127", "cc 18 77", "note 49 0", "until undo-name ~ Tune", "events 1 1",
                                     "quit"}}),
                            options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Tune")) << r.out;
  EXPECT_TRUE(contains(last_events(r.out), "tune=125")) << r.out;
}

// The note's automation point of id 134 moves with it where 134 is a per-note parameter; the
// stock 1.3.0's per-note range is 131-133, so there it stays.
TEST(StepKnobs, ANudgeTakesThePointOfId134AlongOnlyOnTheMainBuild) {
  device_run r = run_device(script({opened({"event-add 1 1 note 38 0 0.8 120", "event-add 1 1 auto 134 38 0 0.5"}),
                                    {"cc 16 127", "until undo-name ~ Nudge", "events 1 1", "quit"}}),
                            options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::string events = last_events(r.out);
  EXPECT_TRUE(contains(events, "event 3600 kind=3 flag=0 velocity=0.8 note=38")) << events;
#ifdef DEVICE_STOCK_130
  EXPECT_TRUE(contains(events, "event 0 kind=2")) << events;
  EXPECT_FALSE(contains(events, "event 3600 kind=2")) << events;
#else
  EXPECT_TRUE(contains(events, "event 3600 kind=2")) << events;
  EXPECT_FALSE(contains(events, "event 0 kind=2")) << events;
#endif
}
