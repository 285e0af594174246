// The stand-in's project file, and the temp project the stock works in: a load copies the
// ".xpj" (and its "_[ProjectData]" folder) into the temp project, names the original in
// "original_project_data.txt" and works on the copy; a save writes the ".xpj" at the given path
// and nothing else.
//
//   vaz-project 1
//   track drum Kick            a track and its program: drum or keygroup, then the name (none:
//                              a track without a name, as the stock allows)
//   route 2 3 1 0 0 0.5        its program's output route: type index mode left right gain
//   arm                        the last track is record-armed
//   colour ff0077              the last track's colour (0xRRGGBB), when it has one
//   type 7                     the last track's type, when not 0 (7 to 11: buses)
//   mute track|program         the last track's mute bit, or its program's
//   mute pad 17                pad 17 (from 0) of the last track's drum program is muted
//   stored 1 2 256 257 1       track 1's value in sequence 2 (both from 1): parameter, target, value
//   pad-colours 1 00ff00 0     the last track's drum program's pad colours, when not the factory
//                              ones: colour mode, the one colour, the second option
//   pad-colour 17 ff0000       pad 17 (from 0) of it has its own colour
//   sample 17 [FILE]           pad 17 (from 0) of the last track's drum program holds a sample (from FILE)
//   pad-route 17 1 4           pad 17 (from 0) of it has that Out (type index), when not Master
//   pad-chop 17 2 3            pad 17 (from 0) of it has chop settings other than the defaults:
//                              the record the stock's save of them fills (`stock_chop_save`),
//                              type and second field
//   submix-fx 1 0 12 1 2=0.75  slot 0 of Submix 1 holds the effect of id 12, enabled (1) or not (0),
//                              its parameter 2 at 0.75 (read only: the stand-in's save leaves it out)
//   track-fx 0 12 1 0=0 1=0.125  slot 0 of the last track's program holds the effect of id 12,
//                              enabled (1) or not (0), with each of its parameters
//   current 2                  the current track's index (from 0)
//   sequence 2 Verse           sequence 2's name (from 1)
//   seq-loop 2 4 1 3 3840 11520  sequence 2's loop, when not the whole sequence: bar count, loop
//                              bars (from 0, the end bar the first after it), loop ticks
//   point 1 2 15360 0 257 7 0.5  an automation point of track 2 in sequence 1 (project_points.cpp)
//   bus-track 2 colour ff6d17 mute 0 events 0
//                              bus track 2 (from 1, in order) of a project with more than one:
//                              colour, mute bit, the sequence (from 1) where it has automation
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/stock/audio/voices.h"
#include "sim/stock/chop.h"
#include "sim/stock/mixer/effects.h"
#include "sim/stock/mixer/mixer.h"
#include "sim/stock/project/project.h"
#include "sim/stock/project/project_points.h"
#include "sim/stock/project/samples.h"
#include "sim/stock/sequences/sequences.h"
#include "sim/stock/sequences/step_edit.h"
#include "sim/stock/sequences/timesig_own.h"
#include "sim/stock/tracks/bus_tracks.h"
#include "sim/stock/tracks/mutes.h"
#include "sim/stock/tracks/pad_mute.h"

// The temp-project folder and file, relative to /data; read-only, next to the code.
extern "C" __attribute__((used, aligned(8))) const char stock_temp_project_literal[30] =
    "TempProjects/Temp-Project.xpj";

namespace {

namespace fs = std::filesystem;
constexpr char kHeader[] = "vaz-project 1";
constexpr size_t kFileMax = 1 << 20;
constexpr int kSequencesMax = 1024;

bool read_text(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(kFileMax, 0);
  in.read(out->data(), std::streamsize(kFileMax));
  out->resize(size_t(in.gcount()));
  return !in.bad();
}

bool write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return bool(out);
}

// "Song.xpj" -> "Song_[ProjectData]"; empty for a path that is no ".xpj".
std::string data_folder(const std::string& xpj) {
  if (xpj.size() < 4 || xpj.compare(xpj.size() - 4, 4, ".xpj") != 0) return "";
  return xpj.substr(0, xpj.size() - 4) + "_[ProjectData]";
}

