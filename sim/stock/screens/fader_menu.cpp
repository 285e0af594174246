// The stock FADER menu: seven rows, each a mapping the touch fader drives. Its three show sites
// (opened, returned to, refreshed after a choice) each set the list to the seven stock rows and
// nothing else. The encoder on the menu moves the chosen row and applies its mapping.
#include "sim/stock/screens/fader_menu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/objects.h"
#include "sim/stock/screens/screen_text.h"

namespace {

constexpr uint32_t kActive = 0x1000000;
// A name's index here is its row's mapping number, so reordering the names changes what each row
// drives. The count must stay in step with the loop bound of 7 in stock_fader_menu_rows and with
// the starting mapping 6 in fader_menu_model.
const char* const kStockRows[] = {"Pitch", "Filter", "Resonance", "Pan", "Pad Level", "Pad FX Mix", "Kit Volume"};

FaderMenu menu_model;
FaderSection section;

int row_count(const FaderMenu* m) { return int(m->rows.end - m->rows.begin); }

// Copies the text, then frees the source, so one owner is left; a null source becomes an empty
// string.
void move_string(StockString* to, StockString* from) {
  stock_string_make(to, from->data ? from->data : "");
  stock_string_free(from);
}

// Frees the names but keeps the array, so a refill of seven rows reuses the same allocation.
void clear_rows(FaderMenu* m) {
  for (FaderMenuRow* r = m->rows.begin; r != m->rows.end; r++) stock_string_free(&r->name);
  m->rows.end = m->rows.begin;
}

struct FaderMenuView : StockComponent {
  void paint(StockGraphics* g) override {
    graphics_fill(g, 0, 0, 320, 240, 0x0c1018);
    graphics_fill(g, 121, 10, 86, 19, 0xd0d0d0);
    g->font_size = 768;
    g->colour = 0x000000;
    StockString tab;
    stock_string_make(&tab, "Fader");
    stock_draw_single_line(g, &tab, 164, 23, 4);
    stock_string_free(&tab);
    g->font_size = 704;
    const FaderMenu& m = menu_model;
    for (int i = 0; i < row_count(&m); i++) {
      // Rows are 22 apart and 20 high, which leaves a gap of 2: row 0 starts at 40 and row 6 at
      // 172.
      int y = 40 + 22 * i;
      bool chosen = i == m.selected;
      if (chosen) graphics_fill(g, 8, y, 304, 20, 0xffffff);
      g->colour = chosen ? 0x000000 : 0xd0d0d0;
      // Two 32-bit numbers go into each 64-bit argument, the low half holding the horizontal one:
      // row 1 has y 62, so its text box starts at x 16, y 64 and measures 280 by 16.
      stock_draw_fitted_text(g, &m.rows.begin[i].name, uint64_t(uint32_t(y + 2)) << 32 | 16,
                             uint64_t(16) << 32 | 280, 0, 1, 0);
    }
  }
};

// The step count travels in the pointer value itself. The result is clamped to the list, not
// wrapped: from row 6, three steps on give 9, which becomes 6. The selection is applied even when
// the clamp leaves it where it was.
void step_selection(void* steps) {
  int n = row_count(&menu_model);
  // An empty list would clamp to row -1.
  if (!n) return;
  int row = menu_model.selected + int(reinterpret_cast<intptr_t>(steps));
  menu_model.selected = row < 0 ? 0 : row >= n ? n - 1 : row;
  stock_fader_menu_select(&menu_model);
}

void show(void* how) {
  switch (reinterpret_cast<intptr_t>(how)) {
    case 0: stock_fader_menu_open(&menu_model); break;
    case 1: stock_fader_menu_back(&menu_model); break;
    default: stock_fader_menu_refresh(&menu_model); break;
  }
}

void print_menu(void*) {
  printf("fader-menu rows=%d selected=%d mapping=%d", row_count(&menu_model), menu_model.selected,
         menu_model.mapping);
  for (int i = 0; i < row_count(&menu_model); i++) printf("%s%s", i ? "|" : " ", menu_model.rows.begin[i].name.data);
  printf("\n");
}

// fader-menu: the rows, the chosen row and the mapping; fader-menu show open|back|refresh runs
// a show site; fader-menu row N chooses row N as the encoder would.
int fader_menu_command(const char* args) {
  // Each buffer holds the 15 characters sscanf may store plus the terminator. Empty arguments
  // leave what empty, which asks for the printout.
  char what[16] = "", arg[16] = "";
  sscanf(args, "%15s %15s", what, arg);
  if (!what[0]) {
    ui_run(print_menu, nullptr);
    return 1;
  }
  if (!strcmp(what, "show")) {
    intptr_t how = !strcmp(arg, "open") ? 0 : !strcmp(arg, "back") ? 1 : !strcmp(arg, "refresh") ? 2 : -1;
    if (how < 0) return 0;
    ui_run(show, reinterpret_cast<void*>(how));
    return 1;
  }
  if (!strcmp(what, "row")) {
    char* end;
    long row = strtol(arg, &end, 10);
    // An empty argument must be refused by hand, since strtol would read it as 0. Rows from 7 to
    // 64 pass this test and are clamped to the last row by step_selection.
    if (!arg[0] || *end || row < 0 || row > 64) return 0;
    // step_selection takes a relative move, so the wanted row is turned into a difference: with
    // row 6 chosen, row 2 becomes -4.
    ui_run(step_selection, reinterpret_cast<void*>(intptr_t(row - menu_model.selected)));
    return 1;
  }
  return 0;
}

}  // namespace

