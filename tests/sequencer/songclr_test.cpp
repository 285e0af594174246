// The Song screen additions over a Song screen, project and song laid out in memory: SHIFT + B2
// and its Clear All job, Quick Add's replay, and the global tempo in the Song rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "sequencer/songclr.h"
#include "tests/core/log_capture.h"
#include "tests/fake_object.h"

namespace {

namespace L = stock_layout;

// These blocks stand in for the stock's objects and live across all the tests, so a field that
// SetUp does not write keeps what an earlier test put there.
fake_object<64> screen, app, steps, songs;
fake_object<512> project;
constexpr int kSongs = 2;
// One trace for popups, resets, pads and buttons, so comparing the whole vector checks the order
// of the calls as well as their number.
std::vector<std::string> calls;
std::vector<ui_closure> posted;
// relaying_seen starts at -1, which neither flag value uses, so it also shows that pad_press never
// ran.
int shown = 1, other = 0, running = 0, quick = 1, relaying_seen = -1;
float row_bpm = 0;

// Writes the begin and end pointers of the step vector in the project's own song. The count exists
// only as their distance: set_steps(0) makes both equal, which is an empty song, and set_steps(2)
// puts the end two step sizes further on.
void set_steps(int count) {
  project.put(L::project_song + L::song_steps, steps.at());
  project.put(L::project_song + L::song_steps + 8, steps.at() + uintptr_t(count) * L::song_step_size);
}

class SongClr : public ::testing::Test {
 protected:
  void SetUp() override {
    songclr_reset();
    calls.clear();
    posted.clear();
    shown = 1, other = 0, running = 0, quick = 1, relaying_seen = -1;
    row_bpm = 0;
    project.put(L::project_songs, songs.at());
    project.put(L::project_songs + 8, songs.at() + kSongs * L::song_size);
    screen.put(L::songscr_owner, app.at());
    app.put(L::app_project, project.at());
    // Index -1 selects the song held inside the project itself, which the reset fake reports as
    // "reset". An index from 0 to kSongs - 1 selects from the song vector instead.
    project.put<int32_t>(L::project_song_index, -1);
    set_steps(2);
    songclr_stock s{};
    s.screen = [] { return screen.at(); };
    s.screen_shown = [] { return shown; };
    s.other_screen_active = [](uintptr_t) { return other; };
    s.playhead = [](int* playing) { return *playing = running, int64_t(0); };
    s.popup = [](const char* title, const char* text) { return calls.push_back(std::string(title) + "/" + text), 0; };
    // The closure is copied and kept, not run, so a test can look at what is queued before
    // run_posted lets it act.
    s.post = [](ui_closure* c) { posted.push_back(*c); };
    s.song_reset = [](void* record) {
      // The record is read as two words: the project, then the address of the song to reset.
      // Checking both tells the project's own song from the vector's last one, and catches a
      // record built for a wrong address.
      auto* r = static_cast<uintptr_t*>(record);
      const char* which = r[1] == project.at() + L::project_song           ? "reset"
                          : r[1] == songs.at() + (kSongs - 1) * L::song_size ? "reset last song"
                                                                              : "reset elsewhere";
      calls.push_back(r[0] == project.at() ? which : "reset of another project");
    };
    s.pad_press = [](void*, int pad, const void*) {
      // The flag is sampled inside the press because it is back to 0 once songclr_pad returns; a
      // check afterwards could not show that it was ever set.
      relaying_seen = songclr_relaying();
      return calls.push_back("pad " + std::to_string(pad)), 1;
    };
    s.button = [](void*, int note, int v) { calls.push_back("button " + std::to_string(note) + " " + std::to_string(v)); };
    s.quick_add = [] { return quick; };
    s.row_tempo = [](uintptr_t, float bpm) { row_bpm = bpm; };
    songclr_use(s);
    songclr_installed();
  }
  void run_posted() {
    std::vector<ui_closure> jobs;
    // The swap empties the queue before the first job runs, so a job that posts again lands in
    // posted for the next call and does not disturb this loop.
    jobs.swap(posted);
    for (ui_closure& c : jobs) c.invoker(c.captured);
  }
};

}  // namespace

