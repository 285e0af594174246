#include "sim/stock/project/undo.h"

#include <cstddef>
#include <cstdlib>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <filesystem>

#include "sim/stock/objects.h"

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/project/memory.h"
#include "sim/stock/project/samples.h"
#include "sim/stock/sequences/automation.h"

const char* command_name(StockCommand* c);

namespace {

// The steps the stock keeps: 16 by default, so that trimming is met (ten steps and more fit);
// SIM_UNDO_LIMIT=N another cap, 0 none (the stock that the undo trimming guards keeps every step).
size_t history_cap() {
  static const long cap = [] {
    const char* v = getenv("SIM_UNDO_LIMIT");
    return v && *v ? atol(v) : 16L;
  }();
  return cap <= 0 ? SIZE_MAX : size_t(cap);
}
StockCommandManager manager;

uint64_t call(StockCommand* c, int slot) { return reinterpret_cast<command_fn>(c->vtable[slot])(c); }

// Takes the step that is done (or undone) into the history at the position: the redo tail goes,
// and the oldest steps beyond the history's length are let go.
void record(StockCommandManager* m, StockCommand* command) {
  for (size_t i = size_t(m->position); i < m->history.size(); i++) command_release(m->history[i].command);
  m->history.resize(size_t(m->position));
  m->history.push_back({command, nullptr, 0});
  while (m->history.size() > history_cap()) {
    command_release(m->history.front().command);
    m->history.pop_front();
  }
  m->position = int64_t(m->history.size());
}

void report(const char* what) {
  printf("%s %ld %ld\n", what, long(manager.position), long(manager.history.size()) - long(manager.position));
}

// Set while the UNDO and REDO controls run Undo and Redo: they end with their popup.
bool popup_wanted;

int undo_command(const char* args) {
  popup_wanted = !strcmp(args, "popup");
  ui_run([](void*) { stock_undo(&manager); }, nullptr);
  popup_wanted = false;
  report("undo");
  return 1;
}

int redo_command(const char* args) {
  popup_wanted = !strcmp(args, "popup");
  ui_run([](void*) { stock_redo(&manager); }, nullptr);
  popup_wanted = false;
  report("redo");
  return 1;
}

MessagePopup* message_popup() {
  auto* popups = static_cast<PopupManager*>(stock_object("PopupManager"));
  auto* sample = static_cast<SampleScreen*>(stock_object("SampleScreen"));
  if (!popups && sample) popups = sample->popups;
  return popups ? stock_popup_lookup(popups, stock_layout::message_popup_key) : nullptr;
}

// The popup of an Undo or Redo: its title, the step's name as its text.
void show(const char* title, const char* name, void (*site)(MessagePopup*, StockString*, StockString*)) {
  MessagePopup* popup = message_popup();
  if (!popup) return;
  StockString t, n;
  stock_string_make(&t, title);
  stock_string_make(&n, name[0] ? name : "Undo step");
  site(popup, &t, &n);
  stock_string_free(&t);
  stock_string_free(&n);
}

// "undo-name": the step Undo would undo next, as the stock shows it.
int undo_name_command(const char*) {
  static std::string name;
  ui_run([](void*) { name = command_undo_name(); }, nullptr);
  printf("undo-name \"%s\"\n", name.c_str());
  return 1;
}

}  // namespace

// The compound step's vtable entries.
STOCK uint64_t stock_group_perform(CompoundCommand* g) {
  for (UndoChild& c : g->children) call(c.command, 0);
  return 0;
}
STOCK uint64_t stock_group_undo(CompoundCommand* g) {
  for (auto c = g->children.rbegin(); c != g->children.rend(); ++c) call(c->command, 1);
  return 0;
}
STOCK uint64_t stock_group_dtor(CompoundCommand* g) {
  for (UndoChild& c : g->children) command_release(c.command);
  g->children.clear();
  stock_string_free(&g->name);
  stock_string_free(&g->second);
  return 0;
}
STOCK uint64_t stock_group_dtord(CompoundCommand* g) {
  stock_group_dtor(g);
  delete g;
  return 0;
}

