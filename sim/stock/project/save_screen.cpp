// The stock Save Project screen: a name field that opens on "Untitled", B1 Cancel and B3 "Do It!".
#include "sim/stock/project/save_screen.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/project/project.h"
#include "sim/stock/sequences/sequences.h"

ProjectSaveLoadScreen::ProjectSaveLoadScreen() : loader(stock_app().loader) {}

SaveProjectScreen::SaveProjectScreen()
    : field(new TextEditor()), b3(new StockTextLabel()), loader(stock_app().loader),
      widgets(new SaveWidgets{new BrowserLabel(), new BrowserLabel()}) {
  stock_string_make(&b3->text, "Do It!");
  stock_string_make(&widgets->folder->text, "Projects");
  stock_string_make(&widgets->drive->text, "Internal");
}

// The project folder's path: the drive's root, in its "Projects" folder unless told otherwise.
STOCK void stock_project_dir_path(const StockString* root, int in_projects, const StockString*, StockString* out) {
  std::string dir = std::string(root && root->data ? root->data : "") + (in_projects ? "/Projects" : "");
  stock_string_make(out, dir.c_str());
}

// The folder a save goes to, made when missing, on the drive the screen's drive byte names.
STOCK void stock_psave_prepare_folder(SaveProjectScreen* screen, const StockString* name, int in_projects,
                                      StockString* out) {
  StockString root{};
  stock_string_make(&root, screen->external ? (card_folder() + "/VAZ-Sample").c_str() : "/data/UserContent");
  stock_project_dir_path(&root, in_projects, name, out);
  std::error_code ec;
  std::filesystem::create_directories(out->data ? out->data : "", ec);
  stock_string_free(&root);
}

// The screen's Do It!: the project written as "<name>.xpj" into the prepared folder.
STOCK int stock_psave_save(SaveProjectScreen* screen) {
  StockString name{}, folder{}, path{};
  stock_get_editor_text(&name, screen->field);
  stock_psave_prepare_folder(screen, &name, 1, &folder);
  std::string target = std::string(folder.data ? folder.data : "") + "/" + (name.data ? name.data : "") + ".xpj";
  stock_string_make(&path, target.c_str());
  int saved = stock_save_project(screen->loader, &path);
  char line[512];
  snprintf(line, sizeof line, "save-project %s %s\n", target.c_str(), saved ? "ok" : "failed");
  trace_line(line);
  stock_string_free(&name);
  stock_string_free(&folder);
  stock_string_free(&path);
  return saved;
}

STOCK void stock_set_label_text(StockTextLabel* label, const StockString* text) { stock_set_string(&label->text, text); }

STOCK void stock_set_editor_text(TextEditor* editor, const StockString* text, int notify) {
  stock_set_string(&editor->text, text);
  editor->cursor = editor->text.data ? int32_t(strlen(editor->text.data)) : 0;
  if (notify) trace_line("editor-text\n");
}

STOCK void stock_editor_home(TextEditor* editor) { editor->cursor = 0; }

STOCK void stock_editor_step(TextEditor* editor, int steps) {
  int32_t length = editor->text.data ? int32_t(strlen(editor->text.data)) : 0;
  editor->cursor = std::max(0, std::min(length, editor->cursor + steps));
}

STOCK void stock_editor_refresh(TextEditor*) { trace_line("editor-refresh\n"); }

// The screen takes the field's text as the name its save will use.
STOCK void stock_project_name_changed(SaveProjectScreen* screen) {
  stock_set_string(&screen->name, &screen->field->text);
  char line[96];
  snprintf(line, sizeof line, "project-name-changed %.64s\n", screen->name.data ? screen->name.data : "");
  trace_line(line);
}

// Showing (on) or leaving the screen; the second entry is given the screen's word 176 bytes in.
STOCK void stock_psave_enable(SaveProjectScreen* screen, int on) {
  asm volatile("" : : "r"(screen), "r"(on) : "memory");
}
STOCK void stock_psave_enable_part(uint64_t* part, int on) {
  asm volatile("" : : "r"(part), "r"(on) : "memory");
}
// The screen takes up its drive byte.
STOCK void stock_update_project_save_screen(SaveProjectScreen* screen) {
  char line[48];
  snprintf(line, sizeof line, "psave-update external=%d\n", screen->external);
  trace_line(line);
}

