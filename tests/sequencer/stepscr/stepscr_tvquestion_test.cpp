// Track View's questions and failures on a fake stock project: a job that arrives while a
// question is open leaves that question's job alone, and an erase that made no command claims
// nothing.
#include <gtest/gtest.h>

#include "sequencer/stepscr/stepscr_tracks.h"
#include "tests/sequencer/stepscr/stepscr_edit_world.h"
#include "ui/dialog.h"

namespace {

using namespace edit;

constexpr int kB1 = 12, kB3 = 14;  // the dialog's soft keys
constexpr int64_t kBar = 3840;

void press(int note) {
  dialog_note(note, 127);
  dialog_note(note, 0);
}

struct tv_world : edit_world {
  tv_world() {
    controller.put<int64_t>(L::stepedit_seq_ticks, 4 * kBar);
    stepscr_st.screen_on.store(1);
    stepscr_st.view.store(1);
  }
  ~tv_world() {
    if (dialog_open()) press(kB1);
    run_posted();
  }
};

step_job track_job(int type, int64_t from, int64_t to) {
  step_job j{};
  j.type = type;
  j.mask = 1;
  j.from = from;
  j.to = to;
  return j;
}

int tracks_to_delete = 2;
int deleted_row = -1;

}  // namespace

// Bar 1 is copied; pasting onto bar 2 asks; a paste onto bar 3 meanwhile finds the question open.
// Replace then lands the copy on bar 2, the range the open question was about.
TEST(TrackQuestions, APasteWhileTheQuestionIsOpenLeavesItsJob) {
  tv_world w;
  w.add(test_note(0, 36, 100));
  w.add(test_note(kBar, 37));
  w.add(test_note(2 * kBar, 37));
  stepscr_in.tv_paste_ready.store(1);
  post(track_job(JOB_COPY_TRACKS, 0, kBar));
  post(track_job(JOB_PASTE_TRACKS, kBar, 0));
  ASSERT_EQ(dialog_open(), 1);
  post(track_job(JOB_PASTE_TRACKS, 2 * kBar, 0));
  EXPECT_EQ(count_of(log_text(), "stepscr: track paste: a question is open -- no paste\n"), 1);
  press(kB3);
  run_posted();
  EXPECT_EQ(w.ticks(36), (std::vector<int64_t>{0, kBar}));
  EXPECT_EQ(w.ticks(37), (std::vector<int64_t>{2 * kBar})) << "bar 2 replaced, bar 3 untouched";
}

// A delete asked while the first delete question is open keeps the first question's track.
TEST(TrackQuestions, ADeleteWhileTheQuestionIsOpenKeepsItsTrack) {
  tv_world w;
  stepscr_up().newtrack_delete_check.fill([](int) { return tracks_to_delete > 1 ? 0 : 1; });
  stepscr_up().newtrack_delete.fill([](int row) {
    deleted_row = row;
    return 0;
  });
  step_job ask{};
  ask.type = JOB_DELETE_TRACK;
  ask.row = 1;
  post(ask);
  ASSERT_EQ(dialog_open(), 1);
  ask.row = 0;
  post(ask);
  press(kB3);
  run_posted();
  EXPECT_EQ(deleted_row, 1) << log_text();
  stepscr_up().newtrack_delete_check.fill(nullptr);
  stepscr_up().newtrack_delete.fill(nullptr);
}

// Without the stock erase nothing goes: no "Cleared" popup; with it the popup counts the notes.
TEST(TrackQuestions, AnEraseWithoutACommandShowsNoSuccess) {
  for (bool bound : {false, true}) {
    tv_world w;
    if (!bound) w.fns.erase_events = nullptr;
    w.add(test_note(0, 36));
    w.add(test_note(240, 37));
    post(track_job(JOB_ERASE_TRACKS, 0, kBar));
    if (bound) {
      EXPECT_TRUE(w.list().tree().empty());
      EXPECT_NE(w.popup.find("Cleared 2 notes"), std::string::npos) << w.popup;
    } else {
      EXPECT_EQ(w.list().tree().size(), 2u);
      EXPECT_EQ(w.popup.find("Cleared"), std::string::npos) << w.popup;
    }
  }
}

