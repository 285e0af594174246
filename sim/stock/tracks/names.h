// The stock name entry and what it names: the screen manager that opens sub-screens over the top
// layer, the Save Sample screen's name entry (sub-screen 12540) with the `SampleSaveMode` check
// that refuses it for an empty track, the undoable track- and sequence-name setters and the main
// SEQ screen's B3 cell.
#pragma once
#include <cstdint>

#include "sim/stock/objects.h"
#include "sim/stock/screens/modes.h"
#include "sim/stock/stock.h"

constexpr int kNameEntryId = 12540;

// The name entry's character table: one stock string a character.
struct StockNameChars {
  StockString* data;
  uint32_t capacity;
  uint32_t count;
};
extern "C" StockNameChars stock_name_chars;

struct SampleSaveMode {
  const void* const* vtable;  // slot 2: may the name entry open
};
extern "C" const void* const stock_ssave_mode_vtable[4];

struct StockTrack;
struct StockSequence;
STOCK int stock_ssave_may_enter(SampleSaveMode* mode);
// The name entry opened as sub-screen 12540, when the `SampleSaveMode` check allows it.
void names_entry_open(ModeManager* m);
// The opened entry as Save Sample shows it: its title, the current pad's sample name, the folder line.
void names_entry_save_look(SaveSampleScreen* s);
// The user leaves the open name entry for another screen: it closes without its Do It! (UI thread).
void names_entry_leave();
bool names_entry_in_manager();  // the name entry is open over the top layer
SampleSaveMode* names_save_mode();
STOCK void stock_name_entry_show(SaveSampleScreen* s, int shown);
STOCK void stock_update_save_screen(SaveSampleScreen* s);
STOCK void stock_name_entry_show_eb(void* enableable, int shown);
STOCK void stock_softkey_refresh(SoftKeyCell* cell);
STOCK void stock_main_screen_update(MainScreen* s);
STOCK void stock_set_track_name(StockTrack* t, const StockString* name);
STOCK void stock_set_sequence_name(StockSequence* q, const StockString* name);
// The stock's own B1 and B3 on the name entry: Erase clears the field, Do It! leaves it.
void names_on_note(int note, int velocity);
