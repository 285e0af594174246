// COPY PAD across tracks on the simulated device: the encoder picks the destination track, the
// copy or swap lands in the project as one undo step, and a swap whose copy fails loses nothing.
#include <regex>

#include "tests/device/device.h"

namespace {

const char kProject[] =
    "printf 'vaz-project 1\\ntrack drum T1\\nsample 0 Kick.wav\\ntrack drum T2\\nsample 2 Snare.wav\\n"
    "track drum T3\\ncurrent 0\\n' > /data/kit3.xpj";

const char kT1[] = "pads 1 \"T1\" A01=Kick.wav pool 0\n";
const char kT2[] = "pads 2 \"T2\" A03=Snare.wav pool 0\n";

// The copy page of A01 on track 1, the encoder one track on, then the steps.
device_run run(const std::vector<std::string>& steps) {
  std::vector<std::string> script = {"wait-log context: 32 of 32 stock screens found",
                                     "wait-log copyx_none: call hook installed",
                                     kSetterFound,
                                     "project-load /data/kit3.xpj",
                                     "note 6 127",
                                     "note 6 0",
                                     "idle",
                                     "note 49 127",
                                     "note 9 127",
                                     "note 9 0",
                                     "note 49 0",
                                     "idle"};
  script.insert(script.end(), steps.begin(), steps.end());
  script.push_back("quit");
  device_options opt;
  opt.pre = {kProject};
  return run_device(script, opt);
}

}  // namespace

// The labels follow the encoder (kept to the three tracks); A01 onto the empty A05 and A06 of
// track 2 asks nothing, is one step that Undo takes back, and selects track 2.
TEST(CopyPad, CopiesOntoAnotherTrackAsOneStep) {
  device_run r = run({"copy-pad", "cc 100 5", "idle", "copy-pad", "pad 0 100", "pad 0 0", "idle", "copy-pad",
                      "cc 100 123", "idle", "copy-pad", "pad 0 100", "pad 0 0", "cc 100 1", "idle", "pad 4 100",
                      "pad 4 0", "pad 5 100", "pad 5 0", "idle", "copy-pad", "note 14 127", "note 14 0",
                      "wait-log copyx: copied pad", "idle", "copy-pad", "pads 2", "undo-name", "track", "undo",
                      "pads 2", "pads 1"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "copy-pad shown=1 id=12527 src=\"A01\" dst=\"Pick Pads\" copying=0\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "dst=\"Track 03 Pick Pads\"")) << r.out;
  EXPECT_TRUE(contains(r.out, "dst=\"Track 03 A01\"")) << r.out;
  EXPECT_TRUE(contains(r.out, "dst=\"A01\"")) << "back on track 1 the plain name: " << r.out;
  EXPECT_TRUE(contains(r.out, "dst=\"Track 02 A05\"")) << r.out;
  EXPECT_TRUE(contains(r.out, "copying=0\npads 2 \"T2\" A03=Snare.wav A05=Kick.wav A06=Kick.wav pool 0\n"))
      << "no Copying Pad screen for another track, then the copies: " << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Copy\xc2\xa0" "A01\nto\xc2\xa0T02\xc2\xa0" "A05\xc2\xa0+1 \"\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "track current=2 ")) << r.out;
  EXPECT_TRUE(contains(r.out, std::string("undo 0 1\n") + kT2 + kT1))
      << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "copyx: free pad(s): copy, events 0\n")) << log;
  EXPECT_TRUE(contains(log, "copyx: copied pad 0 to 2 pad(s) on track 2 (first 4)\n")) << log;
}

// One used pad on the other track: the question offers a swap, which goes through a free pad of
// track 1 and is one step.
TEST(CopyPad, SwapsAcrossTracksThroughAFreePad) {
  device_run r = run({"cc 100 1", "idle", "pad 2 100", "pad 2 0", "idle", "note 14 127", "note 14 0",
                      "mod-page-text Swap or replace?", "mod-page-text Track 02 A03", "note 13 127", "note 13 0",
                      "wait-log copyx: swapped pad", "idle", "pads 1", "pads 2", "undo-name", "undo", "pads 1",
                      "pads 2"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "mod-page-text timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "pads 1 \"T1\" A01=Snare.wav pool 0\npads 2 \"T2\" A03=Kick.wav pool 0\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Swap\xc2\xa0" "A01\xc2\xa0+\xc2\xa0T02\xc2\xa0" "A03 \"\n")) << r.out;
  EXPECT_TRUE(contains(r.out, std::string("undo 0 1\n") + kT1 + kT2)) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "copyx: asked (1 used pad(s): Track 02 A03) swap pad 2, free pad 127\n")) << log;
  EXPECT_TRUE(contains(log, "copyx: swapped pad 0 with track 2 pad 2 (free pad 127 on the source track: sample 0"))
      << log;
}

