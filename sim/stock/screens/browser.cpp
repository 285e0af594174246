// The card-folder browsers of the Sample Select screen: Sample Select (mode 0, list kind 1) and
// Load Project (mode 1, kind 2) list a folder through the stock's two filter strings, whose texts
// start as static texts in read-only data. The encoder moves the selection (in Sample Select a
// file row is auditioned), ENCODER PUSH opens the row: a folder is entered, a file is loaded
// onto the current pad (Sample Select) or loaded as the project (Load Project).
#include "sim/stock/screens/browser.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/stock/commands.h"
#include "sim/stock/project/project.h"
#include "sim/stock/stock.h"

extern "C" __attribute__((used)) const char stock_fsel_project_text[] = "*.xpj;*.vazsample";
extern "C" __attribute__((used)) const char stock_fsel_sample_text[] =
    "*.aif;*.aiff;*.wav;*.snd;*.s1s;*.s3s;*.mp3;*.flac;*.ogg";
extern "C" {
__attribute__((used)) StockString stock_fsel_project_filter = {const_cast<char*>(stock_fsel_project_text),
                                                               sizeof stock_fsel_project_text - 1, {}};
__attribute__((used)) StockString stock_fsel_sample_filter = {const_cast<char*>(stock_fsel_sample_text),
                                                              sizeof stock_fsel_sample_text - 1, {}};
}
extern "C" __attribute__((used)) const uint64_t stock_software_image_vtable[4] = {0, 0, 0, 0};
// The two browser list classes (their vtables' address points at 0 and 4).
extern "C" __attribute__((used)) const uint64_t stock_fsel_list_vtables[8] = {};

STOCK int stock_sample_load(StockProject* project, const StockString* path);
STOCK void stock_load_file(ProjectLoader* l, const StockString* path, int kit);
STOCK void stock_audition_entry(SampleFileAudition* a, const StockString* path);

namespace {

constexpr int kEncoder = 100, kEncoderPush = 111, kB1 = 12;

SampleSelectScreen* screen() { return static_cast<SampleSelectScreen*>(stock_object("SampleSelectScreen")); }

bool in_front() {
  const char* front = screen_in_front();
  return front && !strcmp(front, "SampleSelectScreen");
}

void release(SharedRef& r) {
  if (r.block && --r.block->uses == 0) {
    delete[] r.block->image->pixels;
    delete r.block->image;
    delete r.block;
  }
  r = {};
}

SharedRef make_image(int width, int height) {
  auto* image = new SoftwareImage{stock_software_image_vtable, width, height, 4, width * 4,
                                  new uint8_t[size_t(width) * size_t(height) * 4]()};
  return {image, new SharedBlock{1, image}};
}

void put(SoftwareImage* image, int x, int y, uint32_t colour) {
  memcpy(image->pixels + size_t(y) * size_t(image->stride) + size_t(x) * 4, &colour, 4);
}

// The stock's two icons of a file row: a wave and a speaker mark, light on dark. SIM_ICON_SIZE=WxH
// makes them another size (an 11 x 11 icon cannot carry a kit mark).
void make_stock_icons(BrowserList* list) {
  if (list->stock_icons[0].object) return;
  int width = 14, height = 12;
  if (const char* v = getenv("SIM_ICON_SIZE")) sscanf(v, "%dx%d", &width, &height);
  for (int i = 0; i < 2; i++) {
    SharedRef ref = make_image(width, height);
    auto* image = static_cast<SoftwareImage*>(ref.object);
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) put(image, x, y, 0x303440);
    for (int x = 2; x < width - 2; x++) {
      int y = i == 0 ? height / 2 + ((x % 4) - 2) : height / 2;
      if (y > 0 && y < height - 1) put(image, x, y, 0xe0e0e0);
    }
    list->stock_icons[i] = ref;
  }
}

std::string card() {
  const char* name = getenv("SIM_CARD");
  return std::string("/media/") + (name && *name ? name : "VAZSD");
}
std::string last_on[2] = {"/data/UserContent", ""};  // internal, card
bool on_card(const char* folder) { return !strncmp(folder, "/media/", 7); }
std::string drive_folder(bool ext) {
  if (ext) return last_on[1].empty() ? card() : last_on[1];
  return last_on[0];
}

