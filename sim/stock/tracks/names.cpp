#include "sim/stock/tracks/names.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/project/project.h"
#include "sim/stock/project/save_screen.h"
#include "sim/stock/project/undo.h"
#include "sim/stock/screens/modes.h"
#include "sim/stock/tracks/pads.h"
#include "sim/stock/screens/screen_text.h"
#include "sim/stock/sequences/sequences.h"

// The name entry may open while the current track holds a sample.
STOCK int stock_ssave_may_enter(SampleSaveMode*) {
  const StockTrack* t = stock_app().project->current;
  if (!t || !t->program) return 0;
  for (int pad = 0; pad < 128; pad++)
    if (stock_pad_in_use(t->program, pad)) return 1;
  return 0;
}

extern "C" __attribute__((used)) const void* const stock_ssave_mode_vtable[4] = {
    nullptr, nullptr, reinterpret_cast<const void*>(stock_ssave_may_enter), nullptr};

namespace {

SampleSaveMode save_mode{stock_ssave_mode_vtable};

SaveSampleScreen* name_entry() { return static_cast<SaveSampleScreen*>(stock_object("SaveSampleScreen")); }

void assign(StockString* cell, const char* text) {
  StockString s;
  stock_string_make(&s, text);
  stock_set_string(cell, &s);
  stock_string_free(&s);
}

// A name set as an undo step: the cell's text before and after.
struct NameCommand : StockCommand {
  StockString* cell;
  StockString before, after;
};

}  // namespace

STOCK uint64_t stock_name_perform(NameCommand* c) { return stock_set_string(c->cell, &c->after), 0; }
STOCK uint64_t stock_name_undo(NameCommand* c) { return stock_set_string(c->cell, &c->before), 0; }
STOCK uint64_t stock_name_dtord(NameCommand* c) {
  stock_string_free(&c->before);
  stock_string_free(&c->after);
  delete c;
  return 0;
}

namespace {

void submit_name(StockString* cell, const StockString* name) {
  static const void* const vtable[] = {reinterpret_cast<const void*>(stock_name_perform),
                                       reinterpret_cast<const void*>(stock_name_undo), nullptr,
                                       reinterpret_cast<const void*>(stock_name_dtord), nullptr};
  auto* c = new NameCommand{};
  c->vtable = vtable;
  c->refs = 1;
  c->cell = cell;
  stock_string_make(&c->before, cell->data ? cell->data : "");
  stock_string_make(&c->after, name->data ? name->data : "");
  stock_submit_command(command_manager(), c, nullptr);
  command_release(c);
}

}  // namespace

STOCK void stock_set_track_name(StockTrack* t, const StockString* name) { submit_name(&t->name, name); }
STOCK void stock_set_sequence_name(StockSequence* q, const StockString* name) { submit_name(&q->name, name); }

SampleSaveMode* names_save_mode() { return &save_mode; }

SaveSampleScreen::SaveSampleScreen()
    : manager(screen_manager()), field(new TextEditor()), widgets(new SaveWidgets{new BrowserLabel(), new BrowserLabel()}) {
  stock_string_make(&widgets->folder->text, "Samples/User");
  stock_string_make(&widgets->drive->text, "Internal");
}

// Traced, so a label whose refresh method is not the stock one shows.
STOCK void stock_softkey_refresh(SoftKeyCell* cell) {
  char line[96];
  snprintf(line, sizeof line, "softkey-refresh %.64s\n", cell->text.data ? cell->text.data : "");
  trace_line(line);
}

// The main SEQ screen takes up what changed under it (a sequence name, say), its B3 label too.
STOCK void stock_main_screen_update(MainScreen* s) {
  trace_line("seq-main update\n");
  s->b3.refresh(&s->b3);
}

MainScreen::MainScreen() : manager(screen_manager()), b3{{}, {1, 2}, stock_softkey_refresh} {
  stock_string_make(&b3.text, "Quant");
}

namespace {
bool saving;  // the entry is the Save Sample screen's: its Do It! saves the sample
}  // namespace

// The stock look of the name entry: a fresh, empty name.
STOCK void stock_name_entry_show(SaveSampleScreen* s, int shown) {
  saving = false;
  if (!shown) return;
  assign(&s->title, "Create name");
  assign(&s->soft_b1, "Erase");
  assign(&s->soft_b3, "Do It!");
  assign(&s->field->text, "");
}

// The same, reached through the screen's enableable part (its second base).
STOCK void stock_name_entry_show_eb(void* enableable, int shown) {
  auto* s = reinterpret_cast<SaveSampleScreen*>(static_cast<char*>(enableable) - stock_layout::screen_sub);
  saving = false;
  if (!shown) return;
  assign(&s->title, "Create name");
  assign(&s->soft_b1, "Erase");
  assign(&s->soft_b3, "Do It!");
}

// The screen takes up its drive byte.
STOCK void stock_update_save_screen(SaveSampleScreen* s) {
  char line[48];
  snprintf(line, sizeof line, "ssave-update external=%d\n", s->external);
  trace_line(line);
}

