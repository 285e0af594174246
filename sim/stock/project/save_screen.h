// The stock Save Project screen: the name field with its editor calls, the B3 soft-key label and
// the notice that the name changed; drawn while it is in front.
#pragma once
#include <string>

#include "sim/stock/objects.h"
#include "sim/stock/screens/screen_text.h"
#include "sim/stock/stock.h"

STOCK void stock_set_editor_text(TextEditor* editor, const StockString* text, int notify);
STOCK void stock_editor_home(TextEditor* editor);
STOCK void stock_editor_step(TextEditor* editor, int steps);
STOCK void stock_editor_refresh(TextEditor* editor);
STOCK void stock_project_name_changed(SaveProjectScreen* screen);
StockComponent* save_screen_view();
// The project save/load screen's own drawing: its title, its two rows and B1 "Cancel".
StockComponent* project_screen_view();

// The saves: Save Sample's into "Samples/User" (project/save_sample.cpp), Save Project's into
// "Projects" of the drive the screen's drive byte names; each folder goes through calls of its own.
STOCK void stock_get_editor_text(StockString* out, const TextEditor* editor);
STOCK int stock_sample_file_exists(void* files, const StockString* name, const char* ext, const StockString* folder);
STOCK void stock_sample_file_path(StockString* out, void* files, const StockString* name, const char* ext,
                                  const StockString* folder);
STOCK int stock_save_sample(SaveSampleScreen* screen);
STOCK int stock_psave_save(SaveProjectScreen* screen);
STOCK void stock_psave_prepare_folder(SaveProjectScreen* screen, const StockString* name, int in_projects,
                                      StockString* out);
STOCK void stock_project_dir_path(const StockString* root, int in_projects, const StockString* name, StockString* out);
// The answer to Save Sample's question: Overwrite (1) saves past the check.
void save_sample_answered(int answer);
std::string card_folder();  // the SD card's mount point
