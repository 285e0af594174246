/*
 * Fills a program's pads with samples from WAV files and empties them again. Single loads, start
 * samples and kit loads all go through stock_load_sample, which sets the pad, its first layer's
 * region and the project's pool entry. A kit load is a reference-counted command: performing it
 * clears the pads and pool of the whole project, loads the folder in byte order and renames the
 * track, while undoing it restores the name alone. The console commands do their work on project
 * data in closures handed to ui_run.
 */
#include "sim/stock/project/loading.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "sim/stock/audio/voices.h"
#include "sim/stock/commands.h"
#include "sim/stock/project/samples.h"
#include "sim/stock/sequences/sequences.h"

namespace {

bool pad_ok(const StockProgram* program, int pad) {
  return program && program->pads_begin && pad >= 0 && pad < int(program->pads_end - program->pads_begin);
}

void clear_pad(StockPadInstrument* pad) {
  pad_sample_put(pad, false);
  __atomic_store_n(&pad->sample_ref, nullptr, __ATOMIC_RELEASE);
  pad->file[0] = 0;
}

// The WAV files of a folder in byte order.
std::vector<std::string> wavs_in(const std::string& folder) {
  std::vector<std::string> names;
  // A folder that cannot be opened gives an empty list, so the callers load nothing.
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d)) {
      size_t n = strlen(e->d_name);
      // The extension matches in any case, and the length test demands a name before it. A folder
      // called "x.wav" still passes here; stock_load_sample turns it away as no regular file.
      if (e->d_name[0] != '.' && n > 4 && strcasecmp(e->d_name + n - 4, ".wav") == 0) names.push_back(e->d_name);
    }
    closedir(d);
  }
  // readdir promises no order, so the sort is what fixes which file lands on which pad: "Z.wav"
  // comes before "a.wav".
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