void names_entry_save_look(SaveSampleScreen* s) {
  assign(&s->title, "Save Sample");
  assign(&s->soft_b3, "Do It!");
  StockProgram* program = pads_selection()->program;
  int pad = stock_app().project->current_pad;
  const auto* sample = program && program->pads_begin && pad >= 0 && pad < int(program->pads_end - program->pads_begin)
                           ? static_cast<const StockSample*>(program->pads_begin[pad]->layer_samples[0])
                           : nullptr;
  assign(&s->field->text, sample && sample->name.data ? sample->name.data : "Sample");
  s->widgets->folder->visible = s->widgets->drive->visible = 1;
  saving = true;
}

void names_entry_open(ModeManager* m) {
  if (m->depth >= 8) return;
  auto may_enter = reinterpret_cast<int (*)(SampleSaveMode*)>(m->save_mode->vtable[2]);
  SaveSampleScreen* s = name_entry();
  if (!s || !may_enter(m->save_mode)) return;
  m->open[m->depth++] = kNameEntryId;
  screen_go("SaveSampleScreen");
  // a slow show: the screen is in view for a while before its show routine runs
  static const long slow_ms = [] {
    const char* v = getenv("SIM_SLOW_SHOW_MS");
    long ms = v ? strtol(v, nullptr, 10) : 0;
    return ms > 0 && ms <= 2000 ? ms : 0L;
  }();
  if (slow_ms) usleep(useconds_t(slow_ms * 1000));
  stock_name_entry_show(s, 1);
}

// Back to the top layer: every sub-screen closes.
STOCK void stock_leave_to(ModeManager* m, int id) {
  if (id != kTopLayer) return;
  bool entry = false;
  for (int i = 0; i < m->depth; i++) entry |= m->open[i] == kNameEntryId;
  m->depth = 0;
  if (!entry) return;
  if (SaveSampleScreen* s = name_entry()) {
    screen_go("MainScreen");
    stock_name_entry_show(s, 0);
  }
}

bool names_entry_in_manager() {
  ModeManager* m = mode_manager();
  for (int i = 0; i < m->depth; i++)
    if (m->open[i] == kNameEntryId) return true;
  return false;
}

void names_entry_leave() {
  if (names_entry_in_manager()) stock_leave_to(mode_manager(), kTopLayer);
}

void names_on_note(int note, int velocity) {
  SaveSampleScreen* s = name_entry();
  if (!velocity || !s || !(s->state & 2) || (note != 12 && note != 14)) return;
  static int which;
  which = note;
  ui_post([](void*) {
    if (which == 12) assign(&name_entry()->field->text, "");
    else if (saving) stock_save_sample(name_entry());
    else stock_leave_to(mode_manager(), kTopLayer);
  }, nullptr);
}

// The name entry's characters: a space, the letters (SHIFT on the entry gives their capitals),
// the digits, "-", "." and "#" last; room for 48. SIM_NAMECHARS=41 starts with "_" already
// added, =full with no room left.
__attribute__((used)) StockNameChars stock_name_chars = {nullptr, 0, 0};  // C linkage, as declared