void free_entries(BrowserList* list) {
  for (BrowserEntry** e = list->entries.begin; e != list->entries.end; e++) {
    stock_string_free(&(*e)->path);
    stock_string_free(&(*e)->name);
    delete *e;
  }
  delete[] list->entries.begin;
  list->entries = {};
}

void free_rows(BrowserList* list) {
  for (BrowserRow* r = list->rows.begin; r != list->rows.end; r++) {
    stock_string_free(&r->name);
    release(r->icons[0]);
    release(r->icons[1]);
  }
  delete[] list->rows.begin;
  list->rows = {};
}

// A name matches one of the filter's ";"-separated "*.ext" patterns, any case.
bool matches(const char* name, const StockString& filter) {
  std::string text(filter.data, filter.size);
  size_t n = strlen(name);
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    std::string pattern = text.substr(at, end - at);
    if (pattern.size() > 1 && pattern[0] == '*' && n >= pattern.size() - 1 &&
        !strcasecmp(name + n - (pattern.size() - 1), pattern.c_str() + 1))
      return true;
    at = end + 1;
  }
  return false;
}

std::string row_path(const BrowserList* list, const BrowserRow& row) {
  return std::string(list->folder) + "/" + std::string(row.name.data, row.name.size);
}

int row_count(const BrowserList* list) { return int(list->rows.end - list->rows.begin); }

// The screen's audio bit: the selected row of Sample Select is an audio file.
void follow_selection(BrowserList* list) {
  SampleSelectScreen* s = screen();
  if (!s || s->list != list) return;
  int n = row_count(list);
  static const StockString audio = {const_cast<char*>(stock_fsel_sample_text), sizeof stock_fsel_sample_text - 1, {}};
  bool is_audio = s->mode == 0 && list->selected_row >= 0 && list->selected_row < n &&
                  !list->rows.begin[list->selected_row].folder &&
                  matches(list->rows.begin[list->selected_row].name.data, audio);
  s->flags = is_audio ? (s->flags | 2) : (s->flags & ~2);
}

void audition_row(BrowserList* list, SampleSelectScreen* s) {
  int n = row_count(list);
  if (s->mode != 0 || list->selected_row < 0 || list->selected_row >= n) return;
  BrowserRow& row = list->rows.begin[list->selected_row];
  auto* audition = static_cast<SampleFileAudition*>(stock_object("SampleFileAudition"));
  if (row.folder || !audition) return;
  StockString path;
  stock_string_make(&path, row_path(list, row).c_str());
  stock_audition_entry(audition, &path);
  stock_string_free(&path);
}

}  // namespace

bool browser_static_text(const char* data) { return data == stock_fsel_project_text || data == stock_fsel_sample_text; }

void browser_on_front(const char* was, const char* now) {
  SampleSelectScreen* s = screen();
  if (s && was && !strcmp(was, "SampleSelectScreen") && (!now || strcmp(now, "SampleSelectScreen")))
    stock_fsel_enable(s, 0);
}

void browser_list_init(BrowserList* list) { list->vtable = stock_fsel_list_vtables; }

BrowserList* browser_open_list() {
  SampleSelectScreen* s = screen();
  return s && s->list && s->list->folder[0] ? s->list : nullptr;
}

// The icons the list paints: each row's two slots as they stand.
STOCK void stock_list_fill_icons(BrowserList* list, BrowserRows* rows) {
  (void)list;
  for (BrowserRow* r = rows->begin; r != rows->end; r++)
    for (int i = 0; i < 2; i++) r->painted[i] = static_cast<SoftwareImage*>(r->icons[i].object);
}

// The stock's order of two entries: folders first, then by name in byte order.
STOCK bool stock_fsel_compare(const FselComparator* c, const BrowserEntry* a, const BrowserEntry* b) {
  (void)c;
  if (a->folder != b->folder) return a->folder > b->folder;
  return strcmp(a->name.data, b->name.data) < 0;
}