std::string original_data_path() {
  return fs::path(temp_project_path()).parent_path() / "original_project_data.txt";
}

StockLoadResult failed(const std::string& message) {
  auto* e = new StockString[1]{};
  stock_string_make(e, message.c_str());
  return {e, e + 1, e + 1};
}

// The loaded-project path file: the project's name, then the path Save writes to.
std::string original_data_text(const std::string& path) {
  return fs::path(path).stem().string() + "\n" + path + "\n";
}

// The working copy of `source` (its text already read) in the temp project.
bool make_working_copy(const std::string& source, const std::string& text) {
  std::string temp = temp_project_path();
  std::error_code ec;
  fs::create_directories(fs::path(temp).parent_path(), ec);
  if (!write_text(temp, text)) return false;
  std::string from = data_folder(source), to = data_folder(temp);
  fs::remove_all(to, ec);
  std::error_code none, copied;  // a project without a data folder is fine
  if (!from.empty() && fs::is_directory(from, none)) fs::copy(from, to, fs::copy_options::recursive, copied);
  return !copied && write_text(original_data_path(), original_data_text(source));
}

// A route the stock cannot follow: to a submix other than Submix 1 (an issue of type 4, "Submix
// N" for index N - 1), or to an output group past the ones it knows (type 5, "Out N" for group
// N). Each is told to `stock_load_issue`; one it keeps is an error of the load and the route goes
// back to Master. The stock checks against what it knows, whatever its buffer set holds.
void route_issues(ProjectLoader* loader, RouteRecord* r, std::vector<std::string>* errors) {
  int type = r->type == 1 && r->index >= 1 ? 4 : r->type == 2 && r->index >= kStockOutputGroups ? 5 : 0;
  if (!type) return;
  std::string name = type == 4 ? "Submix " + std::to_string(r->index + 1) : "Out " + std::to_string(r->index);
  StockString s{};
  stock_string_make(&s, name.c_str());
  if (stock_load_issue(loader, type, &s, r)) errors->push_back("unknown destination " + name);
  stock_string_free(&s);
}

// An effect of that id with its parameters ("N=V" each); null when they do not read.
StockEffect* effect_read(int id, const char* params) {
  StockEffect* fx = effect_make(id);
  if (!fx) return nullptr;
  for (int n, used; *params;) {
    float v;
    if (sscanf(params, " %d=%f%n", &n, &v, &used) != 2 || n < 0 || n >= fx->count) {
      delete fx;
      return nullptr;
    }
    fx->value[n] = v;
    params += used;
  }
  return fx;
}

// A submix slot's effect with its parameters; false when they do not read.
bool submix_fx(StockProgram* bus, int slot, int id, int enable, const char* params) {
  StockEffect* fx = effect_read(id, params);
  if (!fx) return false;
  bus->inserts.slot[slot] = fx;
  bus->inserts.enabled = uint8_t(enable ? bus->inserts.enabled | (1u << slot) : bus->inserts.enabled & ~(1u << slot));
  return true;
}

// A track program's slot effect, placed as the stock places one.
bool track_fx(StockProgram* program, int slot, int id, int enable, const char* params) {
  StockEffect* fx = effect_read(id, params);
  if (!fx) return false;
  stock_set_insert(&program->inserts, slot, fx, enable);
  return true;
}

std::string track_fx_text(const StockInserts& chain) {
  std::string text;
  char item[48];
  for (int slot = 0; slot < chain.count && slot < 8; slot++) {
    const StockEffect* fx = chain.slot[slot];
    if (!fx || effect_dead(fx)) continue;
    snprintf(item, sizeof item, "track-fx %d %d %d", slot, fx->id, (chain.enabled >> slot) & 1);
    text += item;
    for (int n = 0; n < fx->count; n++) {
      snprintf(item, sizeof item, " %d=%.9g", n, double(fx->value[n]));
      text += item;
    }
    text += "\n";
  }
  return text;
}