TEST_F(SongClr, ShiftB2ClearsOnceOnTheSongScreenAlone) {
  songclr_shift(1);
  other = 1;
  EXPECT_EQ(songclr_note(13, 1), 0) << "another screen over the Song screen";
  other = 0;
  shown = 0;
  EXPECT_EQ(songclr_note(13, 1), 0);
  shown = 1;
  EXPECT_EQ(songclr_note(13, 1), 1);
  EXPECT_EQ(songclr_note(13, 0), 1) << "its release";
  EXPECT_EQ(songclr_note(13, 1), 1);
  EXPECT_EQ(posted.size(), 1u) << "a second press before the job ran posts nothing";
  run_posted();
  EXPECT_EQ(calls, (std::vector<std::string>{"reset", "Song/Cleared"}));
  songclr_shift(0);
  // SHIFT is already up here, yet the release is still taken, because the press before it was. The
  // next pair starts without SHIFT, so its press and its release both go through.
  EXPECT_EQ(songclr_note(13, 0), 1);
  EXPECT_EQ(songclr_note(13, 1), 0) << "B2 without SHIFT is the stock's";
  EXPECT_EQ(songclr_note(13, 0), 0);
}

TEST_F(SongClr, ClearAllLeavesAPlayingOrEmptySong) {
  songclr_shift(1);
  running = 1;
  songclr_clear_job();
  EXPECT_EQ(calls, std::vector<std::string>{"Song/Stop playback first"});
  running = 0;
  calls.clear();
  auto logged = [](const char* line) { return count_of(log_text(), line); };
  // The log keeps the lines of earlier steps, so the counts are taken first and each case expects
  // exactly one more.
  const int empty = logged("songclr: song is empty\n"), none = logged("songclr: no song (screen");
  set_steps(0);
  songclr_clear_job();
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(logged("songclr: song is empty\n"), empty + 1);
  set_steps(2);
  project.put<int32_t>(L::project_song_index, kSongs);  // one past the song vector's last
  songclr_clear_job();
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(logged("songclr: no song (screen"), none + 1);
  // Gives the vector's last song one step, with its end one step size past its begin; otherwise
  // the job would find no steps to clear.
  songs.put(uintptr_t(kSongs - 1) * L::song_size + L::song_steps, steps.at());
  songs.put(uintptr_t(kSongs - 1) * L::song_size + L::song_steps + 8, steps.at() + L::song_step_size);
  project.put<int32_t>(L::project_song_index, kSongs - 1);
  songclr_clear_job();
  EXPECT_EQ(calls, (std::vector<std::string>{"reset last song", "Song/Cleared"}));
}

TEST_F(SongClr, ClearAllOnAHiddenSongScreenNamesTheScreen) {
  char line[96];
  snprintf(line, sizeof line, "songclr: no song (screen %p project %p)\n", reinterpret_cast<void*>(screen.at()),
           reinterpret_cast<void*>(project.at()));
  const int before = count_of(log_text(), line);
  shown = 0;
  songclr_clear_job();
  EXPECT_EQ(count_of(log_text(), line), before + 1);
  EXPECT_TRUE(calls.empty());
}

TEST_F(SongClr, QuickAddReplaysThePadThenPressesB3) {
  // The last two arguments are the pad's value and the SHIFT state. Each refusal changes one
  // condition from the accepted call at the end.
  EXPECT_EQ(songclr_pad(nullptr, 4, nullptr, 1, 1), 0) << "SHIFT held";
  EXPECT_EQ(songclr_pad(nullptr, 4, nullptr, 0, 0), 0) << "a release";
  running = 1;
  EXPECT_EQ(songclr_pad(nullptr, 4, nullptr, 1, 0), 0) << "while playing";
  running = 0;
  quick = 0;
  EXPECT_EQ(songclr_pad(nullptr, 4, nullptr, 1, 0), 0) << "setting off";
  quick = 1;
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(songclr_pad(nullptr, 4, nullptr, 1, 0), 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"pad 4", "button 14 127", "button 14 0"}));
  EXPECT_EQ(relaying_seen, 1);
  EXPECT_EQ(songclr_relaying(), 0);
}

TEST_F(SongClr, RowsShowAGlobalTempoFrom20To999) {
  struct {
    uint32_t flags;
    // The global tempo wins only with flag bit 0 set and a value from 20 to 999, both included. So
    // 19.9 and 1000 fall back to the row's own 120, and so does 140 under flags 2, where bit 0 is
    // clear.
    float global, shown;
  } const cases[] = {{0, 140, 120}, {1, 140, 140}, {1, 20, 20}, {1, 999, 999}, {1, 19.9f, 120}, {1, 1000, 120}, {2, 140, 120}};
  for (const auto& c : cases) {
    project.put(L::project_tempo_flags, c.flags);
    project.put(L::project_global_tempo, c.global);
    songclr_row_tempo(0, 120);
    EXPECT_EQ(row_bpm, c.shown) << c.flags << " " << c.global;
  }
}