extern "C" __attribute__((used)) const void* const stock_group_vtable[] = {
    reinterpret_cast<const void*>(stock_group_perform), reinterpret_cast<const void*>(stock_group_undo),
    reinterpret_cast<const void*>(stock_group_dtor), reinterpret_cast<const void*>(stock_group_dtord), nullptr};

StockCommandManager* command_manager() { return &manager; }

int command_history_length() { return int(manager.position); }

void command_history_clear() {
  for (const HistoryEntry& e : manager.history) command_release(e.command);
  manager.history.clear();
  manager.position = 0;
}

const char* command_name(StockCommand* c) {
  if (c->vtable == stock_intcmd_vtable) return static_cast<NamedCommand*>(c)->name.data;
  if (const char* erase = erase_command_name(c)) return erase;
  return c->vtable == stock_group_vtable ? static_cast<CompoundCommand*>(c)->name.data : "";
}

const char* command_undo_name() {
  return manager.position <= 0 ? "" : command_name(manager.history[size_t(manager.position - 1)].command);
}

void command_release(StockCommand* c) {
  if (--c->refs == 0) call(c, 3);  // the deleting destructor
}

namespace {
void dispose_control(CommandControl* c) {
  command_release(c->command);
  delete c;
}
const void* const kControlVtable[] = {reinterpret_cast<const void*>(dispose_control)};
}  // namespace

CommandControl* command_control(StockCommand* command) { return new CommandControl{kControlVtable, 1, 1, command}; }

// Performs the command and keeps a reference of its own: in the open group's children while a
// group is open, else in the history.
STOCK int stock_submit_command(StockCommandManager* m, StockCommand* command, void* control) {
  // SIM_SUBMIT_FAIL=1: the manager refuses every command, taking no reference
  static const bool refuse = getenv("SIM_SUBMIT_FAIL") && atoi(getenv("SIM_SUBMIT_FAIL")) == 1;
  if (refuse) return 1;
  call(command, 0);
  command->refs++;
  if (!m->open.empty())
    m->open.back()->children.push_back({command, control});
  else
    record(m, command);
  return 0;
}

STOCK UndoGroupRecord stock_undo_group_begin(StockCommandManager* m, const StockString* name,
                                             const StockString* second) {
  auto* g = new CompoundCommand{};
  g->vtable = stock_group_vtable;
  g->refs = 1;  // the manager's
  stock_string_make(&g->name, name && name->data ? name->data : "");
  stock_string_make(&g->second, second && second->data ? second->data : "");
  UndoGroupRecord r{m, g, m->depth};
  m->open.push_back(g);
  m->open_group = g;
  m->depth++;
  return r;
}

// An inner group becomes a child of the outer one; the outermost enters the history.
STOCK void stock_undo_group_end(UndoGroupRecord* r) {
  StockCommandManager* m = r ? r->manager : nullptr;
  if (!m || m->open.empty() || m->open.back() != r->group) {
    fprintf(stderr, "stock: undo group end without its group\n");
    return;
  }
  m->open.pop_back();
  m->open_group = m->open.empty() ? nullptr : m->open.back();
  m->depth--;
  if (!m->open.empty())
    m->open.back()->children.push_back({r->group, nullptr});
  else
    record(m, r->group);
}

// The two calls that show the popups, each from its own site.
STOCK void stock_undo_popup(MessagePopup* popup, StockString* title, StockString* text) {
  stock_show_popup(popup, title, text);
  asm volatile("" ::: "memory");
}
STOCK void stock_redo_popup(MessagePopup* popup, StockString* title, StockString* text) {
  stock_show_popup(popup, title, text);
  asm volatile("" ::: "memory");
}