std::string pad_colours_text(const PadColourBlock& b) {
  const PadColourBlock factory;
  if (!memcmp(&b, &factory, sizeof b)) return "";
  char line[64];
  snprintf(line, sizeof line, "pad-colours %d %06x %d\n", b.option_a, unsigned(b.universal) & 0xffffff, b.option_b);
  std::string text = line;
  for (int pad = 0; pad < 128; pad++)
    if (b.pad[pad]) {
      snprintf(line, sizeof line, "pad-colour %d %06x\n", pad, unsigned(b.pad[pad]) & 0xffffff);
      text += line;
    }
  return text;
}

}  // namespace

std::string temp_project_path() {
  const char* literal = stock_temp_project_literal;
  asm volatile("" : "+r"(literal));  // read each time: the library may have rewritten it in place
  return std::string("/data/") + literal;
}

std::string project_text(const StockProject& p, int current_index) {
  std::string text = std::string(kHeader) + "\n";
  char line[128];
  for (const StockTrack* t : p.tracks) {
    text += std::string("track ") + t->program->kind() + " " + t->name.data + "\n";
    const RouteRecord& r = t->program->strip.route;
    snprintf(line, sizeof line, "route %d %d %lld %d %d %.9g\n", r.type, r.index, (long long)r.mode, r.source_left,
             r.source_right, double(r.gain));
    text += line;
    const StockProgram* g = t->program;
    for (int pad = 0; pad < int(g->pads_end - g->pads_begin); pad++)
      if (g->pads_begin[pad]->sample)
        text += "sample " + std::to_string(pad) + (g->pads_begin[pad]->file[0] ? " " : "") + g->pads_begin[pad]->file + "\n";
    if (t->arm.value & 1) text += "arm\n";
    if (t->colour.value) {
      snprintf(line, sizeof line, "colour %06x\n", unsigned(t->colour.value) & 0xffffff);
      text += line;
    }
    if (t->type) text += "type " + std::to_string(t->type) + "\n";
    if (t->mute & 1) text += "mute track\n";
    if (g->mute & 1) text += "mute program\n";
    for (int pad = 0; pad < int(g->pads_end - g->pads_begin); pad++)
      if (g->pads_begin[pad]->params->value[kPadMuteParam] > 0.5f) text += "mute pad " + std::to_string(pad) + "\n";
    text += pad_colours_text(g->colours);
    text += track_fx_text(g->inserts);
    for (int pad = 0; pad < int(g->pads_end - g->pads_begin); pad++)
      if (const RouteRecord& o = g->pads_begin[pad]->out; o.type != 0 || o.index != 0)
        text += "pad-route " + std::to_string(pad) + " " + std::to_string(o.type) + " " + std::to_string(o.index) + "\n";
    for (int pad = 0; pad < int(g->pads_end - g->pads_begin); pad++)
      if (StockPadInstrument* instr = g->pads_begin[pad]; instr->chop_settings) {
        stock_chop_save(instr->chop_settings, &instr->chop_saved, 0);
        if (instr->chop_saved.type <= 0 && !instr->chop_saved.second) continue;  // the defaults
        text += "pad-chop " + std::to_string(pad) + " " + std::to_string(instr->chop_saved.type) + " " +
                std::to_string(instr->chop_saved.second) + "\n";
      }
  }
  if (current_index >= 0) text += "current " + std::to_string(current_index) + "\n";
  for (size_t i = 0; i < p.tracks.size(); i++) text += clip_values_text(p.tracks[i], int(i) + 1);
  text += bus_tracks_text(p);
  return text + project_points_text(p);
}

namespace {
int loaded_time_correct = -1;  // of the project parsed last
}  // namespace

