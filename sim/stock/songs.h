// Songs and their conversion into one sequence, the automation points of event lists with the
// stock's edit of them, and the lists' real-time swing.
#pragma once
#include <cstdint>

#include "mutes.h"
#include "project.h"
#include "sequences.h"
#include "undo.h"

// The track's event list in that sequence (its clip), or null (event_edits.cpp).
STOCK StockClip* stock_event_list(StockSequence* q, StockTrack* t, int);
// A new automation point record (the caller owns it; an edit copies what it adds).
STOCK void stock_make_automation_event(StockEvent* out, int64_t tick, int param, int target, float value);
// What an edit answers: the command (null: nothing done) and a control block to release.
struct EventEditResult {
  StockCommand* command;
  ClipControl* control;
};
// One undoable edit of a list: the points equal to the records of `remove` go, copies of the
// records of `add` come in (both chains through `next`). The replacement list is not used here.
STOCK EventEditResult stock_edit_events(AutomationParameterSetter* writer, StockClip* list, const StockEvent* remove,
                                        const StockEvent* add, const StockEvent* replacement, const StockString* name,
                                        const StockString* second, int two, int zero);
// The list's swing, as one undoable step.
STOCK void stock_set_list_swing(AutomationParameterSetter* writer, StockClip* list, uint64_t amount, float a, float b);

// The sequence a song converts into: bit 32 set when there is one, its index below.
STOCK uint64_t stock_song_target(StockProject* p);
// The conversion command: the target sequence and what it takes along.
struct SongConvertCommand : StockCommand {
  StockSequence* target;
  StockProject* project;
  StockSong song;
  PerSeqProps* props;
  std::map<StockTrack*, ClipRef> before;  // the target's clips before, one reference each
  std::string name_before;
  int64_t length_before;
};
// Prepares the command; the fifth argument is the per-sequence properties it takes along: with
// their flag on, the first part's stored values come with the converted sequence.
STOCK void stock_convert_song(SongConvertCommand* c, StockProject* p, StockSequence* target, const StockSong* song,
                              PerSeqProps* props);
// The Song screen's step that converts: its project, command manager and parameter writer.
struct SongConversion {
  StockProject* project;
  StockCommandManager* commands;
  AutomationParameterSetter* writer;
};
STOCK void stock_song_convert(SongConversion* conversion);