// The swap's second copy fails: it stops before the free pad (holding track 2's only Snare) is
// erased and takes the step back, so both tracks keep their samples.
TEST(CopyPad, ASwapWhoseCopyFailsIsTakenBack) {
  device_run r = run({"cc 100 1", "idle", "pad 2 100", "pad 2 0", "idle", "copy-fail 2", "note 14 127",
                      "note 14 0", "mod-page-text Swap or replace?", "note 13 127", "note 13 0",
                      "wait-log copyx: swap undone", "idle", "pads 1", "pads 2", "undo-name"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, std::string(kT1) + kT2 + "undo-name \"\"\n")) << r.out;
  EXPECT_TRUE(contains(r.log(), "copyx: swap copy 2 of 3 failed -- stopped, free pad 127 kept\n")) << r.log();
}

// Inside a step that someone else keeps open the failed swap cannot be taken back at once: the
// user is asked to press Undo, which then gives both tracks their samples back.
TEST(CopyPad, AFailedSwapInsideAnOpenStepAsksForUndo) {
  device_run r = run({"cc 100 1", "idle", "pad 2 100", "pad 2 0", "idle", "copy-fail 2", "mod-group open Test|T",
                      "note 14 127", "note 14 0", "mod-page-text Swap or replace?", "note 13 127", "note 13 0",
                      "wait-log copyx: swap not undone", "idle", "objects", "mod-group close", "pads 2", "undo",
                      "pads 1", "pads 2"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "popup \"COPY PAD\" \"Not Done: Press Undo\"\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "pads 2 \"T2\" pool 0\n")) << "the failed copy emptied A03: " << r.out;
  EXPECT_TRUE(contains(r.out, std::string("undo 0 1\n") + kT1 + kT2)) << r.out;
  EXPECT_TRUE(contains(r.log(), "copyx: swap not undone (undo depth 1): asked to press Undo\n")) << r.log();
}

// On the same track the stock copy runs inside the module's step: onto an empty pad with the
// stock's "Copying Pad" screen, onto a used one only after the question, Replace running the
// held stock command.
TEST(CopyPad, OnTheSameTrackAUsedPadIsAskedForFirst) {
  device_run r = run({"pad 1 100", "pad 1 0", "idle", "note 14 127", "note 14 0", "wait-log copyx: free pad(s)",
                      "idle", "copy-pad", "pads 1", "undo-name", "pad 1 100", "pad 1 0", "idle", "note 14 127",
                      "note 14 0", "mod-page-text Swap or replace?", "note 14 127", "note 14 0",
                      "wait-log copyx: same track: stock copy", "idle", "copy-pad", "pads 1", "undo", "undo",
                      "pads 1"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "mod-page-text timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "copying=1\npads 1 \"T1\" A01=Kick.wav A02=Kick.wav pool 0\n"
                              "undo-name \"Copy\xc2\xa0" "A01\nto\xc2\xa0" "A02 \"\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "copying=1\npads 1 \"T1\" A01=Kick.wav A02=Kick.wav pool 0\nundo 1 1\nundo 0 2\n" +
                                  std::string(kT1)))
      << "no second Copying Pad screen, and each copy one step: " << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "copyx: no Copying Pad screen (src pad 0, track 1 -> 1)\n")) << log;
  EXPECT_TRUE(contains(log, "copyx: asked (1 used pad(s): Track 01 A02) swap pad 1, free pad -1\n")) << log;
}

