// The Step Edit screen and its controller: the controller edits the current track's list in the
// current sequence at its position (Add Event, select, delete) through its command host, keeps
// the Time Correct's step length and the record quantiser. ERASE + pad there asks before erasing
// the pad's events.
#pragma once
#include "sim/stock/objects.h"
#include "sim/stock/stock.h"

// Builds the question's text ("Erase events of Pad A01") and hands it to the Question screen.
STOCK void stock_stepedit_erase_question(StepEditController* controller, int pad);
STOCK void stock_question_set_text(StockScreen* question, const StockString* text);
// The Question screen's text ("Are you sure?" until a question sets one).
const char* question_text();
// ERASE + pad on the Step Edit screen (pad 0-15 of the current bank); B1 or B3 answers.
void stepedit_erase_pad(int pad);
void stepedit_on_note(int note, int velocity);
// A pad pressed on the shown Step Edit screen (0-15 of the current bank): on the UI thread the
// stock selects the pad's event at the position and deletes it, or adds the pad's note there.
void stepedit_on_pad(int pad, int velocity);

// The controller, built with its quantiser and Time Correct holder (1/16).
void stepedit_attach(StepEditController* controller);
// UI thread: the controller takes the current track's clip in the current sequence (the sequence
// gets its clips while Step Edit shows), the sequence's length and its host.
void stepedit_follow();
// UI thread: a list changed; the controller's events at the position are read again.
void stepedit_list_changed(StockClip* clip);

// Moves the position (kept within the sequence) and its step (position / step length).
STOCK void stock_stepedit_locate(StepEditController* c, int64_t tick);
// The events around the position (half a step either side) and the index of the pad's note
// among them (without one, the first event; -1 with none).
STOCK void stock_stepedit_select_pad(StepEditController* c, int pad);
// Deletes the selected event, one undoable edit.
STOCK void stock_stepedit_delete(StepEditController* c);
// Adds the pad's note at the position (the note length's long, at that velocity 0..1), one
// undoable edit.
STOCK void stock_add_event(StepEditController* c, int pad, int zero, float velocity);
// The project's Time Correct as a project file keeps it: the controller's value (-1 without a
// controller), and a loaded value set (UI thread).
int stepedit_time_correct();
void stepedit_time_correct_load(int value);
// A Time Correct value's step in ticks (0 outside 0..14).
int64_t time_correct_ticks(int value);
// Time Correct 0..14 (the step length its grid: Bar, 1/4 ... 1/2T); others are ignored.
STOCK void stock_set_time_correct(TimeCorrectCell* cell, int value);