// The static initialiser fills the model once, on the first call; later calls just return it.
// Mapping and selected both start at 6 and agree because stock_fader_menu_rows gives row i the
// mapping i.
FaderMenu* fader_menu_model() {
  static bool made = [] {
    menu_model.flags = kActive;
    menu_model.mapping = 6;
    menu_model.selected = 6;
    stock_fader_menu_rows(&menu_model);
    section.flags = kActive;
    return true;
  }();
  (void)made;
  return &menu_model;
}

FaderSection* fader_section() {
  // The section's active flag is set by the model's initialiser, so that has to run first.
  fader_menu_model();
  return &section;
}

StockComponent* fader_menu_view() {
  static FaderMenuView view;
  return &view;
}

// The menu's work runs on the UI thread, as the stock does its screen work.
void fader_menu_on_front(const char* screen) {
  // The null argument reads as 0 in show, which picks the open site.
  if (screen && !strcmp(screen, "FaderMenuScreen")) ui_post(show, nullptr);
}

void fader_menu_on_cc(int controller, int value) {
  if (controller != 100) return;
  const char* front = screen_in_front();
  if (!front || strcmp(front, "FaderMenuScreen")) return;
  // The value is a signed 7-bit step: 1 moves one row down the list, 127 becomes -1 and 64 becomes
  // -64.
  int steps = value < 64 ? value : value - 128;
  ui_post(step_selection, reinterpret_cast<void*>(intptr_t(steps)));
}

// The row gets its own copy of the text; the caller still has to free name.
STOCK void stock_fader_row_make(FaderMenuRow* row, const StockString* name, int mapping) {
  stock_string_make(&row->name, name->data ? name->data : "");
  row->mapping = mapping;
}

STOCK void stock_fader_rows_emplace(FaderMenuRows* rows, FaderMenuRow* row) {
  // A list that starts with three null pointers is also full, so the first row allocates 8 slots
  // and later growth doubles them, to 16 and so on. The seven stock rows fit the first allocation.
  if (rows->end == rows->capacity) {
    size_t n = rows->end - rows->begin, cap = n ? 2 * n : 8;
    auto* grown = static_cast<FaderMenuRow*>(calloc(cap, sizeof(FaderMenuRow)));
    // When memory runs out the list stays as it was and the row keeps its name.
    if (!grown) return;
    for (size_t i = 0; i < n; i++) {
      move_string(&grown[i].name, &rows->begin[i].name);
      grown[i].mapping = rows->begin[i].mapping;
    }
    free(rows->begin);
    rows->begin = grown;
    rows->end = grown + n;
    rows->capacity = grown + cap;
  }
  FaderMenuRow* to = rows->end++;
  move_string(&to->name, &row->name);
  to->mapping = row->mapping;
}

// Clearing first keeps repeated shows from appending another seven rows. Selected and mapping are
// left alone, so a chosen row survives the rebuild.
STOCK void stock_fader_menu_rows(FaderMenu* menu) {
  clear_rows(menu);
  for (int i = 0; i < 7; i++) {
    FaderMenuRow row{};
    StockString name;
    stock_string_make(&name, kStockRows[i]);
    stock_fader_row_make(&row, &name, i);
    stock_fader_rows_emplace(&menu->rows, &row);
    // If the emplace could not grow the list, the row still owns its name and it is released here.
    stock_string_free(&row.name);
    stock_string_free(&name);
  }
}

// The row that shows the mapping the fader drives.
static void choose_mapping_row(FaderMenu* menu) {
  // Without a match, selected keeps its value.
  for (int i = 0; i < row_count(menu); i++)
    if (menu->rows.begin[i].mapping == menu->mapping) menu->selected = i;
}

// The three show sites: each sets the rows, after the opening ones chose the mapping's row.
STOCK void stock_fader_menu_open(FaderMenu* menu) {
  // This searches the rows left by the previous fill, so the list must already have been filled
  // once; fader_menu_model does that.
  choose_mapping_row(menu);
  stock_fader_menu_rows(menu);
  trace_line("fader-menu open\n");
}

STOCK void stock_fader_menu_back(FaderMenu* menu) {
  choose_mapping_row(menu);
  stock_fader_menu_rows(menu);
  trace_line("fader-menu back\n");
}

STOCK void stock_fader_menu_refresh(FaderMenu* menu) {
  stock_fader_menu_rows(menu);
  trace_line("fader-menu refresh\n");
}

// A selection outside the list, or a row with a negative mapping, changes nothing and skips the
// refresh.
STOCK void stock_fader_menu_select(FaderMenu* menu) {
  int n = row_count(menu);
  if (menu->selected < 0 || menu->selected >= n) return;
  int mapping = menu->rows.begin[menu->selected].mapping;
  if (mapping < 0) return;
  menu->mapping = mapping;
  char line[48];
  snprintf(line, sizeof line, "fader-menu mapping %d\n", mapping);
  trace_line(line);
  // The refresh frees and rebuilds the rows, so the mapping was copied out of its row beforehand.
  stock_fader_menu_refresh(menu);
}

const sim_command fader_menu_commands[] = {{"fader-menu", fader_menu_command}, {nullptr, nullptr}};

// The menu must match the layout the library was built for.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(FaderMenu, flags) == L::fmenu_flags && offsetof(FaderMenu, mapping) == L::fmenu_mapping &&
              offsetof(FaderMenu, selected) == L::fmenu_selected && offsetof(FaderMenu, rows) == L::fmenu_rows &&
              sizeof(FaderMenu) == L::fmenu_size);
static_assert(offsetof(FaderMenuRow, name) == L::fmrow_name && offsetof(FaderMenuRow, mapping) == L::fmrow_mapping &&
              sizeof(FaderMenuRow) == L::fmrow_size && offsetof(FaderSection, flags) == L::fowner_flags);