// A copied pad carries the sample its source plays: A01 of track 1, loaded from a WAV file, is
// copied onto A05 of track 2, and A05 then sounds on track 2.
TEST(CopyPad, ACopiedPadSoundsItsSample) {
  const std::string note = std::string(NOTES_DIR) + "/0_45.wav";
  device_options opt;
  opt.pre = {kProject};
  device_run r = run_device({"wait-log context: 32 of 32 stock screens found", "wait-log copyx_none: call hook installed",
                             kSetterFound, "project-load /data/kit3.xpj", "pad-load 1 1 " + note, "note 6 127", "note 6 0",
                             "until objects ~ shown SampleScreen", "note 49 127", "note 9 127", "note 9 0", "note 49 0",
                             "until copy-pad ~ shown=1", "cc 100 1", "idle", "pad 4 100", "pad 4 0",
                             "until copy-pad ~ dst=\"Track 02 A05\"", "note 14 127", "note 14 0", "wait-log copyx: copied pad", "idle", "note 12 127",
                             "note 12 0", "idle", "copy-pad", "track", "pads 2", "voices", "pad 4 100", "idle",
                             "audio 20", "voices", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "track current=2 ")) << r.out;
  EXPECT_TRUE(contains(r.out, "pads 2 \"T2\" A03=Snare.wav A05=0_45.wav pool ")) << r.out;
  std::smatch m;
  std::regex started("voices active=\\d+ notes=\\d+ started=(\\d+) .* peak=([0-9.]+)");
  std::vector<std::pair<int, double>> seen;
  for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), started); it != std::sregex_iterator(); ++it)
    seen.push_back({std::stoi((*it)[1].str()), std::stod((*it)[2].str())});
  ASSERT_EQ(seen.size(), 2u) << r.out;
  EXPECT_EQ(seen[1].first, seen[0].first + 1) << "A05 of track 2 started a voice: " << r.out;
  EXPECT_GT(seen[1].second, 0.01) << "and it sounds: " << r.out;
}

// With Events on, swapping A01 and A02 of one track swaps their notes and automation in every
// sequence: each side comes back under the other's note, and one Undo puts them back.
TEST(CopyPad, ASwapOnOneTrackCarriesTheEventsOfBothPads) {
  std::vector<std::string> script = {"wait-log context: 32 of 32 stock screens found",
                                     "wait-log copyx_none: call hook installed",
                                     kSetterFound,
                                     "project-load /data/two.xpj",
                                     "event-add 1 1 auto 3079 36 0 0.5",
                                     "event-add 1 1 note 37 480",
                                     "event-add 2 1 note 37 960",
                                     "note 6 127", "note 6 0", "idle",
                                     "note 49 127", "note 9 127", "note 9 0", "note 49 0", "idle",
                                     "pad 1 100", "pad 1 0", "idle", "note 14 127", "note 14 0",
                                     "mod-page-text Swap or replace?", "note 13 127", "note 13 0",
                                     "wait-log copyx: swapped pad 0 with 1", "idle",
                                     "events 1 1", "events 2 1", "undo", "idle", "events 1 1", "events 2 1", "quit"};
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum T1\\nsample 0 Kick.wav\\nsample 1 Snare.wav\\ncurrent 0\\n' > "
             "/data/two.xpj",
             "printf 'copyevstart=1\\n' > /media/VAZSD/brakmod.conf"};
  device_run r = run_device(script, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  auto block = [&](const std::string& which, int nth) {
    size_t at = 0;
    for (int i = 0; i <= nth; i++) at = r.out.find("events " + which + " count=", i ? at + 1 : 0);
    return at == std::string::npos ? std::string() : r.out.substr(at, r.out.find("events end\n", at) - at);
  };
  std::string one = block("1 1", 0), two = block("2 1", 0), one_back = block("1 1", 1), two_back = block("2 1", 1);
  auto note_at = [](const std::string& b, int tick, int note) {
    std::regex line("event " + std::to_string(tick) + " kind=3 [^\n]* note=" + std::to_string(note) + " ");
    return std::regex_search(b, line);
  };
  EXPECT_TRUE(note_at(one, 0, 37)) << "A01's note under A02's: " << one;
  EXPECT_TRUE(note_at(one, 480, 36)) << "A02's note under A01's: " << one;
  EXPECT_FALSE(note_at(one, 0, 36)) << one;
  EXPECT_TRUE(note_at(two, 960, 36)) << "every sequence: " << two;
  EXPECT_TRUE(std::regex_search(one, std::regex("target=37 [^\n]*param=3079\n"))) << "the point follows A01: " << one;
  EXPECT_TRUE(note_at(one_back, 0, 36)) << one_back;
  EXPECT_TRUE(note_at(one_back, 480, 37)) << one_back;
  EXPECT_TRUE(note_at(two_back, 960, 37)) << two_back;
}