STOCK int stock_load_sample(StockProgram* program, int pad, const StockString* path) {
  struct stat st;
  // Every check comes before the first change, so a -1 leaves the pad and the pool as they were.
  if (!pad_ok(program, pad) || !path->data || stat(path->data, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  StockPadInstrument* p = program->pads_begin[pad];
  const char* slash = strrchr(path->data, '/');
  stock_pad_assign(program, pad);
  snprintf(p->file, sizeof p->file, "%s", slash ? slash + 1 : path->data);
  voices_load_wave(p, path->data);
  auto* sample = static_cast<StockSample*>(const_cast<void*>(p->layer_samples[0]));
  samples_loaded(sample, path->data);
  // The region spans the whole sample, from 0 to its frame count; without a sample it stays
  // untouched.
  if (sample) p->layer1.region->start = 0, p->layer1.region->end = int32_t(sample->frames);
  {
    // The pool is changed under pool_lock, here and in stock_clear_pool. Loading the same path
    // twice adds two entries.
    std::lock_guard hold(stock_app().project->pool_lock);
    stock_app().project->pool.push_back(path->data);
  }
  return 0;
}

void loading_start_samples(StockProgram* program, const char* folder) {
  int pad = 0;
  for (const std::string& name : wavs_in(folder)) {
    std::string path = std::string(folder) + "/" + name;
    StockString s{};
    stock_string_make(&s, path.c_str());
    // The pad number moves on only after a successful load, so a rejected file leaves no gap. Once
    // the pads run out, the remaining files each get -1.
    if (stock_load_sample(program, pad, &s) == 0) pad++;
    stock_string_free(&s);
  }
}

STOCK void stock_erase_all_pads(StockProgram* program, int from, int to) {
  if (!program || !program->pads_begin) return;
  int count = int(program->pads_end - program->pads_begin);
  if (from < 0 && to < 0) from = 0, to = count - 1;
  // Both ends are clamped: with 128 pads, 120..200 clears 120 to 127, and -1..5 clears 0 to 5.
  for (int i = std::max(from, 0); i <= to && i < count; i++) clear_pad(program->pads_begin[i]);
}

STOCK int stock_pad_name_index(const char* name) {
  // The tests run left to right and stop at the first mismatch, so a shorter name is not read past
  // its terminator. Text after the third character is ignored.
  if (name[0] < 'A' || name[0] > 'H' || name[1] < '0' || name[1] > '9' || name[2] < '0' || name[2] > '9') return -1;
  int n = (name[1] - '0') * 10 + (name[2] - '0');
  // Sixteen pads to a letter: "B03" gives 1 * 16 + 3 - 1 = 18, while "A00" and "A17" give -1.
  return n >= 1 && n <= 16 ? (name[0] - 'A') * 16 + n - 1 : -1;
}

STOCK void stock_clear_pool(StockProject* project) {
  for (StockTrack* t : project->tracks)
    if (t->program && t->program->pads_begin) stock_erase_all_pads(t->program, -1, -1);
  {
    std::lock_guard hold(project->pool_lock);
    project->pool.clear();
  }
  samples_pool_clear();
}

// ---- the stock's kit load ----

STOCK uint64_t stock_kitload_perform(KitLoadCommand* c) {
  // This empties the pads of all the project's tracks, not just the one that takes the kit.
  stock_clear_pool(c->project);
  StockProgram* program = c->track->program;
  stock_erase_all_pads(program, -1, -1);
  int pad = 0;
  for (const std::string& name : wavs_in(c->folder)) {
    StockString path;
    stock_string_make(&path, (c->folder + "/" + name).c_str());
    if (stock_load_sample(program, pad, &path) == 0) pad++;
    stock_string_free(&path);
  }
  // The old name must be saved before the next line replaces it, as undo has no other source for
  // it.
  c->name_before = c->track->name.data;
  stock_set_string(&c->track->name, &c->name);
  return 0;
}

// Undo gives the track its name back; the pads stay as the load left them.
STOCK uint64_t stock_kitload_undo(KitLoadCommand* c) {
  StockString before;
  stock_string_make(&before, c->name_before.c_str());
  stock_set_string(&c->track->name, &before);
  stock_string_free(&before);
  return 0;
}

STOCK uint64_t stock_kitload_dtord(KitLoadCommand* c) {
  // The name's text may be on the heap and is released by hand; delete then destroys the two
  // std::string members.
  stock_string_free(&c->name);
  delete c;
  return 0;
}

namespace {
uint64_t kit_no_merge(StockCommand*) { return 0; }
}  // namespace

// The slots go by position: perform, undo, an empty one, the deleting destructor, merge.
// Reordering them would send a call to the wrong function.
extern "C" __attribute__((used)) const void* const stock_kitload_vtable[5] = {
    reinterpret_cast<const void*>(stock_kitload_perform), reinterpret_cast<const void*>(stock_kitload_undo), nullptr,
    reinterpret_cast<const void*>(stock_kitload_dtord), reinterpret_cast<const void*>(kit_no_merge)};

namespace {

// "stock-kit FOLDER": the stock loads the folder's WAV files as a kit into the current track,
// which takes the folder's name (without its extension).
int stock_kit_command(const char* args) {
  StockProject* p = stock_app().project;
  if (!args[0] || !p->current || !p->current->program->pads_begin) return 0;
  std::string folder = args;
  std::string name = folder.substr(folder.find_last_of('/') + 1);
  // Only the last extension goes: "kits/808.v2.kit" names the track "808.v2". A leading dot is
  // kept, so ".kit" stays whole.
  if (size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  auto* c = new KitLoadCommand{};
  c->vtable = stock_kitload_vtable;
  // This one reference belongs to the code here and is given up by command_release after the
  // submit, so c must not be used after that.
  c->refs = 1;
  stock_string_make(&c->name, name.c_str());
  c->project = p;
  c->track = p->current;
  c->folder = folder;
  ui_run([](void* command) {
    stock_submit_command(command_manager(), static_cast<StockCommand*>(command), nullptr);
    command_release(static_cast<StockCommand*>(command));
  }, c);
  printf("stock-kit ok\n");
  return 1;
}

// "pads N": track N's (from 1) name and its pads that hold samples, by pad name and file
// ("pads 1 \"Kit\" A01=Kick.wav A03=Snare.wav"), and how many files the pool holds.
int pads_command(const char* args) {
  // Static, like line below, because the closure captures nothing and reaches both directly.
  static int n;
  if (sscanf(args, "%d", &n) != 1 || n < 1 || n > int(stock_app().project->tracks.size())) return 0;
  static std::string line;
  ui_run([](void*) {
    const StockTrack* t = stock_app().project->tracks[size_t(n - 1)];
    line = "pads " + std::to_string(n) + " \"" + t->name.data + "\"";
    const StockProgram* g = t->program;
    for (int i = 0; g->pads_begin && i < int(g->pads_end - g->pads_begin); i++) {
      if (!g->pads_begin[i]->sample) continue;
      char pad[8];
      // The reverse of stock_pad_name_index: pad 18 gives 'A' + 1 and 2 + 1, "B03".
      snprintf(pad, sizeof pad, "%c%02d", 'A' + i / 16, i % 16 + 1);
      line += std::string(" ") + pad + "=" + g->pads_begin[i]->file;
    }
    line += " pool " + std::to_string(stock_app().project->pool.size());
  }, nullptr);
  printf("%s\n", line.c_str());
  return 1;
}

}  // namespace

// The pad's sample name: the file it was loaded from, without its extension ("" without one).
STOCK void stock_pad_sample_name(StockString* out, StockProgram* program, int pad) {
  std::string name;
  if (program && pad >= 0 && pad < program->pads_end - program->pads_begin && program->pads_begin[pad]->sample) {
    name = program->pads_begin[pad]->file;
    // Cuts at the last dot, so "Kick.01.wav" gives "Kick.01"; without a dot rfind returns npos and
    // the whole name stays.
    name = name.substr(0, name.rfind('.'));
  }
  stock_string_make(out, name.c_str());
}

const sim_command loading_commands[] = {{"stock-kit", stock_kit_command}, {"pads", pads_command}, {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"  // stock objects holding library containers
namespace L = stock_layout;
// The build stops here if a member moves or std::string has another size than the layout constants
// state.
static_assert(offsetof(StockProject, pool) == L::project_pool && sizeof(std::string) == L::pool_entry_size);
static_assert(offsetof(KitLoadCommand, name) == L::kitcmd_name);
