// Time Correct keeps the tones of one pad that land on one step, on the steps after it; one
// Undo takes the whole Time Correct back.
#include "tests/device/device.h"

namespace {

const char kScreens[] = "wait-log context: 32 of 32 stock screens found";

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Pad note 36 at ticks 238 and 239 with tunes 0 and +7; note 40 at 241 and 242 with tunes 0 and
// +7, past the step, so both stay where they were; and note 38 twice untuned at 470 and 471; then
// the Time Correct at 1/16, the events, one Undo and the events again.
const std::vector<std::string> kChords = {
    "time-correct 5 on",           "event-add 1 1 tuned 36 0 238", "event-add 1 1 tuned 36 7 239",
    "event-add 1 1 tuned 40 0 241", "event-add 1 1 tuned 40 7 242", "event-add 1 1 note 38 470",
    "event-add 1 1 note 38 471",   "tc-run",                       "events 1 1",
    "undo",                        "events 1 1",                   "quit"};

// The events line of the note at the tick, empty when there is none.
std::string event_line(const std::string& text, int tick, int note) {
  const std::string head = "event " + std::to_string(tick) + " kind=3 ";
  const std::string number = " note=" + std::to_string(note) + " ";
  for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
    const std::string line = text.substr(at, text.find('\n', at) - at);
    if (contains(line, number)) return line;
  }
  return "";
}

void expect_tones_kept(const device_run& r) {
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "wait-log timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "tc-run moved=3 erased=1\n")) << "the erase left is note 38's second\n" << r.out;
  const size_t after = r.out.find("tc-run");
  const size_t undone = r.out.find("events 1 1 count=7", after);
  const std::string corrected = r.out.substr(after, undone - after);
  EXPECT_TRUE(contains(corrected, "events 1 1 count=6")) << r.out;
  const struct {
    int tick, note;
    const char* tune;
  } kept[] = {{240, 36, " mask=0x1 tune=120 "}, {241, 36, " mask=0x1 tune=127 "},
              {241, 40, " mask=0x1 tune=120 "}, {242, 40, " mask=0x1 tune=127 "}};
  for (const auto& k : kept)
    EXPECT_TRUE(contains(event_line(corrected, k.tick, k.note), k.tune))
        << "note " << k.note << " at " << k.tick << " wants" << k.tune << "\n" << r.out;
  EXPECT_TRUE(contains(corrected, "event 480 kind=3")) << r.out;
  EXPECT_FALSE(contains(corrected, "event 481 kind=3")) << "one tune: the stock's erase stands\n" << r.out;
  EXPECT_NE(undone, std::string::npos) << "one Undo puts all six back (beside the project's own note at 0)\n" << r.out;
  EXPECT_TRUE(contains(r.log(), "chordsafe: time correct on\n")) << r.log();
}

}  // namespace

TEST(ChordSafe, TonesOfOnePadSurviveTimeCorrect) {
  expect_tones_kept(run_device(with({kScreens}, kChords)));
}

// With Q Str 42 the command still snaps all the way, and the tones land the same.
TEST(ChordSafe, TonesSurviveWithARecordingStrength) {
  const std::vector<std::string> strength = {"time-correct 5 off", "rq-toggle", "cc 17 54", "note 14 127",
                                             "note 14 0", "wait-log recq: Strength 100 -> 42"};
  expect_tones_kept(run_device(with(with({kScreens}, strength), kChords)));
}