STOCK int stock_undo(StockCommandManager* m) {
  if (!m->open.empty() || m->position <= 0) return 0;
  m->busy = 1;
  call(m->history[size_t(--m->position)].command, 1);
  m->busy = 0;
  if (popup_wanted) show("UNDO", command_name(m->history[size_t(m->position)].command), stock_undo_popup);
  return 1;
}

STOCK int stock_redo(StockCommandManager* m) {
  if (!m->open.empty() || m->position >= int64_t(m->history.size())) return 0;
  m->busy = 1;
  call(m->history[size_t(m->position++)].command, 0);
  m->busy = 0;
  if (popup_wanted) show("REDO", command_name(m->history[size_t(m->position - 1)].command), stock_redo_popup);
  return 1;
}

// Trimming: the oldest steps go, the position follows them.
STOCK void stock_undo_keep_newest(StockCommandManager* m, int64_t keep) {
  if (!m || keep < 0) return;
  if (stock_engine()->running) {
    printf("stock: undo trim while the engine runs: refused\n");
    fflush(stdout);
    return;
  }
  while (int64_t(m->history.size()) > keep) {
    command_release(m->history.front().command);
    m->history.pop_front();
    if (m->position > 0) m->position--;
  }
}

namespace {
int history_changes;  // the announcements since the start
}  // namespace

STOCK void stock_undo_history_changed(StockCommandManager* m) {
  if (m) history_changes++;
  asm volatile("" ::: "memory");
}

// The audio engine.
namespace {
StockEngine engine;
#ifdef VAZ_STOCK_130
int engine_refs;  // the shared references the state records handed out and not yet released
#endif
}  // namespace
StockEngine* stock_engine() { return &engine; }

#ifdef VAZ_STOCK_130
struct EngineControl {
  const void* const* vtable;
  int32_t uses, weak;
};
namespace {
void engine_control_dispose(EngineControl* c) {
  engine_refs--;
  delete c;
}
const void* const kEngineControlVtable[] = {reinterpret_cast<const void*>(engine_control_dispose)};
}  // namespace
STOCK EngineState stock_engine_running(StockEngine* e) {
  engine_refs++;
  return {e ? e->running : 0, e, new EngineControl{kEngineControlVtable, 1, 1}};
}
#else
STOCK int stock_engine_running(StockEngine* e) { return e ? e->running : 0; }
#endif
STOCK void stock_engine_set_running(StockEngine* e, int on) {
  if (e) e->running = on ? 1 : 0;
}

// A sample file an edit wrote: its control block disposes of the sample when the last use goes
// and frees itself when the last weak reference goes (slot 1, the destroy entry).
namespace {
int samples_alive;  // edit samples not yet disposed of
void edit_dispose(SampleControl* c) {
  if (!c->sample) return;
  stock_string_free(&c->sample->path);
  stock_string_free(&c->sample->name);
  delete c->sample;
  c->sample = nullptr;
  samples_alive--;
}
void edit_destroy(SampleControl* c) { delete c; }
const void* const kEditControlVtable[] = {reinterpret_cast<const void*>(edit_dispose),
                                          reinterpret_cast<const void*>(edit_destroy)};
void use_release(SampleControl* c) {
  if (!c || __atomic_sub_fetch(&c->uses, 1, __ATOMIC_ACQ_REL) > 0) return;
  edit_dispose(c);
  if (__atomic_sub_fetch(&c->weak, 1, __ATOMIC_ACQ_REL) == 0) edit_destroy(c);
}
}  // namespace

STOCK uint64_t stock_samplefile_perform(SampleFileCommand*) { return 0; }
STOCK uint64_t stock_samplefile_undo(SampleFileCommand*) { return 0; }
STOCK uint64_t stock_samplefile_dtor(SampleFileCommand* c) {
  use_release(std::exchange(c->control, nullptr));
  return 0;
}
STOCK uint64_t stock_samplefile_dtord(SampleFileCommand* c) {
  stock_samplefile_dtor(c);
  delete c;
  return 0;
}
extern "C" __attribute__((used)) const void* const stock_sample_file_command_vtable[] = {
    reinterpret_cast<const void*>(stock_samplefile_perform), reinterpret_cast<const void*>(stock_samplefile_undo),
    reinterpret_cast<const void*>(stock_samplefile_dtor), reinterpret_cast<const void*>(stock_samplefile_dtord),
    nullptr};