// The list widget takes the entries as its rows, on the first row. File rows show the stock icons.
STOCK void stock_fsel_fill(BrowserList* list, const BrowserEntries* entries) {
  free_rows(list);
  size_t n = size_t(entries->end - entries->begin);
  list->rows.begin = new BrowserRow[n ? n : 1];
  list->rows.end = list->rows.begin + n;
  for (size_t i = 0; i < n; i++) {
    BrowserRow& row = list->rows.begin[i];
    const BrowserEntry* e = entries->begin[i];
    stock_string_make(&row.name, e->name.data);
    row.folder = e->folder;
    if (row.folder) continue;
    for (int k = 0; k < 2; k++) stock_shared_assign(&row.icons[k], &list->stock_icons[k]);
  }
  list->selected_row = 0;
  follow_selection(list);
}

STOCK void stock_list_set_rows(BrowserList* list, int count) { list->count = count; }
STOCK int stock_list_count(const BrowserList* list) { return list->count; }

// Moves the selection by delta rows, kept inside the list.
STOCK void stock_list_move(BrowserList* list, int delta) {
  int n = row_count(list);
  list->selected_row = std::clamp(list->selected_row + delta, 0, n ? n - 1 : 0);
  follow_selection(list);
}

// The selection moved, or a listing put it on row 0: the screen hears of it.
STOCK void stock_fsel_selection_changed(SampleSelectScreen* screen) { asm volatile("" : : "r"(screen) : "memory"); }

// The kind's filter: folders always, files whose names match its patterns.
STOCK int stock_fsel_entry_filter(const BrowserList* list, const BrowserEntry* entry) {
  const StockString& filter = list->kind == 1 ? stock_fsel_sample_filter : stock_fsel_project_filter;
  return entry->folder || matches(entry->name.data ? entry->name.data : "", filter);
}

// Lists the folder again through the kind's filter: the entries in the comparator's order (a
// sort that never compares an entry with itself), then the fill, the row count and the icons.
// Hidden names are left out.
STOCK void stock_fsel_relist(BrowserList* list) {
  make_stock_icons(list);
  last_on[on_card(list->folder) ? 1 : 0] = list->folder;
  free_entries(list);
  std::vector<BrowserEntry*> found;
  if (DIR* d = opendir(list->folder)) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      struct stat st;
      std::string path = std::string(list->folder) + "/" + e->d_name;
      if (stat(path.c_str(), &st) != 0) continue;
      auto* entry = new BrowserEntry();
      stock_string_make(&entry->path, path.c_str());
      stock_string_make(&entry->name, e->d_name);
      entry->folder = S_ISDIR(st.st_mode);
      entry->date = int64_t(st.st_mtime);
      if (stock_fsel_entry_filter(list, entry)) {
        found.push_back(entry);
        continue;
      }
      stock_string_free(&entry->path);
      stock_string_free(&entry->name);
      delete entry;
    }
    closedir(d);
  }
  std::stable_sort(found.begin(), found.end(), [list](const BrowserEntry* a, const BrowserEntry* b) {
    return stock_fsel_compare(&list->comparator, a, b);
  });
  list->entries.begin = new BrowserEntry*[found.size() + 1];
  list->entries.end = list->entries.begin + found.size();
  std::copy(found.begin(), found.end(), list->entries.begin);
  stock_fsel_fill(list, &list->entries);
  stock_list_set_rows(list, row_count(list));
  stock_list_fill_icons(list, &list->rows);
  if (screen() && screen()->list == list) stock_fsel_selection_changed(screen());
}

// The list's kind picks its filter, and the folder is listed again.
STOCK void stock_fsel_set_kind(BrowserList* list, int kind) {
  list->kind = kind;
  stock_fsel_relist(list);
}

STOCK void stock_set_visible(BrowserLabel* label, int on) { label->visible = on ? 1 : 0; }

// The soft-button labels as the browser shows them: B1 "Back", B3 "Preview" (Sample Select).
STOCK void stock_fsel_update_labels(SampleSelectScreen* screen) {
  StockString text;
  stock_string_make(&text, "Back");
  stock_set_label_text(&screen->labels->b1, &text);
  stock_string_free(&text);
  stock_set_visible(&screen->labels->b1, 1);
  stock_string_make(&text, screen->mode ? "" : "Preview");
  stock_set_label_text(&screen->labels->b3, &text);
  stock_string_free(&text);
  stock_set_visible(&screen->labels->b3, screen->mode ? 0 : 1);
}