StockProject* project_parse(const std::string& text) {
  loaded_time_correct = -1;
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kHeader) return nullptr;
  auto* p = new StockProject();
  project_points_begin();
  while (std::getline(in, line)) {
    char kind[16];
    int name_at = 0;
    RouteRecord r;
    long long mode;
    unsigned rgb_in;
    int used = 0;
    if (line.empty() || bus_tracks_parse(p, line.c_str())) continue;
    if (sscanf(line.c_str(), "track %15s %n", kind, &name_at) == 1 && name_at &&
        (!strcmp(kind, "drum") || !strcmp(kind, "keygroup"))) {
      project_add_track(p, line.c_str() + name_at, !strcmp(kind, "drum"));
    } else if (int pad; sscanf(line.c_str(), "sample %d%n", &pad, &used) == 1 &&
                        (size_t(used) == line.size() || (line[size_t(used)] == ' ' && line.size() - size_t(used) < 64)) &&
                        !p->tracks.empty() && pad >= 0 &&
                        pad < int(p->tracks.back()->program->pads_end - p->tracks.back()->program->pads_begin)) {
      StockPadInstrument* instrument = p->tracks.back()->program->pads_begin[pad];
      pad_sample_put(instrument, true);
      if (size_t(used) < line.size()) snprintf(instrument->file, sizeof instrument->file, "%s", line.c_str() + used + 1);
    } else if (int colour_mode, option_b; sscanf(line.c_str(), "pad-colours %d %x %d%n", &colour_mode, &rgb_in, &option_b, &used) == 3 &&
                                   size_t(used) == line.size() && !p->tracks.empty() && rgb_in <= 0xffffff) {
      PadColourBlock& b = p->tracks.back()->program->colours;
      b.option_a = colour_mode, b.universal = rgb_in, b.option_b = option_b;
    } else if (int pad; sscanf(line.c_str(), "pad-colour %d %x%n", &pad, &rgb_in, &used) == 2 &&
                        size_t(used) == line.size() && !p->tracks.empty() && pad >= 0 && pad < 128 &&
                        rgb_in <= 0xffffff) {
      p->tracks.back()->program->colours.pad[pad] = rgb_in;
    } else if (int pad, type, index; sscanf(line.c_str(), "pad-route %d %d %d%n", &pad, &type, &index, &used) == 3 &&
                                     size_t(used) == line.size() && !p->tracks.empty() && pad >= 0 &&
                                     pad < int(p->tracks.back()->program->pads_end - p->tracks.back()->program->pads_begin) &&
                                     type >= 0 && type <= 2 && index >= 0 && index < 64) {
      p->tracks.back()->program->pads_begin[pad]->out.type = type;
      p->tracks.back()->program->pads_begin[pad]->out.index = index;
    } else if (int pad, type, second; sscanf(line.c_str(), "pad-chop %d %d %d%n", &pad, &type, &second, &used) == 3 &&
                                      size_t(used) == line.size() && !p->tracks.empty() && pad >= 0 &&
                                      pad < int(p->tracks.back()->program->pads_end - p->tracks.back()->program->pads_begin) &&
                                      type >= 0 && type <= 2 && second >= 0) {
      StockChopSettings* c = chop_settings_of(p->tracks.back()->program->pads_begin[pad]);
      c->type = type, c->second = uint32_t(second);
    } else if (int bus, slot, id, enable; sscanf(line.c_str(), "submix-fx %d %d %d %d%n", &bus, &slot, &id, &enable,
                                                  &used) == 4 &&
                                           bus >= 1 && size_t(bus) <= p->submixes.size() && slot >= 0 && slot < 4 &&
                                           id > 0 && (enable == 0 || enable == 1) && submix_fx(p->submixes[size_t(bus - 1)],
                                                                                         slot, id, enable, line.c_str() + used)) {
    } else if (int slot, id, enable; sscanf(line.c_str(), "track-fx %d %d %d%n", &slot, &id, &enable, &used) == 3 &&
                                      !p->tracks.empty() && slot >= 0 && slot < 4 && id > 0 &&
                                      (enable == 0 || enable == 1) &&
                                      track_fx(p->tracks.back()->program, slot, id, enable, line.c_str() + used)) {
    } else if (line == "arm" && !p->tracks.empty()) {
      p->tracks.back()->arm.value = 1;
    } else if (unsigned rgb; sscanf(line.c_str(), "colour %x%n", &rgb, &used) == 1 && size_t(used) == line.size() &&
                             !p->tracks.empty() && rgb <= 0xffffff) {
      p->tracks.back()->colour.value = int32_t(rgb);
    } else if (int type; sscanf(line.c_str(), "type %d%n", &type, &used) == 1 && size_t(used) == line.size() &&
                         !p->tracks.empty() && type >= 0 && type <= 11) {
      p->tracks.back()->type = type;
    } else if (line == "mute track" && !p->tracks.empty()) {
      p->tracks.back()->mute = 1;
    } else if (line == "mute program" && !p->tracks.empty()) {
      p->tracks.back()->program->mute = 1;
    } else if (int pad; sscanf(line.c_str(), "mute pad %d%n", &pad, &used) == 1 && size_t(used) == line.size() &&
                        !p->tracks.empty() && pad >= 0 &&
                        pad < int(p->tracks.back()->program->pads_end - p->tracks.back()->program->pads_begin)) {
      p->tracks.back()->program->pads_begin[pad]->params->value[kPadMuteParam] = 1.0f;
    } else if (StoredValue v; sscanf(line.c_str(), "stored %d %d %d %d %f%n", &v.track_number, &v.sequence, &v.id,
                                     &v.target, &v.value, &used) == 5 &&
                              size_t(used) == line.size() && v.track_number >= 1 &&
                              v.track_number <= int(p->tracks.size()) && v.sequence >= 1) {
      p->stored.push_back(v);
    } else if (int current; sscanf(line.c_str(), "current %d%n", &current, &used) == 1 && size_t(used) == line.size() &&
                            current >= 0 && current < int(p->tracks.size())) {
      p->current = p->tracks[size_t(current)];
    } else if (sequence_loop_parse(line, &p->sequence_loops)) {
      // kept for the sequences the load makes
#ifdef VAZ_STOCK_130
    } else if (timesig_own_parse(line, &p->timesigs)) {
#endif
    } else if (int n; sscanf(line.c_str(), "sequence %d %n", &n, &used) == 1 && used && n >= 1 && n <= kSequencesMax &&
                      line[size_t(used)]) {
      p->sequence_names[n - 1] = line.substr(size_t(used));
    } else if (sscanf(line.c_str(), "route %d %d %lld %d %d %f%n", &r.type, &r.index, &mode, &r.source_left,
                      &r.source_right, &r.gain, &used) == 6 &&
               size_t(used) == line.size() && !p->tracks.empty()) {
      r.mode = mode;
      p->tracks.back()->program->strip.route = r;
    } else if (project_points_line(line, p->tracks.size())) {
    } else if (!line.compare(0, 5, "pool ")) {  // the saved pool list: the pads' lines load the samples
    } else if (int tc; sscanf(line.c_str(), "time-correct %d%n", &tc, &used) == 1 && size_t(used) == line.size() &&
                       tc >= 0 && tc <= 14) {
      loaded_time_correct = tc;
    } else {
      project_free(p);
      return nullptr;
    }
  }
  return p;
}

