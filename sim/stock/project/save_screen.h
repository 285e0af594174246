// The stock Save Project screen: the name field with its editor calls, the B3 soft-key label and
// the notice that the name changed; drawn while it is in front.
#pragma once
#include "sim/stock/objects.h"
#include "sim/stock/screens/screen_text.h"
#include "sim/stock/stock.h"

STOCK void stock_set_editor_text(TextEditor* editor, const StockString* text, int notify);
STOCK void stock_editor_home(TextEditor* editor);
STOCK void stock_editor_step(TextEditor* editor, int steps);
STOCK void stock_editor_refresh(TextEditor* editor);
STOCK void stock_project_name_changed(ProjectSaveLoadScreen* screen);
StockComponent* save_screen_view();
