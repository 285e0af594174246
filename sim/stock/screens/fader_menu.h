// The stock FADER menu: the mapping the touch fader drives, chosen from a list of seven rows,
// and the screen that shows the list (fader_menu.cpp).
#pragma once
#include <cstdint>

#include "sim/stock/stock.h"

struct FaderMenuRow {
  StockString name;
  int32_t mapping;  // what the fader drives; -1 none
  int32_t pad;
};
struct FaderMenuRows {
  FaderMenuRow *begin, *end, *capacity;
};
struct FaderMenu {
  uint32_t flags = 0;     // bit 24: active
  int32_t mapping = 0;    // 6: Kit Volume
  int32_t selected = 0;   // the chosen row
  int32_t pad = 0;
  FaderMenuRows rows{};
};
// The object the fader responder belongs to, with its own active flag.
struct FaderSection {
  uint64_t reserved = 0;
  uint32_t flags = 0;
};

FaderMenu* fader_menu_model();
FaderSection* fader_section();
struct StockComponent;
StockComponent* fader_menu_view();
// The stock shows the menu when its screen comes to the front, and takes the encoder there.
void fader_menu_on_front(const char* screen);
void fader_menu_on_cc(int controller, int value);

// A row from a name; rows move into the list.
STOCK void stock_fader_row_make(FaderMenuRow* row, const StockString* name, int mapping);
STOCK void stock_fader_rows_emplace(FaderMenuRows* rows, FaderMenuRow* row);
// The list set to the seven stock rows, called at each of the menu's three show sites.
STOCK void stock_fader_menu_rows(FaderMenu* menu);
STOCK void stock_fader_menu_open(FaderMenu* menu);
STOCK void stock_fader_menu_back(FaderMenu* menu);
STOCK void stock_fader_menu_refresh(FaderMenu* menu);
// The chosen row's mapping applied.
STOCK void stock_fader_menu_select(FaderMenu* menu);
