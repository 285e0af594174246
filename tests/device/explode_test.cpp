// Explode on the simulated device: the current drum track's pads with notes become new tracks
// in one undo step.
#include "tests/device/device.h"

namespace {

// The count reads the current sequence through the parameter writer, which may be found a pass
// after the screens.
const char kReady[] = "wait-log context: AutomationParameterSetter";
// The submix programs come through the Knob FX object: runs that look for a free submix wait
// until the stock objects are found, and the writer too.
const char kObjectsReady[] = "wait-log context: 32 of 32 stock screens found";

device_options one_kit() {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\n' > /data/kit.xpj"};
  return opt;
}

// The same kit with pads 1, 5 and 9 on Master, so that the copies' routes to their track show.
device_options routed_kit() {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\npad-route 0 2 0\\npad-route 4 2 0\\npad-route 8 2 0\\n' > "
             "/data/kit.xpj"};
  return opt;
}

// Pads 1 and 5 in mute group 2 and pad 9 ungrouped, all with samples and notes (36, 40, 44), one
// automation event of pad 9's level (1100 on note 44) and one of a track-wide parameter (7), in
// sequence 5 (the stand-in's sequences 1 to 4 hold notes of their own).
const std::vector<std::string> kThreePads = {
    kObjectsReady, kReady, "project-load /data/kit.xpj", "sequence 5", "pad-sample 1 1", "pad-sample 1 5",
    "pad-sample 1 9", "track-pad 1 1 1097 0.0625", "track-pad 1 5 1097 0.0625", "event-add 5 1 note 36 0",
    "event-add 5 1 note 40 96", "event-add 5 1 note 44 192", "event-add 5 1 auto 1100 44 192",
    "event-add 5 1 auto 7 0 0", "swing 5 1 57"};

// A project of fourteen drum tracks, T1 to T14, at /data/p.xpj.
device_options fourteen_tracks() {
  device_options opt;
  std::string text = "vaz-project 1\\n";
  for (int i = 1; i <= 14; i++) text += "track drum T" + std::to_string(i) + "\\n";
  opt.pre = {"printf '" + text + "' > /data/p.xpj"};
  return opt;
}

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

// The group's track comes first after the source, then pad 9's; each gets its pads and events
// (pad automation only to its pad's track, track-wide automation to both), the RT Swing and pads
// routed Out to the track (the stock default; the tests below show the routing); one Undo takes
// both away.
TEST(Explode, PadsAndMuteGroupsBecomeTracksInOneStep) {
  device_run r = run_device(with(kThreePads, {"call explode_post 1", "wait-log explode: done", "tracks",
                                              "events 5 2", "events 5 3", "events 5 1", "outs 2", "outs 3",
                                              "pads 2", "pads 3", "project", "undo-name", "undo", "tracks",
                                              "project", "quit"}),
                            one_kit());
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << log;
  EXPECT_TRUE(contains(log, "explode: count err 0 track 1 of 1 seq index 4: 3 pads with notes -> 2 new tracks\n"))
      << log;
  EXPECT_TRUE(contains(r.out, "tracks 3 current 2: \"Kit\"/")) << r.out;
  EXPECT_TRUE(contains(r.out, "\"Mute Group 2\"/")) << r.out;
  EXPECT_TRUE(contains(r.out, "\"A09\"/")) << r.out;
  EXPECT_LT(r.out.find("\"Mute Group 2\"/"), r.out.find("\"A09\"/")) << r.out;
  std::string lists = event_lines(r.out);
  EXPECT_TRUE(contains(lists, "events 5 2: note 36@0 auto 7/0@0 note 40@96 swing 57\n")) << r.out;
  EXPECT_TRUE(contains(lists, "events 5 3: auto 7/0@0 note 44@192 auto 1100/44@192 swing 57\n")) << r.out;
  // the source keeps its events
  EXPECT_TRUE(contains(lists, "events 5 1: note 36@0 auto 7/0@0 note 40@96 note 44@192 auto 1100/44@192 swing 57\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "outs 2 program=2,0\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "outs 3 program=2,0\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "pads 2 \"Mute Group 2\" A01= A05= pool")) << r.out;
  EXPECT_TRUE(contains(r.out, "pads 3 \"A09\" A09= pool")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Explode")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo 0 1\ntracks 1 current 1: \"Kit\"/")) << r.out;
  EXPECT_TRUE(contains(log, "explode: events of 1 sequence(s): 2 command(s) with 6 events")) << log;
  EXPECT_TRUE(contains(log, "explode: done, drum tracks 1 -> 3 (expected 3), depth 0")) << log;
  // the source is muted (its program) until the same Undo
  size_t first = r.out.find("vaz-project 1"), second = r.out.find("vaz-project 1", first + 1);
  ASSERT_NE(second, std::string::npos) << r.out;
  EXPECT_TRUE(contains(r.out.substr(first, second - first), "\nsample 8\narm\nmute program\ntrack drum Mute Group 2\n"))
      << r.out;
  EXPECT_FALSE(contains(r.out.substr(second), "mute program")) << r.out;
}

