// The card-folder browsers (Sample Select and Load Project) of the Sample Select screen.
#pragma once
#include "sim/stock/objects.h"
#include "sim/stock/stock.h"

// 1 for the static filter texts the stock's two filter strings begin with: never freed.
bool browser_static_text(const char* data);
// The stock browser's reaction to the encoder (controller 100) and ENCODER PUSH (note 111).
void browser_on_cc(int controller, int value);
void browser_on_note(int note, int velocity);
// The stock shows another screen in front: a browser in front before is hidden (disabled).
void browser_on_front(const char* was, const char* now);
// A new list is of the first browser list class.
void browser_list_init(BrowserList* list);
// The Sample Select screen's list while it lists a folder, else null.
BrowserList* browser_open_list();

STOCK void stock_fsel_set_kind(BrowserList* list, int kind);
STOCK void stock_list_fill_icons(BrowserList* list, BrowserRows* rows);
STOCK void stock_image_clone(SharedRef* out, const SoftwareImage* image);
STOCK void stock_shared_assign(SharedRef* to, const SharedRef* from);
STOCK void stock_fsel_open(SampleSelectScreen* browser, const StockString* path);
STOCK void stock_fsel_relist(BrowserList* list);
STOCK void stock_fsel_fill(BrowserList* list, const BrowserEntries* entries);
STOCK void stock_list_set_rows(BrowserList* list, int count);
STOCK int stock_list_count(const BrowserList* list);
STOCK void stock_list_move(BrowserList* list, int delta);
STOCK bool stock_fsel_compare(const FselComparator* c, const BrowserEntry* a, const BrowserEntry* b);
STOCK void stock_fsel_enable(SampleSelectScreen* screen, int on);
STOCK void stock_fsel_enable_part(uint64_t* part, int on);
STOCK void stock_fsel_set_drive(SampleSelectScreen* screen, int ext);
STOCK void stock_path_assign(StockString* holder, const StockString* path);
STOCK void stock_fsel_open_folder(BrowserList* model, int mode, const StockString* path);
STOCK void stock_set_visible(BrowserLabel* label, int on);
STOCK void stock_fsel_update_labels(SampleSelectScreen* screen);
