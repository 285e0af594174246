// The Song screen's own steps (song_steps.cpp): a pad picks its sequence, B3 adds it to the song,
// the reset command clears the song as one undo step, and each row shows its tempo.
#pragma once
#include "sim/stock/project/project.h"
#include "sim/stock/sequences/sequences.h"

// What the reset command maker takes: the project and the song to clear.
struct SongResetRecord {
  StockProject* project;
  StockSong* song;
};
STOCK void stock_song_reset(SongResetRecord* record);
// The row's tempo: the sequence's own, handed on to the row text maker.
STOCK void stock_song_row_bpm(StockString* row, StockSequence* q);
STOCK void stock_song_row_tempo(StockString* row, float bpm);
void song_screen_on_note(int note, int velocity);
void song_screen_on_pad(int pad, int velocity);
