// Track View's edit jobs (9-13, 16-18) and what they share with the view model. Private to the
// stepscr_* files; stock UI thread only.
#pragma once
#include "sequencer/stepscr/stepscr_state.h"

void stepscr_select_sequence(const step_job& job);  // 9
void stepscr_track_erase(const step_job& job);      // 10
void stepscr_track_nudge(const step_job& job);      // 11
void stepscr_track_copy(const step_job& job);       // 12
void stepscr_track_paste(const step_job& job);      // 13
void stepscr_delete_track(const step_job& job);     // 16
void stepscr_track_edit(const step_job& job);       // 17
void stepscr_track_rec(const step_job& job);        // 18
// The answers of the paste and delete questions (any thread: they post jobs).
void stepscr_track_paste_answer(int answer);
void stepscr_delete_answer(int answer);

// A note whose snapped tick lies in the payload's range {from, to, grid}: an erase filter's test.
int stepscr_track_filter(const void* payload, uintptr_t event);
// The gesture's notes picked once (masked tracks' lists by drum-track index), and the notes of a
// list that are picked for its track, in their current state.
void stepscr_track_pick(const step_job& job, const step_edit_ctx& c, const uintptr_t* lists, int count);
int stepscr_track_picked(uintptr_t list, int track, step_event* out);