namespace {

constexpr const char kNameChars[] = " abcdefghijklmnopqrstuvwxyz0123456789-.#";
constexpr uint32_t kNameCharRoom = 48;

struct name_chars_setup {
  name_chars_setup() {
    const char* variant = getenv("SIM_NAMECHARS");
    bool has_41 = variant && !strcmp(variant, "41"), full = variant && !strcmp(variant, "full");
    uint32_t count = sizeof kNameChars - 1;
    stock_name_chars.capacity = full ? count : kNameCharRoom;
    stock_name_chars.data = new StockString[stock_name_chars.capacity]();
    for (uint32_t i = 0; i < count; i++) {
      char one[2] = {kNameChars[i], 0};
      stock_string_make(&stock_name_chars.data[i], one);
    }
    if (has_41) stock_string_make(&stock_name_chars.data[count++], "_");
    stock_name_chars.count = count;
  }
} name_chars_made;

// The character the entry cannot give, or 0 when it can give them all.
char missing_char(const char* text) {
  uint32_t count = __atomic_load_n(&stock_name_chars.count, __ATOMIC_ACQUIRE);
  for (const char* c = text; *c; c++) {
    bool found = false;
    for (uint32_t i = 0; i < count && !found; i++) {
      const char* entry = stock_name_chars.data[i].data;
      found = entry && entry[0] == char(tolower(static_cast<unsigned char>(*c))) && !entry[1];
    }
    if (!found) return *c;
  }
  return 0;
}

// "type TEXT": the user types into the name entry's field, with the characters it offers.
int type_command(const char* args) {
  static const char* text;
  static int typed;
  static char missing;
  text = args;
  ui_run([](void*) {
    SaveSampleScreen* s = name_entry();
    typed = s && (s->state & 2);
    missing = typed ? missing_char(text) : 0;
    if (typed && !missing) assign(&s->field->text, text);
  }, nullptr);
  if (missing) printf("type refused '%c'\n", missing);
  else printf("type %s\n", typed ? "ok" : "no name entry");
  return 1;
}

// "namechars": "namechars count=N capacity=C chars=TEXT", the characters the entry offers.
int namechars_command(const char*) {
  static std::string chars;
  static uint32_t count, capacity;
  ui_run([](void*) {
    count = stock_name_chars.count, capacity = stock_name_chars.capacity;
    chars.clear();
    for (uint32_t i = 0; i < count; i++) chars += stock_name_chars.data[i].data ? stock_name_chars.data[i].data : "?";
  }, nullptr);
  printf("namechars count=%u capacity=%u chars=%s\n", count, capacity, chars.c_str());
  return 1;
}

std::string quoted(const StockString& s) { return std::string("\"") + (s.data ? s.data : "") + "\""; }

// "name-entry": what the name entry shows, and the main SEQ screen's B3 label.
int name_entry_command(const char*) {
  static std::string line;
  ui_run([](void*) {
    SaveSampleScreen* s = name_entry();
    auto* main = static_cast<MainScreen*>(stock_object("MainScreen"));
    if (!s || !main) {
      line = "name-entry none";
      return;
    }
    char buttons[16];
    snprintf(buttons, sizeof buttons, "%d,%d", s->buttons[0], s->buttons[1]);
    line = std::string("name-entry shown=") + ((s->state & 2) ? "1" : "0") + " depth=" +
           std::to_string(mode_manager()->depth) + " title=" + quoted(s->title) + " text=" + quoted(s->field->text) +
           " b1=" + quoted(s->soft_b1) + " b3=" + quoted(s->soft_b3) + " buttons=" + buttons +
           " seq-b3=" + quoted(main->b3.text);
  }, nullptr);
  printf("%s\n", line.c_str());
  return 1;
}

// "mod-rename-pad": test hook until Pad Mix renames pads: the library's `trkname_pad_post`, then
// "mod-rename-pad" once the UI queue ran it.
int mod_rename_pad(const char*) {
  auto post = library_function<void (*)()>("_Z16trkname_pad_postv");
  if (!post) return 0;
  post();
  ui_wait_idle();
  printf("mod-rename-pad\n");
  return 1;
}

}  // namespace

// "sample-save [card]": the user saves the current sample: the Save Sample screen opens (its name
// entry) on the drive last used, the card with `card`; "sample-save-state": "sample-save-state
// shown=S external=E", then "sample-save-state widgets=F,D" (its folder and drive widgets shown).
int sample_save_command(const char* args) {
  static bool card;
  card = strstr(args, "card") != nullptr;
  ui_run([](void*) {
    if (SaveSampleScreen* s = name_entry()) s->external = card ? 1 : 0;
    stock_open_subscreen(mode_manager(), kNameEntryId);
  }, nullptr);
  printf("sample-save\n");
  return 1;
}
int sample_save_state(const char*) {
  static int shown, external, folder, drive;
  ui_run([](void*) {
    SaveSampleScreen* s = name_entry();
    shown = s && (s->state & 2), external = s ? s->external : -1;
    folder = s ? s->widgets->folder->visible : -1, drive = s ? s->widgets->drive->visible : -1;
  }, nullptr);
  printf("sample-save-state shown=%d external=%d\nsample-save-state widgets=%d,%d\n", shown, external, folder, drive);
  return 1;
}

const sim_command name_commands[] = {{"type", type_command},
                                     {"sample-save", sample_save_command},
                                     {"sample-save-state", sample_save_state},
                                     {"mod-rename-pad", mod_rename_pad},
                                     {"name-entry", name_entry_command},
                                     {"namechars", namechars_command},
                                     {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(sizeof(StockString) == L::string_handle_size);
static_assert(offsetof(SaveSampleScreen, manager) == L::ssave_manager && offsetof(SaveSampleScreen, field) == L::ssave_field &&
              offsetof(SaveSampleScreen, title) == L::ssave_title && offsetof(SaveSampleScreen, soft_b1) == L::ssave_b1 &&
              offsetof(SaveSampleScreen, soft_b3) == L::ssave_b3 && offsetof(SaveSampleScreen, buttons) == L::ssave_buttons &&
              offsetof(SaveSampleScreen, external) == L::ssave_external &&
              offsetof(SaveSampleScreen, widgets) == L::ssave_widgets);
static_assert(offsetof(SaveWidgets, folder) == L::widgets_folder && offsetof(SaveWidgets, drive) == L::widgets_drive);
static_assert(offsetof(MainScreen, manager) == L::main_manager && offsetof(MainScreen, b3) == L::main_b3 &&
              offsetof(SoftKeyCell, fields) == L::softkey_fields && offsetof(SoftKeyCell, refresh) == L::softkey_refresh);