// The stock shows (on) or hides a browser screen; its second entry is given the object 176
// bytes in (the stand-in's Load Project opens through it).
STOCK void stock_fsel_enable(SampleSelectScreen* screen, int on) { screen->count = on ? 1 : 0; }
STOCK void stock_fsel_enable_part(uint64_t* part, int on) {
  auto* screen = reinterpret_cast<SampleSelectScreen*>(reinterpret_cast<char*>(part) - offsetof(SampleSelectScreen, enable_part));
  screen->count = on ? 1 : 0;
}

// The browser switches to the card (ext 1) or the internal drive, on the folder it was in there.
STOCK void stock_fsel_set_drive(SampleSelectScreen* screen, int ext) {
  screen->storage->bits = ext ? (screen->storage->bits & ~2u) : (screen->storage->bits | 2u);
  snprintf(screen->list->folder, sizeof screen->list->folder, "%s", drive_folder(ext != 0).c_str());
  stock_fsel_relist(screen->list);
}

STOCK void stock_path_assign(StockString* holder, const StockString* path) { stock_string_assign(holder, path); }

// The model opens the folder: it is listed on its first row.
STOCK void stock_fsel_open_folder(BrowserList* model, int mode, const StockString* path) {
  (void)mode;
  snprintf(model->folder, sizeof model->folder, "%s", path->data);
  stock_fsel_relist(model);
}

STOCK void stock_image_clone(SharedRef* out, const SoftwareImage* image) {
  SharedRef ref = make_image(image->width, image->height);
  auto* copy = static_cast<SoftwareImage*>(ref.object);
  copy->bytes_per_pixel = image->bytes_per_pixel;
  copy->stride = image->stride;
  delete[] copy->pixels;
  copy->pixels = new uint8_t[size_t(image->stride) * size_t(image->height)];
  memcpy(copy->pixels, image->pixels, size_t(image->stride) * size_t(image->height));
  *out = ref;
}

STOCK void stock_shared_assign(SharedRef* to, const SharedRef* from) {
  if (to->block == from->block) return;
  if (from->block) from->block->uses++;
  release(*to);
  *to = *from;
}

// What opening a row does: a folder is entered; a file is loaded onto the current pad (Sample
// Select) or loaded as the project (Load Project), which closes the browser.
STOCK void stock_fsel_open(SampleSelectScreen* browser, const StockString* path) {
  struct stat st;
  BrowserList* list = browser->list;
  if (stat(path->data, &st) == 0 && S_ISDIR(st.st_mode)) {
    snprintf(list->folder, sizeof list->folder, "%s", path->data);
    stock_fsel_relist(list);
    return;
  }
  if (browser->mode == 1) {
    stock_load_file(stock_app().loader, path, 0);
    screen_go("MainScreen");
    return;
  }
  stock_sample_load(stock_app().project, path);
}

void browser_on_cc(int controller, int value) {
  if (controller != kEncoder || !value || !in_front() || !browser_open_list()) return;
  static int delta;
  delta = value < 64 ? value : value - 128;
  ui_post([](void*) {
    BrowserList* list = browser_open_list();
    if (!list) return;
    stock_list_move(list, delta);
    stock_fsel_selection_changed(screen());
    audition_row(list, screen());
  }, nullptr);
}

void browser_on_note(int note, int velocity) {
  if (note == kB1 && velocity && in_front() && browser_open_list()) {
    ui_post([](void*) {
      BrowserList* list = browser_open_list();
      char* slash = list ? strrchr(list->folder, '/') : nullptr;
      if (!slash || slash == list->folder) return;
      *slash = 0;
      stock_fsel_relist(list);
    }, nullptr);
    return;
  }
  if (note != kEncoderPush || !velocity || !in_front() || !browser_open_list()) return;
  ui_post([](void*) {
    BrowserList* list = browser_open_list();
    if (!list || list->selected_row < 0 || list->selected_row >= row_count(list)) return;
    StockString path;
    stock_string_make(&path, row_path(list, list->rows.begin[list->selected_row]).c_str());
    stock_fsel_open(screen(), &path);
    stock_string_free(&path);
  }, nullptr);
}

