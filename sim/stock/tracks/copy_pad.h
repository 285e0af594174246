// COPY PAD (SHIFT + ERASE on the Sample screen, sub-screen 12527): the stock copies the focus pad
// onto the pads picked on its copy page, as one stock command, and names the pads on its labels.
// Besides, the pad edits it offers: copy a pad to any program's pad, swap two pads, erase a set
// of pads and set a pad's colour, each an undoable command.
#pragma once
#include <cstdint>

#include "sim/stock/objects.h"
#include "sim/stock/project/project.h"
#include "sim/stock/project/undo.h"

constexpr int kCopyPadId = 12527;

struct StockSelection;
struct CopyPadScreen : StockScreen {
  int32_t sub_id = 0;     // 12527 while its copy page shows
  int32_t main_mode = 0;  // the mode under it (8360: Sample)
  StockProgram* program = nullptr;
  int32_t source = 0;
  int32_t busy_shown = 0;  // how often the "Copying Pad" screen showed
  uint64_t mask[2] = {};   // the destination pads picked
  StockSelection* selection = nullptr;
  StockString source_label{}, dest_label{};
};

// The stock copy command: the source pad of the program onto every pad of the mask.
struct CopyPadCommand : StockCommand {
  StockProgram* program;
  int32_t source;
  int32_t reserved;
  uint64_t mask[2];
  StockSelection* selection;
  struct Saved* saved;  // the destinations as they were, for Undo
};

STOCK void stock_pad_label(StockString* out, int pad);  // objects.cpp
STOCK void stock_copy_pad_open(CopyPadScreen* s);
STOCK void stock_copy_screen_refresh(CopyPadScreen* s);
STOCK void stock_copying_pad_screen(CopyPadScreen* s, int show);
STOCK void stock_label_text(StockString* out, const char* text);
STOCK void stock_copy_do_it(CopyPadScreen* s);
STOCK void stock_swap_pads(StockController* c, StockProgram* program, int a, int b);
STOCK void stock_erase_pad_mask(StockController* c, StockProgram* program, const uint64_t mask[2]);
// The WAV at path loaded onto the pad as one undoable pad edit (Undo gives the pad back whole).
void pad_edit_load(StockProgram* program, int pad, const char* path);
// A pad copy fails (copy-fail): true once for the copy that fails, which empties its destination.
bool copy_pad_fails();
// Input on the copy page: SHIFT + ERASE opens it, pads pick, B3 copies, B1 leaves.
void copy_pad_on_note(int note, int velocity, bool shift);
bool copy_pad_on_pad(int pad, int velocity);
