// The metronome button and the click's sound and volume (metronome.cpp).
#pragma once
#include "sim/stock/objects.h"

// The stock metronome button handler's object: it leads to the Sequencer's metronome.
struct MetronomeButton {
  void* owner;
  StockMetronome* metronome;
};
// The button: the mode steps on (Off, Count-In, Record, On) and the stock popup says so.
STOCK void stock_metro_tap(MetronomeButton* button);
// The click sound 0..7 through its choice holder.
STOCK void stock_set_metro_sound(MetroSoundChoice* holder, int sound);
// TAP TEMPO (note 53) pressed is the metronome button; the handler runs on the thread of the note.
void metronome_on_note(int note, int velocity);