namespace {

// A pad's `sample` line names its file beside the project: its sound is read from there, and a
// file that is not there is said on the output (the pad keeps its sample, silent).
void load_sample_files(StockProject* p, const std::string& source) {
  size_t slash = source.rfind('/');
  std::string folder = slash == std::string::npos ? "." : source.substr(0, slash);
  for (size_t t = 0; t < p->tracks.size(); t++) {
    StockProgram* g = p->tracks[t]->program;
    for (int pad = 0; g && g->pads_begin && pad < int(g->pads_end - g->pads_begin); pad++) {
      StockPadInstrument* instrument = g->pads_begin[pad];
      if (!instrument->sample || !instrument->file[0]) continue;
      std::string path = folder + "/" + instrument->file;
      struct stat st;
      if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        voices_load_wave(instrument, path.c_str());
      else
        printf("sample missing: track %zu pad %c%02d %s (no %s)\n", t + 1, 'A' + pad / 16, pad % 16 + 1,
               instrument->file, path.c_str());
    }
  }
}

}  // namespace

// The loader's load: the file becomes the temp project's working copy and the current project.
// A file that cannot be read changes nothing; a file that is no project leaves a new project.
// For the trace: a load that runs while the safety net's "loading" marker is there.
__attribute__((noinline)) static void trace_marker() {
  struct stat st;
  if (stat("/data/bkn-snap/loading", &st) == 0) trace_line("project-load under the loading marker\n");
}