namespace {

// "sample|project [FOLDER]": the stock opens that browser on FOLDER, else on the drive it was on
// last, in the folder it was in there: "browser-open N" (its rows).
int browser_open_command(const char* args) {
  static char kind[16], folder[256];
  folder[0] = 0;
  if (sscanf(args, "%15s %255[^\n]", kind, folder) < 1 || (strcmp(kind, "sample") && strcmp(kind, "project")))
    return 0;
  if (!screen()) {
    printf("error: no Sample Select screen\n");
    return 1;
  }
  ui_run([](void*) {
    SampleSelectScreen* s = screen();
    s->mode = strcmp(kind, "sample") ? 1 : 0;
    bool internal = s->storage->bits & 2;
    snprintf(s->list->folder, sizeof s->list->folder, "%s", folder[0] ? folder : drive_folder(!internal).c_str());
    for (size_t n = strlen(s->list->folder); n > 1 && s->list->folder[n - 1] == '/'; n--) s->list->folder[n - 1] = 0;
    struct stat st;
    bool card_in = stat(card().c_str(), &st) == 0;
    s->storage->bits = (card_in ? 1u : 0u) | (on_card(s->list->folder) ? 0u : 2u);
    s->list->selected_row = 0;
    if (s->mode) stock_fsel_enable_part(&s->enable_part, 1);
    else stock_fsel_enable(s, 1);
    screen_go("SampleSelectScreen");
    stock_fsel_set_kind(s->list, s->mode ? 2 : 1);
    stock_fsel_update_labels(s);
  }, nullptr);
  printf("browser-open %d\n", row_count(screen()->list));
  return 1;
}

const char* icon_word(const BrowserList* list, const SoftwareImage* painted) {
  if (!painted) return "none";
  return painted == list->stock_icons[0].object || painted == list->stock_icons[1].object ? "stock" : "own";
}

// The rows as the list shows them: "browser-rows mode=M kind=K folder=F row=R", then
// "row I NAME[/] icons=A,B" (stock, own or none), then "browser-rows end".
int browser_rows_command(const char*) {
  ui_run([](void*) {
    BrowserList* list = browser_open_list();
    if (!list) {
      printf("browser-rows closed\n");
      return;
    }
    printf("browser-rows mode=%s kind=%d folder=%s row=%d\n", screen()->mode ? "project" : "sample", list->kind,
           list->folder, list->selected_row);
    for (int i = 0; i < row_count(list); i++) {
      const BrowserRow& r = list->rows.begin[i];
      printf("row %d %s%s icons=%s,%s\n", i, r.name.data, r.folder ? "/" : "", icon_word(list, r.painted[0]),
             icon_word(list, r.painted[1]));
    }
    const BrowserLabels* l = screen()->labels;
    printf("browser-rows end B1=%s B3=%s\n", l->b1.visible ? l->b1.text.data : "-", l->b3.visible ? l->b3.text.data : "-");
  }, nullptr);
  return 1;
}

// "ROW" or "NAME": that row is selected and ENCODER PUSH pressed: "browser-push ROW".
int browser_push_command(const char* args) {
  static std::string wanted;
  static int row;
  if (!*args) return 0;
  wanted = args;
  row = -1;
  ui_run([](void*) {
    BrowserList* list = browser_open_list();
    if (!list) return;
    char* end;
    long n = strtol(wanted.c_str(), &end, 10);
    if (!*end && n >= 0 && n < row_count(list)) row = int(n);
    for (int i = 0; row < 0 && i < row_count(list); i++)
      if (wanted == list->rows.begin[i].name.data) row = i;
    if (row >= 0) list->selected_row = row;
    follow_selection(list);
  }, nullptr);
  if (row < 0) {
    printf("error: no browser row %s\n", args);
    return 1;
  }
  parser_send(0x90, kEncoderPush, 127);
  parser_send(0x80, kEncoderPush, 0);
  printf("browser-push %d\n", row);
  return 1;
}

}  // namespace

const sim_command browser_commands[] = {{"browser-open", browser_open_command},
                                        {"browser-rows", browser_rows_command},
                                        {"browser-push", browser_push_command},
                                        {nullptr, nullptr}};
