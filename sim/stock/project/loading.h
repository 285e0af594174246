// Loading samples into pads and kits into tracks: the sample-to-pad load, erasing a program's
// pads, copying a pad, the pad names A01 to H16, the project's sample pool and the stock's own
// kit load (a command that clears the pool first).
#pragma once
#include <cstdint>
#include <string>

#include "sim/stock/project/project.h"
#include "sim/stock/project/undo.h"

// Loads the file into the pad and adds it to the project's pool. 0, or -1 when the file is no
// readable regular file or the pad is out of range.
STOCK int stock_load_sample(StockProgram* program, int pad, const StockString* path);
// Erases the pads from..to (-1..-1: all of them).
STOCK void stock_erase_all_pads(StockProgram* program, int from, int to);
// The pad index of a three-character pad name ("A01" is 0, "H16" is 127), or -1.
STOCK int stock_pad_name_index(const char* name);
STOCK void stock_copy_pad(void* controller, StockProgram* from, StockProgram* to, int from_pad, int to_pad);
// The step before a kit load: the pool is emptied, and with it every pad's sample.
STOCK void stock_clear_pool(StockProject* project);

// The stock's kit load into a track, an undoable command named after the kit.
struct KitLoadCommand : StockCommand {
  StockString name;
  StockProject* project;
  StockTrack* track;
  std::string folder;
  std::string name_before;
};
STOCK uint64_t stock_kitload_perform(KitLoadCommand* c);
extern "C" const void* const stock_kitload_vtable[5];
STOCK void stock_pad_sample_name(StockString* out, StockProgram* program, int pad);
// The start project's samples (SIM_START_SAMPLES): the folder's WAV files on pads A01 on, in
// byte order.
void loading_start_samples(StockProgram* program, const char* folder);
