// The project's bus tracks (bus_tracks.cpp): the stock's add, remove and delete, and their
// lines in the project file.
#pragma once
#include <string>

#include "sim/stock/project/project.h"

STOCK StockTrack* stock_add_bus_track(StockProject* p, StockProgram* program, int flags);
STOCK void stock_remove_bus_track(StockProject* p, StockTrack* t);
STOCK void stock_delete_track(StockTrack* t);
// The "bus-track" lines of a project with more than one bus track.
std::string bus_tracks_text(const StockProject& p);
// 1 when the line is a "bus-track" line (taken, or dropped when the mixer lacks its bus).
int bus_tracks_parse(StockProject* p, const char* line);
// After the load made its sequences: the automation the lines named.
void bus_tracks_loaded(StockProject* p);
