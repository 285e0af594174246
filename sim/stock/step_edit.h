// The Step Edit screen's erase question: ERASE + pad there asks before erasing the pad's events.
#pragma once
#include "objects.h"
#include "stock.h"

// Builds the question's text ("Erase events of Pad A01") and hands it to the Question screen.
STOCK void stock_stepedit_erase_question(StepEditController* controller, int pad);
STOCK void stock_question_set_text(StockScreen* question, const StockString* text);
// The Question screen's text ("Are you sure?" until a question sets one).
const char* question_text();
// ERASE + pad on the Step Edit screen (pad 0-15 of the current bank); B1 or B3 answers.
void stepedit_erase_pad(int pad);
void stepedit_on_note(int note, int velocity);