STOCK StockLoadResult stock_load_project(ProjectLoader* loader, const StockString* path) {
  std::string source(path->data, path->size), text;
  trace_marker();
  if (!read_text(source, &text)) return failed("cannot open " + source);
  StockProject* p = project_parse(text);
  if (!p) {
    stock_new_project(loader);
    return failed(source + " is no project");
  }
  if (!make_working_copy(source, text)) {
    project_free(p);
    return failed("cannot copy " + source + " to the temp project");
  }
  load_sample_files(p, source);
  std::vector<std::string> errors;
  for (StockTrack* t : p->tracks) {
    route_issues(loader, &t->program->strip.route, &errors);
    for (StockPadInstrument** pad = t->program->pads_begin; pad && pad != t->program->pads_end; pad++)
      route_issues(loader, &(*pad)->out, &errors);
  }
  loader_install(loader, p, temp_project_path().c_str());
  sequences_load(p->sequence_names);
  sequence_loops_load(p->sequence_loops);
#ifdef VAZ_STOCK_130
  timesig_own_loaded(p);
#endif
  bus_tracks_loaded(p);
  mutes_project_loaded(p);
  for (const StoredValue& v : p->stored) {
    ClipKey key{p->tracks[size_t(v.track_number - 1)], sequence_of(v.sequence - 1), 1};
    ClipRef clip;
    stock_clip_lookup(&clip, p, &key);
    if (clip.clip) clip_value_set(clip.clip, v.id, v.target, v.value);
    stock_release_ref(clip.control);
  }
  project_points_apply(p);
  if (loaded_time_correct >= 0) stepedit_time_correct_load(loaded_time_correct);
  if (errors.empty()) return {nullptr, nullptr, nullptr};
  auto* e = new StockString[errors.size()]{};
  for (size_t i = 0; i < errors.size(); i++) stock_string_make(&e[i], errors[i].c_str());
  return {e, e + errors.size(), e + errors.size()};
}

// A load issue: recorded (1), and the route it is about goes back to Master.
STOCK int stock_load_issue(ProjectLoader*, int, const StockString*, RouteRecord* route) {
  if (route) *route = RouteRecord{};
  return 1;
}

// The default project in the temp project, which has no original file yet.
STOCK void stock_new_project(ProjectLoader* loader) {
  auto* p = new StockProject();
  project_add_defaults(p);
  std::string temp = temp_project_path();
  std::error_code ec;
  fs::create_directories(fs::path(temp).parent_path(), ec);
  write_text(temp, project_text(*p, -1));
  unlink(original_data_path().c_str());
  loader_install(loader, p, temp.c_str());
}

// The save step records which track is current (what it holds is read back after it); traced
// with the index it was given.
STOCK void stock_project_save_step(SaveStep* step) {
  char line[48];
  snprintf(line, sizeof line, "save-step current=%d\n", int(step->current_index));
  trace_line(line);
}

STOCK int stock_save_project(ProjectLoader* loader, const StockString* path) {
  std::string target(path->data, path->size);
  const StockProject& p = *loader->project;
  SaveStep step{-1, 0, loader->project};
  for (size_t i = 0; i < p.tracks.size(); i++)
    if (p.tracks[i] == p.current) step.current_index = int32_t(i);
  stock_project_save_step(&step);
  std::string time_correct;
  if (int tc = stepedit_time_correct(); tc >= 0) time_correct = "time-correct " + std::to_string(tc) + "\n";
  // the pool's samples, one "pool PATH" line each, as the list the writer fetched holds them
  std::string pool;
  PoolList list = stock_xpj_list_pool(loader->project);
  for (PoolEntry* e = list.begin; e != list.end; e++) {
    pool += std::string("pool ") + (e->sample->path.data ? e->sample->path.data : "") + "\n";
    stock_release_ref(reinterpret_cast<ClipControl*>(e->control));
  }
  ::operator delete(list.begin);
  if (!write_text(target, project_text(p, step.current_index) + sequences_text() + sequence_loops_text() + time_correct + pool))
    return 0;
  write_text(original_data_path(), original_data_text(target));
  return 1;
}