STOCK uint64_t stock_pathcmd_perform(PathCommand*) { return 0; }
STOCK uint64_t stock_pathcmd_dtor(PathCommand* c) {
  stock_string_free(&c->path);
  return 0;
}
STOCK uint64_t stock_pathcmd_dtord(PathCommand* c) {
  stock_pathcmd_dtor(c);
  delete c;
  return 0;
}
#define PATH_VTABLE                                                                                    \
  {reinterpret_cast<const void*>(stock_pathcmd_perform), reinterpret_cast<const void*>(stock_pathcmd_perform), \
   reinterpret_cast<const void*>(stock_pathcmd_dtor), reinterpret_cast<const void*>(stock_pathcmd_dtord), nullptr}
extern "C" __attribute__((used)) const void* const stock_path_command_vtables[9][5] = {
    PATH_VTABLE, PATH_VTABLE, PATH_VTABLE, PATH_VTABLE, PATH_VTABLE, PATH_VTABLE, PATH_VTABLE, PATH_VTABLE, PATH_VTABLE};
#undef PATH_VTABLE

int64_t command_history_bytes() {
  int64_t bytes = 0;
  for (const HistoryEntry& e : manager.history) {
    if (e.command->vtable != stock_group_vtable) continue;
    for (const UndoChild& c : static_cast<CompoundCommand*>(e.command)->children)
      if (c.command->vtable == stock_sample_file_command_vtable) {
        auto* f = static_cast<SampleFileCommand*>(c.command);
        if (f->control && f->control->sample) bytes += int64_t(f->control->sample->audio.size() * sizeof(float));
      }
  }
  return bytes;
}

namespace {

// What a pad plays after an edit: the newest edited sample of it (one use each).
SampleControl* pad_edit[128];
int edits_made;
constexpr uint32_t kEditFrames = 16384;  // the edit's length: stereo frames

std::string project_folder() {
  std::string xpj = temp_project_path();
  return xpj.substr(0, xpj.size() - 4) + "_[ProjectData]";
}

bool write_wav(const std::string& path, const std::vector<float>& audio) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  uint32_t data = uint32_t(audio.size() * 2), riff = 36 + data, fmt = 16, rate = 44100, byte_rate = rate * 4;
  uint16_t pcm = 1, channels = 2, align = 4, bits = 16;
  fwrite("RIFF", 1, 4, f), fwrite(&riff, 4, 1, f), fwrite("WAVEfmt ", 1, 8, f), fwrite(&fmt, 4, 1, f);
  fwrite(&pcm, 2, 1, f), fwrite(&channels, 2, 1, f), fwrite(&rate, 4, 1, f), fwrite(&byte_rate, 4, 1, f);
  fwrite(&align, 2, 1, f), fwrite(&bits, 2, 1, f), fwrite("data", 1, 4, f), fwrite(&data, 4, 1, f);
  for (float v : audio) {
    int16_t w = int16_t(std::max(-1.0f, std::min(1.0f, v)) * 32767);
    fwrite(&w, 2, 1, f);
  }
  return fclose(f) == 0;
}

struct edit_request {
  int pad;
  bool by_path;
  std::string file;
};