namespace {

SaveProjectScreen* screen() { return static_cast<SaveProjectScreen*>(stock_object("SaveProjectScreen")); }

const char* text_of(const StockString& s) { return s.data ? s.data : ""; }

const StockString* say(const char* text) {
  static StockString s;
  stock_string_free(&s);
  stock_string_make(&s, text);
  return &s;
}

struct SaveView : StockComponent {
  void paint(StockGraphics* g) override {
    SaveProjectScreen* s = screen();
    graphics_fill(g, 0, 0, 320, 240, 0x0c1018);
    g->colour = 0xffffff, g->font_size = 704;
    stock_draw_single_line(g, say("SAVE PROJECT"), 4, 10, 0);
    g->colour = 0xd0d0d0, g->font_size = 768;
    stock_draw_single_line(g, say("Name"), 16, 80, 0);
    graphics_fill(g, 16, 92, 288, 28, 0x303440);
    g->colour = 0xffffff;
    stock_draw_single_line(g, say(s ? text_of(s->field->text) : ""), 22, 112, 0);
    g->colour = 0xa0a0a0;
    if (s && s->widgets->folder->visible) stock_draw_single_line(g, say(text_of(s->widgets->folder->text)), 16, 150, 0);
    if (s && s->widgets->drive->visible) stock_draw_single_line(g, say(text_of(s->widgets->drive->text)), 304, 150, 2);
    g->colour = 0xffffff;
    g->font_size = 704;
    stock_draw_single_line(g, say("Cancel"), 44, 230, 4);
    stock_draw_single_line(g, say(s ? text_of(s->b3->text) : ""), 276, 230, 4);
  }
};

// The project save/load screen: the same header, its two rows and B1; B3 is left for others.
struct ProjectView : StockComponent {
  void paint(StockGraphics* g) override {
    graphics_fill(g, 0, 0, 320, 240, 0x0c1018);
    g->colour = 0xffffff, g->font_size = 704;
    stock_draw_single_line(g, say("SAVE PROJECT"), 4, 10, 0);
    g->colour = 0xd0d0d0, g->font_size = 768;
    stock_draw_single_line(g, say("Save Project"), 16, 80, 0);
    stock_draw_single_line(g, say("Load Project"), 16, 110, 0);
    g->colour = 0xffffff, g->font_size = 704;
    stock_draw_single_line(g, say("Cancel"), 44, 230, 4);
  }
};

void assign(StockString* cell, const char* text) {
  StockString s;
  stock_string_make(&s, text);
  stock_set_string(cell, &s);
  stock_string_free(&s);
}

// The loaded project's name, the first line of the file beside the temp project; else "Untitled".
std::string loaded_name() {
  std::ifstream in(std::filesystem::path(temp_project_path()).parent_path() / "original_project_data.txt");
  std::string line;
  return std::getline(in, line) && !line.empty() ? line : "Untitled";
}

// "save-screen": the user opens Save Project; the stock proposes the loaded project's name and labels B3.
int save_screen_command(const char*) {
  if (!screen()) {
    printf("error: no Save Project screen yet\n");
    return 1;
  }
  ui_run([](void*) {
    SaveProjectScreen* s = screen();
    std::string name = loaded_name();
    assign(&s->field->text, name.c_str());
    s->field->cursor = 0;
    assign(&s->name, name.c_str());
    s->widgets->folder->visible = s->widgets->drive->visible = 1;
    assign(&s->b3->text, "Do It!");
    // enabled, then shown, as the browsers are
    stock_psave_enable(s, 1);
    screen_go("SaveProjectScreen");
  }, nullptr);
  printf("save-screen\n");
  return 1;
}

// "save-screen-state": "save-screen-state shown=S name="FIELD" cursor=C b3="LABEL" taken="NAME"".
int save_screen_state(const char*) {
  static std::string line;
  ui_run([](void*) {
    SaveProjectScreen* s = screen();
    if (!s) {
      line = "save-screen-state none";
      return;
    }
    line = std::string("save-screen-state shown=") + ((s->state & 2) ? "1" : "0") + " name=\"" + text_of(s->field->text) +
           "\" cursor=" + std::to_string(s->field->cursor) + " b3=\"" + text_of(s->b3->text) + "\" taken=\"" +
           text_of(s->name) + "\" widgets=" + std::to_string(s->widgets->folder->visible) + "," +
           std::to_string(s->widgets->drive->visible) + " external=" + std::to_string(s->external);
  }, nullptr);
  printf("%s\n", line.c_str());
  return 1;
}

// "save-project": the stock's Do It! on the shown Save Project screen, on the UI thread: "save-project R".
int save_project_command(const char* args) {
  if (*args) return 0;
  static int saved;
  saved = -1;
  ui_run([](void*) {
    if (SaveProjectScreen* s = screen(); s && (s->state & 2)) saved = stock_psave_save(s);
  }, nullptr);
  printf("save-project %d\n", saved);
  return 1;
}

// "save-drive internal|external": the user picks the screen's drive: "save-drive E".
int save_drive_command(const char* args) {
  static int external;
  if (!strcmp(args, "internal")) external = 0;
  else if (!strcmp(args, "external")) external = 1;
  else return 0;
  ui_run([](void*) {
    if (SaveProjectScreen* s = screen()) {
      s->external = uint8_t(external);
      stock_update_project_save_screen(s);
    }
  }, nullptr);
  printf("save-drive %d\n", external);
  return 1;
}

}  // namespace

StockComponent* save_screen_view() {
  static SaveView view;
  return &view;
}

StockComponent* project_screen_view() {
  static ProjectView view;
  return &view;
}

const sim_command save_screen_commands[] = {
    {"save-screen", save_screen_command}, {"save-screen-state", save_screen_state},
    {"save-project", save_project_command}, {"save-drive", save_drive_command}, {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(SaveProjectScreen, field) == L::psave_field && offsetof(SaveProjectScreen, b3) == L::psave_b3 &&
              offsetof(SaveProjectScreen, widgets) == L::psave_widgets);
static_assert(offsetof(SaveProjectScreen, external) == L::psave_external &&
              offsetof(SaveProjectScreen, enable_part) == L::psave_enable_part);
static_assert(offsetof(ProjectSaveLoadScreen, loader) == L::psave_ctrl);
static_assert(offsetof(TextEditor, text) == L::editor_text && offsetof(TextEditor, cursor) == L::editor_cursor);