// A project whose other track already carries the name a new track would get: the new track
// takes the first free suffix, so the side file's pad names of the other track stay its own.
TEST(Explode, ANewTrackNamedLikeAnotherTrackGetsASuffix) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\ntrack drum A09\\n' > /data/kit.xpj"};
  device_run r = run_device({kReady, "project-load /data/kit.xpj", "track 1", "sequence 5", "pad-sample 1 9",
                             "event-add 5 1 note 44 0", "call explode_post 1", "wait-log explode: done", "tracks",
                             "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "tracks 3 current 2: \"Kit\"/")) << r.out;
  EXPECT_TRUE(contains(r.out, "\"A09-2\"/")) << r.out << r.log();
}

// The count refuses before anything changes: no notes, and too many tracks for the limit.
TEST(Explode, CountsThatRefuse) {
  device_options opt = fourteen_tracks();
  device_run r = run_device({kReady, "project-load /data/p.xpj", "sequence 5", "event-add 5 1 auto 7 0 0",
                             "call explode_post 0",
                             "wait-log explode: count err 4 track 1 of 14 seq index 4: 0 pads with notes",
                             "event-add 5 1 note 36 0", "event-add 5 1 note 37 0", "call explode_post 0",
                             "wait-log explode: count err 0 track 1 of 14 seq index 4: 2 pads with notes -> 2",
                             "event-add 5 1 note 38 0", "call explode_post 1",
                             "wait-log explode: count err 5 track 1 of 14 seq index 4: 3 pads with notes -> 3",
                             "idle", "tracks", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_FALSE(contains(r.log(), "explode: run")) << r.log();
  EXPECT_TRUE(contains(r.out, "tracks 14 ")) << r.out;
}

namespace {

const std::vector<std::string> kB2 = {"note 13 127", "note 13 0", "idle"}, kB3 = {"note 14 127", "note 14 0", "idle"};

std::vector<std::string> then(std::vector<std::string> a, std::initializer_list<std::vector<std::string>> more) {
  for (const auto& b : more) a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

// The questions: a track with an effect and no free submix (each submix holds an effect) is
// offered only Copy FX; the new tracks then carry the effect.
TEST(Explode, WithoutAFreeSubmixOnlyCopyFxIsOffered) {
  std::vector<std::string> steps = with(kThreePads, {"insert 1 0 5"});
  for (int s = 1; s <= 8; s++) steps.push_back("insert -" + std::to_string(s) + " 1 9");
  steps = then(steps, {{"call explode_ask 0", "mod-page-text Dup. Track: copy the track",
                        "mod-page-text Explode: pads to new tracks"},
                       kB3,
                       {"mod-page-text Seq A05: 3 pads -> T02-T03", "mod-page-text T01 gets muted.", "mod-page-text Next"},
                       kB3,
                       {"mod-page-text WARN: TRACK 1 HAS 1 FX", "mod-page-text Copy FX: 2 x 1 = 2 FX",
                        "mod-page-text To Sub: no free submix"},
                       kB3, kB2, {"wait-log explode: done", "outs 2", "outs 3", "outs 1", "quit"}});
  device_run r = run_device(steps, routed_kit());
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << log;
  EXPECT_TRUE(contains(log, "explode: FX question: slots 0x1, free submix 0, All Seqs 0\n")) << log;
  EXPECT_TRUE(contains(r.out, "outs 2 program=2,0 fx0=5\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "outs 3 program=2,0 fx0=5\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "outs 1 program=2,0 fx0=5 A01=2,0 A05=2,0 A09=2,0\n")) << r.out;
}

// Fourteen tracks and three pads with notes: the first question tells why Explode cannot run.
TEST(Explode, TheFirstQuestionTellsTheLimit) {
  device_options opt = fourteen_tracks();
  device_run r = run_device({kReady, "project-load /data/p.xpj", "sequence 5", "event-add 5 1 note 36 0",
                             "event-add 5 1 note 37 0", "event-add 5 1 note 38 0", "call explode_ask 0", "mod-page-text 16 max (now 14).", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "Explode: 3 new tracks,")) << r.out;
  EXPECT_TRUE(contains(r.out, "Dup. Track: copy the track")) << r.out;
}

// Dup To Submix: source and copy go to the free submix that now holds the effect, the source's
// slot is off; Undo puts the source's Out back (the stock's undo does not), Redo routes both
// again; once the user re-routes the source, Undo forgets the step instead of overwriting it.
TEST(Explode, DupToSubmixRoutesAreUndoneAndRedone) {
  device_run r = run_device(
      then({kObjectsReady, kReady, "project-load /data/kit.xpj", "insert 1 0 5", "call explode_ask 0",
            "mod-page-text Dup. Track: copy the track"},
           {kB2,
            {"mod-page-text Copy T01 to T02.", "mod-page-text Events: Off"},
            kB3,
            {"mod-page-text To Sub 1: 1 FX (less CPU)"},
            kB3,
            {"wait-log explode: Dup To Submix 1", "outs 1", "outs 2", "submix 1", "undo", "outs 1", "submix 1",
             "tracks", "redo", "outs 1", "outs 2", "track-route 1 1 1 0", "undo", "outs 1", "quit"}}),
      one_kit());
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << log;
  EXPECT_TRUE(contains(log, "explode: Dup To Submix 1: T01 -> T02, slots 0x1 copied, source Out (2,0) -> (1,0)")) << log;
  EXPECT_TRUE(contains(r.out, "outs 1 program=1,0 fx0=5off\nouts 2 program=1,0\nsubmix 1 on 5/0.125 - - -\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo 0 1\nouts 1 program=2,0 fx0=5\nsubmix 1 on - - - -\ntracks 1 ")) << r.out;
  EXPECT_TRUE(contains(log, "explode: undo of Dup To Submix: source Out (2,0)\n")) << log;
  EXPECT_TRUE(contains(r.out, "redo 1 0\nouts 1 program=1,0 fx0=5off\nouts 2 program=1,0\n")) << r.out;
  EXPECT_TRUE(contains(log, "explode: redo of Dup To Submix: source Out (1,0), copy was on the submix\n")) << log;
  EXPECT_TRUE(contains(log, "is not the Dup To Submix step any more -- forgotten\n")) << log;
  // the user's route (Submix 2) stays
  EXPECT_TRUE(contains(r.out, "track-route 1 1 1 0\nundo 0 1\nouts 1 program=1,1 fx0=5\n")) << r.out;
}

// Explode To Submix: the source's effect goes once onto the free submix, the new tracks carry
// none and send there, the source's slot is off; one Undo takes it all back.
TEST(Explode, ToSubmixPutsTheEffectOnceOnTheSubmix) {
  device_run r = run_device(then(with(kThreePads, {"insert 1 0 5", "call explode_ask 0",
                                                    "mod-page-text Explode: pads to new tracks"}),
                                 {kB3, {"mod-page-text Next"}, kB3, {"mod-page-text To Sub 1: 1 FX (less CPU)"}, kB3,
                                  {"wait-log explode: done", "outs 1", "outs 2", "outs 3", "submix 1", "undo", "tracks",
                                   "outs 1", "submix 1", "quit"}}),
                            routed_kit());
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << log;
  EXPECT_TRUE(contains(log, "explode: To Submix 1: slots 0x1 copied, source off\n")) << log;
  EXPECT_TRUE(contains(r.out, "outs 1 program=2,0 fx0=5off A01=2,0 A05=2,0 A09=2,0\nouts 2 program=1,0\n"
                              "outs 3 program=1,0\nsubmix 1 on 5/0.125 - - -\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "undo 0 1\ntracks 1 current 1: \"Kit\"/")) << r.out;
  EXPECT_TRUE(contains(r.out, "outs 1 program=2,0 fx0=5 A01=2,0 A05=2,0 A09=2,0\nsubmix 1 on - - - -\n")) << r.out;
}

// A submix is free only with no effect and nothing sent to it: Submix 1 takes a pad of a drum
// track, Submix 2 a track, Submix 3 holds an effect; Submix 4 is offered.
TEST(Explode, TheFreeSubmixHasNoEffectAndNothingSentToIt) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\ntrack drum Other\\n' > /data/kit.xpj"};
  device_run r = run_device(
      then({kObjectsReady, kReady, "project-load /data/kit.xpj", "insert 1 0 5", "track-route 2 1 0 7", "track-route 2 1 1",
            "insert -3 2 4", "call explode_ask 0", "mod-page-text Dup. Track: copy the track"},
           {kB2, {"mod-page-text Events: Off"}, kB3, {"mod-page-text To Sub 4: 1 FX (less CPU)", "quit"}}),
      opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.log(), "explode: Dup FX question: slots 0x1, free submix 4, events 0\n")) << r.log();
}

// Dup. Track's Events choice: On gives the copy the source's pad mute, its per-sequence value
// and its events; Off leaves the copy's pads unmuted and its clip empty. The same for a track
// with an effect (Copy FX).
TEST(Explode, DupTrackEventsChoiceKeepsOrClearsMutesAndClips) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\nmute pad 0\\nstored 1 1 526 0 1\\n' > /data/kit.xpj"};
  struct {
    bool events, fx;
  } cases[] = {{true, false}, {false, false}, {true, true}};
  for (const auto& c : cases) {
    std::vector<std::string> setup = {kReady, "project-load /data/kit.xpj", "event-add 1 1 note 36 0"};
    if (c.fx) setup.push_back("insert 1 0 5");
    setup.insert(setup.end(), {"call explode_ask 0", "mod-page-text Dup. Track: copy the track"});
    std::vector<std::string> steps = then(setup, {kB2, {"mod-page-text Events: Off"}});
    if (c.events) steps = then(steps, {kB2, {"mod-page-text Events: On"}});
    steps = then(steps, {kB3});
    if (c.fx) steps = then(steps, {{"mod-page-text Copy FX: 2 x 1 = 2 FX"}, kB2});
    steps = then(steps, {{"wait-log newtrack: dup track 1 -> 2", "tracks", "events 1 2", "project", "quit"}});
    device_run r = run_device(steps, opt);
    SCOPED_TRACE(std::string(c.events ? "events on" : "events off") + (c.fx ? ", Copy FX" : ""));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
    EXPECT_TRUE(contains(r.out, "tracks 2 current 2")) << r.out;
    std::string copy = r.out.substr(r.out.find("track drum Track 2"));
    copy = copy.substr(0, copy.find("project end"));
    EXPECT_EQ(contains(copy, "mute pad 0\n"), c.events) << copy;
    EXPECT_EQ(contains(r.out, "stored 2 1 526 0 1\n"), c.events) << r.out;
    // the stand-in's note of sequence 1 and the one added
    EXPECT_EQ(contains(event_lines(r.out), "events 1 2: note 36@0 note 36@0 swing 0\n"), c.events) << r.out;
    EXPECT_EQ(contains(event_lines(r.out), "events 1 2: swing 0\n"), !c.events) << r.out;
    EXPECT_TRUE(contains(r.out, "stored 1 1 526 0 1\n")) << r.out;
  }
}
