// MIDI learn's input hook and worker with a recording stock dispatch: which ports are looked
// up, hold and tap, the 10 ms flush of knob values, and the guard after learning.
#include "ui/midilearn/midilearn.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ui/midilearn/midilearn_map.h"

namespace {

std::mutex mu;
std::vector<std::string> played;
std::atomic<uint32_t> clock_now{1000};  // the worker's and the input hook's milliseconds
int parser_word;

void record(void*, const void* event) {
  auto* b = static_cast<const uint8_t*>(event);
  char text[16];
  snprintf(text, sizeof text, "%02x %02x %02x", b[0], b[1], b[2]);
  std::lock_guard lock(mu);
  played.emplace_back(text);
}

std::vector<std::string> take() {
  std::lock_guard lock(mu);
  return std::exchange(played, {});
}

template <typename F>
bool eventually(F done) {
  for (int i = 0; i < 500; i++) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

size_t count_played() {
  std::lock_guard lock(mu);
  return played.size();
}

// The stock message record: bytes inline, the count at byte 16.
int in(int32_t port, int status, int d1, int d2) {
  uint8_t record[32] = {uint8_t(status), uint8_t(d1), uint8_t(d2)};
  int32_t count = 3;
  memcpy(record + 16, &count, sizeof count);
  return midilearn_ingress(record, port);
}

struct Midilearn : testing::Test {
  static void SetUpTestSuite() {
    mkdir("/tmp/card", 0755);
    std::ofstream("/tmp/card/brakmod-midi.txt") << "note 1 60 pad 1\nnote 1 61 pad 2 tap\ncc 1 7 knob 0\n"
                                                   "cc 1 9 button 0x52 hold\n";
    midilearn_use_folder("/tmp/card");
    midilearn_use_clock([] { return clock_now.load(); });
    midilearn_set_installed(1, 1);
    ASSERT_EQ(midilearn_start({record, 0}, 1), 0);
    // a control touched once: the parser the worker plays into
    uint8_t touch[32] = {0xb0, 1, 0};
    int32_t three = 3;
    memcpy(touch + 16, &three, sizeof three);
    midilearn_dispatch(&parser_word, touch);
    // the worker has read the file once a mapped message is consumed
    ASSERT_TRUE(eventually([] { return in(1, 0x80, 60, 0) == 1; }));
    eventually([] { return count_played() >= 1; });
    take();
  }
};

}  // namespace

TEST_F(Midilearn, InternalPortsAreNeverLookedUp) {
  EXPECT_EQ(in(0x7ffffff0, 0x90, 60, 100), 0);
  EXPECT_EQ(in(0x7fffffff, 0x90, 60, 100), 0);
  EXPECT_EQ(in(0x7ffffff6, 0xb0, 50, 1), 0) << "the DIN port is looked up; an unmapped message passes";
  EXPECT_EQ(in(1, 0xc0, 60, 0), 0) << "a program change";
  EXPECT_EQ(in(1, 0x90, 60, 100), 1);
  ASSERT_TRUE(eventually([] { return count_played() == 1; }));
  EXPECT_EQ(in(0x7ffffff6, 0x90, 60, 0), 1) << "the DIN socket is outside input";
  ASSERT_TRUE(eventually([] { return count_played() == 2; }));
  EXPECT_EQ(take(), (std::vector<std::string>{"99 25 64", "89 25 00"}));
}

TEST_F(Midilearn, HoldAndTap) {
  in(1, 0x90, 60, 100);
  in(1, 0x90, 60, 90);  // already held: nothing
  in(1, 0x90, 60, 0);   // note-on 0 releases
  in(1, 0x90, 61, 100);
  in(1, 0x80, 61, 0);
  in(1, 0xb0, 9, 127);  // a controller holding PLAY
  in(1, 0xb0, 9, 0);
  ASSERT_TRUE(eventually([] { return count_played() == 8; }));
  EXPECT_EQ(take(), (std::vector<std::string>{"99 25 64", "89 25 00", "99 24 64", "89 24 00", "99 24 01", "89 24 00",
                                              "90 52 7f", "80 52 00"}));
}

TEST_F(Midilearn, KnobValuesAreFlushedAtMostEvery10ms) {
  clock_now += 10;
  for (int v = 1; v <= 20; v++) EXPECT_EQ(in(1, 0xb0, 7, v), 1);
  // at most the first value goes out at once; the last waits for the next 10 ms
  clock_now += 10;
  ASSERT_TRUE(eventually([] {
    std::lock_guard lock(mu);
    return !played.empty() && played.back() == "b0 10 14";
  }));
  EXPECT_LE(take().size(), 2u) << "a burst plays as fewer values, the last one last";
}

TEST_F(Midilearn, LearningBindsSavesAndGuardsTheRestOfTheGesture) {
  midilearn_toggle();
  EXPECT_EQ(midilearn_cc(17, 5), 1) << "K2 becomes the target";
  EXPECT_EQ(in(1, 0xb0, 30, 64), 1);
  ASSERT_TRUE(eventually([] {
    std::ifstream f("/tmp/card/brakmod-midi.txt");
    std::string s((std::istreambuf_iterator<char>(f)), {});
    return s.find("cc 1 30 knob 1 hold\n") != std::string::npos;
  }));
  clock_now += 299;
  EXPECT_EQ(in(1, 0xb0, 30, 65), 1) << "the rest of the gesture is swallowed";
  clock_now += 299;
  EXPECT_EQ(in(1, 0xb0, 30, 65), 1) << "each message of the gesture holds the guard";
  clock_now += 300;
  EXPECT_EQ(in(1, 0xb0, 30, 66), 1);
  clock_now += 10;  // the knob flush
  ASSERT_TRUE(eventually([] { return count_played() == 1; }));
  EXPECT_EQ(take(), std::vector<std::string>{"b0 11 42"}) << "only the value after the guard plays";
  settings_learn_row rows[8];
  EXPECT_EQ(midilearn_list(rows, 8), 5);
}

namespace {
std::string card_file() {
  std::ifstream f("/tmp/card/brakmod-midi.txt");
  return std::string((std::istreambuf_iterator<char>(f)), {});
}
}  // namespace

// Edits queued together are taken one per cycle: one that changes nothing (a knob has no mode)
// must not leave the delete behind it waiting for another event.
TEST_F(Midilearn, AnEditThatChangesNothingDoesNotHoldUpTheNext) {
  midilearn_edit(2, midilearn_key(1, 1, 61));  // tap to hold: saved, then 50 ms
  midilearn_edit(2, midilearn_key(0, 1, 7));
  midilearn_edit(1, midilearn_key(0, 1, 9));
  EXPECT_TRUE(eventually([] { return card_file().find("cc 1 9 ") == std::string::npos; })) << card_file();
  EXPECT_NE(card_file().find("note 1 61 pad 2 hold\n"), std::string::npos) << card_file();
}
