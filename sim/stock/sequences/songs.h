// Songs and their conversion into one sequence.
#pragma once
#include <cstdint>

#include "sim/stock/project/project.h"
#include "sim/stock/project/undo.h"
#include "sim/stock/sequences/sequences.h"
#include "sim/stock/tracks/mutes.h"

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
