// A Track View over a large project on the simulated device: 16 drum tracks of 1,000 notes each
// open, move and show every track's notes, the model read through the batched walk.
#include <algorithm>
#include <cstdio>

#include "tests/device/device.h"

namespace {

using steps = std::vector<std::string>;

const char kEditor[] = "wait-log context: StepEditController";
const char kCovered[] = "mod-page-text Grid ";
const steps kShiftSeq = {"note 49 127", "note 7 127", "note 7 0", "note 49 0"};
const steps kNextTrack = {"note 49 127", "cc 100 1", "note 49 0"};

std::string sixteen_tracks() {
  std::string text = "printf 'vaz-project 1\\n";
  for (int t = 1; t <= 16; t++) text += "track drum T" + std::to_string(t) + "\\n";
  return text + "' > /data/sixteen.xpj";
}

// The stand-in's first sequence holds a note of pad A01 at tick 0 on every track.
std::string at_cursor(int track, int bar, int step) {
  char text[64];
  snprintf(text, sizeof text, "mod-page-text T%02d, bar %d step %d: %d notes", track, bar, step,
           bar == 1 && step == 1 ? 5 : 4);
  return text;
}

}  // namespace

// A note every 240 ticks on four lanes: four notes in each 960-tick step of every track, beside
// the stand-in's own. The cursor goes down the 16 tracks (past the rows shown), then along the
// eight bars of the sequence: past the first page's four bars onto the second, to its last step.
TEST(StepLarge, TrackViewOfSixteenTracksOfAThousandNotes) {
  steps s = {kScreensFound, kEditor, "project-load /data/sixteen.xpj", "seq-bars 1 8"};
  for (int t = 1; t <= 16; t++) s.push_back("event-fill 1 " + std::to_string(t) + " 1000 240");
  s.insert(s.end(), kShiftSeq.begin(), kShiftSeq.end());
  s.push_back(kCovered);
  s.push_back(at_cursor(1, 1, 1));
  for (int t = 2; t <= 16; t++) {
    s.insert(s.end(), kNextTrack.begin(), kNextTrack.end());
    s.push_back(at_cursor(t, 1, 1));
  }
  for (int i = 0; i < 15; i++) s.insert(s.end(), {"cc 100 1", "idle"});
  s.push_back(at_cursor(16, 4, 4));
  s.insert(s.end(), {"cc 100 1", "idle"});
  s.push_back(at_cursor(16, 5, 1));
  for (int i = 0; i < 15; i++) s.insert(s.end(), {"cc 100 1", "idle"});
  s.push_back(at_cursor(16, 8, 4));
  s.push_back("events 1 16");
  s.push_back("quit");
  device_options opt;
  opt.pre = {sixteen_tracks()};
  device_run r = run_device(s, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "events 1 16 count=1001 ")) << r.out;
}

namespace {

// Each `ui-answer` in the order answered, in microseconds: the UI thread's processor time, the
// wall time, and of it the wait for a processor (-1 unknown).
struct answer {
  long cpu, wall, queued;
};
std::vector<answer> ui_answers(const std::string& out) {
  std::vector<answer> all;
  for (size_t at = out.find("ui-answer cpu="); at != std::string::npos; at = out.find("ui-answer cpu=", at + 1)) {
    answer a{-1, -1, -1};
    sscanf(out.c_str() + at, "ui-answer cpu=%ld us wall=%ld us queued=%ld us", &a.cpu, &a.wall, &a.queued);
    all.push_back(a);
  }
  return all;
}

}  // namespace

// A volume lane of 25,000 points on the first of 16 drum tracks (one every 120 ticks, as a ramp
// writes them): Track View opens on it, moves along and down, and saves, while the UI thread
// answers every command within 100 ms: of wall time, less what the UI thread waited for a
// processor (which a busy machine adds), and of its own processor time.
TEST(StepLarge, TrackViewOverALongLaneAnswersQuickly) {
  const int kProbes = 12;
  const int kOpening = 10;  // answers asked for while the screen opens and reads the lane first
  steps s = {kScreensFound, kEditor, "project-load /data/lane.xpj", "ui-answer"};
  s.insert(s.end(), kShiftSeq.begin(), kShiftSeq.end());
  for (int i = 0; i < kOpening; i++) s.push_back("ui-answer");
  s.push_back(kCovered);
  for (int i = 0; i < kProbes; i++) {
    s.insert(s.end(), {"cc 100 1", "ui-answer", "ui-answer"});
    // the lane's own track, its cursor moved: a page left stale over the lane would still say step 1
    if (i == 0) s.push_back("mod-page-text T01, bar 1 step 2: ");
    if (i % 4 == 3) s.insert(s.end(), kNextTrack.begin(), kNextTrack.end());
  }
  s.insert(s.end(), {"project-save /data/saved.xpj", "ui-answer", "mod-page-text TRK|T04, bar ", "quit"});
  device_options opt;
  opt.pre = {sixteen_tracks() + " && for i in $(seq 0 24999); do echo \"point 1 1 $((i * 120)) 0 257 7 0.5\"; "
             "done >> /data/sixteen.xpj && mv /data/sixteen.xpj /data/lane.xpj"};
  device_run r = run_device(s, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "project-save ok")) << r.out;
  std::vector<answer> all = ui_answers(r.out);
  ASSERT_EQ(all.size(), size_t(kOpening + 2 * kProbes + 2)) << r.out;
  long cpu = 0, wall = 0;
  for (const answer& a : all) {
    ASSERT_GE(a.queued, 0) << "the kernel keeps no run-queue time";
    cpu = std::max(cpu, a.cpu);
    wall = std::max(wall, a.wall - a.queued);
  }
  EXPECT_LT(wall, 100000) << "the slowest answer's wall time less its wait for a processor, us:\n" << r.out;
  EXPECT_LT(cpu, 100000) << "the UI thread's own time before an answer, us:\n" << r.out;
}