// A destructive edit of the pad's sound: a new stereo file in the project's folder, recorded as
// one undo step: a sample-file command (a shared reference to the new sample), or a path command
// for an edit that names its file by path alone.
void edit(void* p) {
  auto* r = static_cast<edit_request*>(p);
  std::string folder = project_folder();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  char name[48];
  snprintf(name, sizeof name, "/Edit_%03d_pad%d.wav", ++edits_made, r->pad + 1);
  r->file = folder + name;
  std::vector<float> audio(size_t(kEditFrames) * 2);
  for (size_t i = 0; i < audio.size(); i++) audio[i] = float((i / 2) % 200) / 400.0f;
  if (!write_wav(r->file, audio)) {
    r->file.clear();
    return;
  }
  StockString title;
  stock_string_make(&title, "Sample Edit");
  UndoGroupRecord g = stock_undo_group_begin(&manager, &title, nullptr);
  stock_string_free(&title);
  StockCommand* c;
  if (r->by_path) {
    auto* pc = new PathCommand{};
    pc->vtable = stock_path_command_vtables[r->pad % 9];
    stock_string_make(&pc->path, r->file.c_str());
    c = pc;
  } else {
    auto* s = new StockSample();
    samples_alive++;
    s->frames = kEditFrames, s->rate = 44100, s->channels = 2, s->ready = 1;
    s->audio = std::move(audio);
    stock_string_make(&s->path, r->file.c_str());
    stock_string_make(&s->name, name + 1);
    auto* control = new SampleControl{kEditControlVtable, 1, 1, s};  // the command's use
    auto* fc = new SampleFileCommand{};
    fc->vtable = stock_sample_file_command_vtable;
    fc->sample = s;
    fc->control = control;
    __atomic_add_fetch(&control->uses, 1, __ATOMIC_ACQ_REL);  // the pad's
    use_release(std::exchange(pad_edit[r->pad], control));
    c = fc;
  }
  c->refs = 1;
  stock_submit_command(&manager, c, nullptr);
  command_release(c);
  stock_undo_group_end(&g);
}

// "sample-edit PAD [path]": a destructive edit of pad PAD (0-127) of the current program, one undo
// step: "sample-edit PAD FILE" (the file it wrote).
int sample_edit_command(const char* args) {
  int pad, used = 0;
  if (sscanf(args, "%d%n", &pad, &used) != 1 || pad < 0 || pad > 127) return 0;
  static edit_request r;
  r = {pad, strstr(args + used, "path") != nullptr, ""};
  ui_run(edit, &r);
  stock_memmon_measure();
  printf("sample-edit %d %s\n", pad, r.file.empty() ? "failed" : r.file.c_str());
  return 1;
}

// "undo-steps": the history's size, the steps that can be undone, the engine's state, the edit
// samples alive and the announcements of a trimmed history.
int undo_steps_command(const char*) {
  static long size, index;
  ui_run([](void*) { size = long(manager.history.size()), index = long(manager.position); }, nullptr);
  printf("undo-steps size=%ld index=%ld engine=%d samples=%d changed=%d", size, index, engine.running, samples_alive,
         history_changes);
#ifdef VAZ_STOCK_130
  printf(" engine-refs=%d", engine_refs);
#endif
  printf("\n");
  return 1;
}

}  // namespace

const sim_command undo_commands[] = {
    {"undo", undo_command},         {"redo", redo_command},         {"undo-name", undo_name_command},
    {"sample-edit", sample_edit_command}, {"undo-steps", undo_steps_command}, {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(StockCommandManager, depth) == L::cmdmgr_depth &&
              offsetof(StockCommandManager, history) == L::cmdmgr_history &&
              sizeof(std::deque<HistoryEntry>) == L::history_queue_size &&
              offsetof(StockCommandManager, position) == L::cmdmgr_position &&
              offsetof(StockCommandManager, open_group) == L::cmdmgr_open_group &&
              offsetof(StockCommandManager, busy) == L::cmdmgr_busy && sizeof(HistoryEntry) == L::history_entry_size);
static_assert(offsetof(CompoundCommand, children) == L::group_children && sizeof(UndoChild) == L::group_child_size);
static_assert(offsetof(CommandControl, uses) == L::control_uses);
static_assert(offsetof(SampleFileCommand, control) == L::samplecmd_control && offsetof(SampleControl, weak) == L::samplectl_weak &&
              offsetof(StockCommand, vtable) == 0);
