// The application object and its project: loading a project (the loader does the work), making
// a new one, and the project's tracks and programs.
#include "sim/stock/mixer/perf_objects.h"
#include "sim/stock/project/project.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/mixer/mixer.h"
#include "sim/stock/objects.h"
#include "sim/stock/project/undo.h"
#include "sim/stock/project/qlink.h"
#include "sim/stock/project/undo.h"
#include "sim/stock/sequences/event_dispatch.h"
#include "sim/stock/sequences/lanes.h"
#include "sim/stock/sequences/sequences.h"
#include "sim/stock/project/loading.h"
#include "sim/stock/sequences/step_edit.h"
#include "sim/stock/tracks/midi_notes.h"
#include "sim/stock/tracks/pad_colours.h"
#include "sim/stock/tracks/pads.h"

namespace {

// Made on first use: the object boot thread starts from a constructor and may ask before this
// file's own initialisers have run.
struct application {
  // Members initialise in the order they are declared, and the two below read loader.project, so
  // the loader has to stay first. It starts with an empty path and a fresh project.
  ProjectLoader loader{{}, new StockProject()};
  // The project pointer is a copy taken at construction, so project_changed has to write it again
  // after each change. The sequencer starts null here.
  StockController controller{loader.project, nullptr, command_manager(), {calloc(1, 64), calloc(1, 64)},
                             {qlink_make(loader.project), calloc(1, 64)}, stock_command_factory_vtable};
  VazApplication app{0, &loader, loader.project, 0, &controller, calloc(1, 64)};
};
application& the_application() {
  // The language initialises this static once, even when two threads ask together. Nothing its
  // constructors run may call back into this function, since re-entering the initialisation is
  // undefined.
  static application a;
  return a;
}

// Frees each message and then the array. With both pointers null the loop doesn't run and delete[]
// does nothing. The pointers are left as they were, so the result must not be read afterwards.
void free_errors(StockLoadResult& r) {
  for (StockString* e = r.errors_begin; e != r.errors_end; e++) stock_string_free(e);
  delete[] r.errors_begin;
}

}  // namespace

VazApplication& stock_app() { return the_application().app; }

// Takes app.project as the new truth and hands it to everything that keeps its own pointer or
// list. Callers therefore set app.project first, as the load and project-new do.
void project_changed() {
  VazApplication& app = stock_app();
  // Without this the controller would still name the old project, which loader_install frees.
  the_application().controller.project = app.project;
  qlink_follow(&the_application().controller);
  StockProject* p = app.project;
  // A StockProject starts with a null command manager, so a new or loaded one gets it here.
  p->commands = command_manager();
  if (auto* f = static_cast<AC50FileManagement*>(stock_object("AC50FileManagement"))) f->project = p;
  // project_add_track already lists its tracks here, so without the clear they would appear twice.
  p->nonbus.clear();
  // Types 7 to 11 are left out as buses: 0 and 12 go in, 7 and 11 don't. Project order is kept.
  for (StockTrack* t : p->tracks)
    if (t->type < 7 || t->type > 11) p->nonbus.push_back(t);
  sequences_project_sync(p);
  pads_follow();
  stepedit_follow();
  holder_follow(p);
  perf_project_changed();
  mixer_follow(p);
}

// Runs after a derived destructor, so a drum program's pads are already gone, while the program's
// own chain still exists for the compressor call.
StockProgram::~StockProgram() {
  compressor_program_gone(this, &inserts);
  stock_string_free(&name);
}
DrumProgram::DrumProgram() {
  // An array of pointers, with pads_end one past the last, so loops compare pointers and need no
  // count.
  pads_begin = new StockPadInstrument*[128];
  pads_end = pads_begin + 128;
  for (int i = 0; i < 128; i++) {
    // The values are a separate allocation that the pad owns; the destructor deletes them along
    // with the pad.
    auto* params = new StockPadParams();
    pads_begin[i] = new StockPadInstrument{};
    pads_begin[i]->vtable = stock_pad_class;
    pads_begin[i]->params = params;
    pads_begin[i]->program = this;
    pads_begin[i]->pad_index = i;
    // Points into the pad itself, so a plain member copy of a pad would still count on the
    // original's release_preps.
    pads_begin[i]->release_prep = &pads_begin[i]->release_preps;
    // Registers the chain under this program and pad index. The destructor takes the registration
    // back with inserts_forget before the pad's memory goes.
    inserts_owner(&pads_begin[i]->inserts, this, i);
    // Notes rise from 36 and wrap at 128: pad 0 gets 36, pad 91 gets 127, pad 92 gets 0 and pad
    // 127 gets 35. No two pads start with the same note.
    pad_notes[i] = (36 + i) % 128;
  }
  // Comes last, once the pads and pad_notes are filled in.
  midi_notes_table_init(this);
}
DrumProgram::~DrumProgram() {
  // The chain is emptied first, since it owns its effects, and then its registration goes. The
  // values are deleted before the pad, because the pointer to them is read from it.
  for (StockPadInstrument** p = pads_begin; p != pads_end; p++) {
    inserts_clear(&(*p)->inserts);
    inserts_forget(&(*p)->inserts);
    delete (*p)->params;
    delete *p;
  }
  delete[] pads_begin;
}
// stock_app_load_project compares this text to recognise a drum program, so changing the word
// changes which programs get their colours reset.
const char* DrumProgram::kind() const { return "drum"; }
const char* KeygroupProgram::kind() const { return "keygroup"; }
const char* SubmixProgram::kind() const { return "submix"; }

StockTrack* project_add_track(StockProject* p, const char* name, bool drum) {
  auto* t = new StockTrack();
  // The track and its program each get a string of their own: project_free frees this one, the
  // program's destructor the other.
  stock_string_make(&t->name, name);
  t->program = drum ? static_cast<StockProgram*>(new DrumProgram()) : new KeygroupProgram();
  stock_string_make(&t->program->name, name);
  p->tracks.push_back(t);
  // A new track has type 0, so it is no bus and can be listed here without a test.
  p->nonbus.push_back(t);
  // Only the first track added becomes current; later ones leave the choice alone.
  if (!p->current) p->current = t;
  return t;
}

// A pad that gains a sample gets a sample object of its own (kept for the stock's lifetime, since
// copies and duplicates share them).
StockLayer* pad_layer(StockPadInstrument* pad, int index) {
  // Index 0 is layer1, 1 is more_layers[0] and 7 is more_layers[6]. The range is not checked, so
  // the caller must keep to 0 to 7.
  return index == 0 ? &pad->layer1 : &pad->more_layers[index - 1].layer;
}

// Writes the value to the regions of all 8 layers. An id other than kTailLengthParam lands in
// tail_start, so callers pass one of the two tail ids only.
void pad_tail_follow(StockPadInstrument* pad, int id, float value) {
  for (int i = 0; i < 8; i++) {
    LayerRegion* r = pad_layer(pad, i)->region;
    (id == kTailLengthParam ? r->tail_length : r->tail_start) = value;
  }
}

void pad_sample_put(StockPadInstrument* pad, bool on) {
  pad->sample = on;
  // Switching on a pad that already has a sample keeps the same object. Switching off drops just
  // the pointer, as other pads may share the sample. Layers 2 to 8 are not touched.
  pad->layer_samples[0] = on ? (pad->layer_samples[0] ? pad->layer_samples[0] : new StockSample()) : nullptr;
}

void project_add_defaults(StockProject* p) {
  const char* none = getenv("SIM_NO_TRACKS");
  // Only the exact text 1 suppresses the track; unset, empty or 0 still adds it.
  if (!none || strcmp(none, "1")) project_add_track(p, "Drum Track", true);
}

void project_start() {
  ui_run([](void*) {
    project_add_defaults(stock_app().project);
    const char* samples = getenv("SIM_START_SAMPLES");
    StockProject* p = stock_app().project;
    // With SIM_NO_TRACKS=1 there is no first track, and front() on an empty vector is undefined,
    // hence the check.
    if (samples && *samples && !p->tracks.empty()) loading_start_samples(p->tracks.front()->program, samples);
    project_changed();
  }, nullptr);
}

void project_free(StockProject* p) {
  if (!p) return;
  for (StockTrack* t : p->tracks) {
    // The mixer lets go of the program before it is deleted, so it isn't left holding a dead
    // pointer. The submixes below go the same way.
    mixer_drop_program(t->program);
    delete t->program;
    stock_string_free(&t->name);
    delete t;
  }
  // Compares the lists' contents: the holder is emptied only while it still lists this project's
  // submixes. This must come before they are deleted below.
  if (program_holder()->submixes == p->submixes) program_holder()->submixes.clear();
  // Only the track and its name go here; the submix programs are deleted once, from the submixes
  // list.
  for (StockTrack* t : p->bus_tracks) {
    stock_string_free(&t->name);
    delete t;
  }
  for (StockProgram* s : p->submixes) {
    mixer_drop_program(s);
    delete s;
  }
  delete p;
}

void loader_install(ProjectLoader* l, StockProject* p, const char* path) {
  // When the project is already the loader's, only the path changes; freeing it here would destroy
  // p itself. Otherwise everything that may hold the old project's objects lets go before
  // project_free. The application's and controller's pointers stay stale until the caller updates
  // them.
  if (l->project != p) {
    command_history_clear();  // its commands hold the old project's tracks
    midi_notes_project_leaving();
    lanes_forget();
    dispatch_forget();
    project_free(l->project);
  }
  l->project = p;
  // The old path is freed before the new one is read, so path must not point into current_path.
  stock_string_free(&l->current_path);
  stock_string_make(&l->current_path, path);
}

// The project-load function of the application object: the loader loads (a file that is no
// project leaves a new one behind), then the application takes the loader's project.
STOCK void stock_app_load_project(VazApplication* a, const StockString* path) {
  // Runs while the old project is still in place; there may be no main mixer yet.
  if (StockMixer* m = mixer_main()) stock_mixer_reset(m);
  StockLoadResult r = stock_load_project(a->loader, path);
  // Read only after the load, which can have replaced the loader's project.
  a->project = a->loader->project;
  StockTrack* current = a->project ? a->project->current : nullptr;
  // The reset needs a load without an error array and a current track whose program is a drum one.
  if (!r.errors_begin && current && current->program && !strcmp(current->program->kind(), "drum"))
    stock_reset_pad_colours(&current->program->colours);
  project_changed();
  // The count is the pointer difference, taken before the array is freed. project-load prints ok
  // for 0 and failed for anything else.
  a->last_load_errors = int32_t(r.errors_end - r.errors_begin);
  for (StockString* e = r.errors_begin; e != r.errors_end; e++) fprintf(stderr, "stock: load error: %s\n", e->data);
  free_errors(r);
  stock_knobfx_sync(stock_object("AC50KnobFxInserts"), 0);
}

// The stock's file load (loader, path, kit flag): a project goes to the application's load,
// unless SIM_LOAD_GIVES_UP=1, with which the stock gives a project load up before it.
// (out of line: the wrapped entry's first instructions stay free of PC-relative loads)
__attribute__((noinline)) static bool load_gives_up() {
  // The environment is read once, on the first call, so later changes to the variable have no
  // effect.
  static const bool gives_up = getenv("SIM_LOAD_GIVES_UP") && !strcmp(getenv("SIM_LOAD_GIVES_UP"), "1");
  return gives_up;
}
STOCK void stock_load_file(ProjectLoader* l, const StockString* path, int kit) {
  // A kit, or a loader other than the application's, does nothing here.
  if (l == stock_app().loader && !kit && !load_gives_up()) stock_app_load_project(&stock_app(), path);
}

// After every load the Knob FX object takes the loaded project's state (nothing to take here
// but the trace, which shows that a wrap still ran it).
STOCK void stock_knobfx_sync(void* knobfx, uint64_t flag) {
  // The empty asm counts as a use of both arguments and of memory, so they have to be really
  // passed.
  asm volatile("" : : "r"(knobfx), "r"(flag) : "memory");
  trace_line("knobfx-sync\n");
}

namespace {

const char* text_arg(const char* args) { return args[0] ? args : nullptr; }

// Returns 0 without printing when the path is missing, and 1 once the command was handled, even if
// the load failed.
int project_load_command(const char* args) {
  const char* path = text_arg(args);
  if (!path) return 0;
  // The lambda captures nothing, so the path travels through the void pointer. The result is read
  // right after, so ui_run must have finished the work by the time it returns.
  ui_run([](void* p) {
    StockString s;
    stock_string_make(&s, static_cast<const char*>(p));
    stock_load_file(stock_app().loader, &s, 0);
    stock_string_free(&s);
  }, const_cast<char*>(path));
  printf("project-load %s\n", stock_app().last_load_errors ? "failed" : "ok");
  return 1;
}

int project_new_command(const char*) {
  ui_run([](void*) {
    stock_new_project(stock_app().loader);
    // The application keeps its own pointer, which must follow the loader's before project_changed
    // reads it.
    stock_app().project = stock_app().loader->project;
    project_changed();
  }, nullptr);
  printf("project-new ok\n");
  return 1;
}

int project_save_command(const char* args) {
  const char* path = text_arg(args);
  if (!path) return 0;
  // Static so that the captureless lambda can write it; the text in project_command is static for
  // the same reason.
  static int saved;
  ui_run([](void* p) {
    StockString s;
    stock_string_make(&s, static_cast<const char*>(p));
    saved = stock_save_project(stock_app().loader, &s);
    stock_string_free(&s);
  }, const_cast<char*>(path));
  printf("project-save %s\n", saved ? "ok" : "failed");
  return 1;
}

// The current project as its file would hold it.
int project_command(const char*) {
  static std::string text;
  ui_run([](void*) {
    const StockProject& p = *stock_app().project;
    // Stays -1 when there is no current track or it isn't in the list.
    int current = -1;
    for (size_t i = 0; i < p.tracks.size(); i++)
      if (p.tracks[i] == p.current) current = int(i);
    text = project_text(p, current);
  }, nullptr);
  printf("%sproject end\n", text.c_str());
  return 1;
}

}  // namespace

// The null pair ends the table, so new commands go above it.
const sim_command project_commands[] = {
    {"project-load", project_load_command},
    {"project-new", project_new_command},
    {"project-save", project_save_command},
    {"project", project_command},
    {nullptr, nullptr},
};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"  // a stock object holding library containers
namespace L = stock_layout;
// These checks stop the build when a field moves away from the offset the layout table gives.
static_assert(offsetof(VazApplication, project) == L::app_project &&
              offsetof(VazApplication, controller) == L::app_controller &&
              offsetof(VazApplication, track_service) == L::app_track_service);
// The sequencer and manager are checked under the host names here and the controller names below,
// so both sets must agree.
static_assert(offsetof(StockController, sequencer) == L::host_sequencer &&
              offsetof(StockController, commands) == L::host_manager);
static_assert(offsetof(StockController, factory_class) == L::controller_class &&
              offsetof(StockController, project) == L::controller_project &&
              offsetof(StockController, sequencer) == L::controller_sequencer &&
              offsetof(StockController, commands) == L::controller_commands &&
              offsetof(StockController, factories) == L::controller_factories &&
              offsetof(StockController, services) == L::controller_services);
static_assert(offsetof(StockProject, nonbus) == L::project_nonbus && offsetof(StockTrack, type) == L::track_type &&
              offsetof(StockTrack, colour) == L::track_colour && offsetof(StockTrack, mute) == L::track_mute);
static_assert(offsetof(StockProgram, name) == L::program_name && offsetof(StockProgram, mute) == L::program_mute && offsetof(StockProgram, colours) == L::program_colours &&
              offsetof(PadColourBlock, pad) == L::colours_pad && offsetof(PadColourBlock, universal) == L::colours_universal &&
              offsetof(PadColourBlock, option_a) == L::colours_mode && offsetof(PadColourBlock, option_b) == L::colours_option_b);
static_assert(offsetof(StockPadInstrument, sample) == L::instr_sample &&
              offsetof(StockPadInstrument, loop_mode) == L::instr_loop_mode &&
              offsetof(StockPadInstrument, layers) == L::instr_layers &&
              offsetof(StockPadInstrument, layer1) == L::instr_layer1 &&
              offsetof(StockPadInstrument, sample_ref) == L::instr_sample_ref &&
              offsetof(StockPadInstrument, voices) == L::instr_voices &&
              offsetof(StockPadInstrument, voice_count) == L::instr_voice_count &&
              offsetof(StockPadInstrument, layer_samples) == L::instr_layer_samples);
static_assert(offsetof(StockLayer, flags) == L::layer_flags && offsetof(StockLayer, loop_flag) == L::layer_loop_flag &&
              offsetof(StockLayer, loop) == L::layer_loop && offsetof(LayerRegion, loop) == L::region_loop);
// The two tail fields swap places under VAZ_STOCK_130, and the slot size, which is the step
// pad_layer indexes by, grows there too.
static_assert(offsetof(LayerRegion, start) == L::region_start && offsetof(LayerRegion, end) == L::region_end &&
              offsetof(LayerRegion, tail_length) == L::stand_in.tail_length &&
              offsetof(LayerRegion, tail_start) == L::stand_in.tail_start &&
              offsetof(StockLayer, start_relative) == L::stand_in.tail_relative &&
              sizeof(StockLayerSlot) == L::stand_in.tail_layer_slot &&
              offsetof(StockPadInstrument, more_layers) == L::instr_more_layers);
static_assert(offsetof(ProjectLoader, current_path) == L::loader_current_path &&
              offsetof(ProjectLoader, project) == L::loader_project);
static_assert(offsetof(StockProject, tracks) == L::project_tracks &&
              offsetof(StockProject, current) == L::project_current_track);
static_assert(offsetof(StockProject, current_sequence) == L::project_current_sequence &&
              offsetof(StockProject, sequence_count) == L::project_sequence_count &&
              offsetof(StockProject, current_pad) == L::project_current_pad);
// The play range is measured from layer1 rather than from the pad's start, so fields added between
// them break this check.
static_assert(offsetof(StockPadInstrument, play_start) - offsetof(StockPadInstrument, layer1) == L::layer_play_start &&
              offsetof(StockPadInstrument, play_end) - offsetof(StockPadInstrument, layer1) == L::layer_play_end &&
              offsetof(StockSample, frames) == L::sample_frames &&
              offsetof(StockPadInstrument, layer_offsets) == L::instr_layer_offsets &&
              offsetof(StockSample, slices) == L::sample_slices && sizeof(StockSlice) == L::slice_size &&
              offsetof(StockSlice, start) == L::slice_start && offsetof(StockSlice, end) == L::slice_end &&
              offsetof(StockSlice, loop) == L::slice_loop && offsetof(StockPadInstrument, chop_index) == L::instr_chop_index &&
              offsetof(StockPadInstrument, reverse) == L::instr_reverse);
static_assert(offsetof(StockTrack, name) == L::track_name && offsetof(StockTrack, program) == L::track_program &&
              offsetof(StockTrack, arm) == L::track_arm && offsetof(ArmCell, filter) == L::arm_filter);
static_assert(offsetof(StockTrack, type) == L::track_type && offsetof(StockTrack, colour) == L::track_colour &&
              offsetof(StockValue, value) == L::value_cell_value);
static_assert(offsetof(SaveStep, current_index) == L::save_current_index);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"  // GCC lays out the program as the stock does
static_assert(offsetof(StockProgram, strip) == L::program_strip);
static_assert(offsetof(StockTrack, mute) == L::track_mute && offsetof(StockProgram, mute) == L::program_mute &&
              offsetof(StockProgram, flags2) == L::program_flags2);
#pragma GCC diagnostic pop
// The size covers the trailing reserved word too: 4 + 4 + 8 + 4 + 4 + 4 + 4 makes 32 bytes.
static_assert(offsetof(MixerStrip, route) == L::strip_route && sizeof(RouteRecord) == L::route_size);
static_assert(offsetof(RouteRecord, type) == L::route_type && offsetof(RouteRecord, index) == L::route_index &&
              offsetof(RouteRecord, mode) == L::route_mode);
static_assert(offsetof(RouteRecord, source_left) == L::route_source_left &&
              offsetof(RouteRecord, source_right) == L::route_source_right &&
              offsetof(RouteRecord, gain) == L::route_gain);
// The lock's place is given relative to commands, so the distance between the two must hold
// wherever commands lands.
static_assert(offsetof(StockProject, commands) == L::stand_in.project_commands &&
              offsetof(StockProject, pool_lock) == L::stand_in.project_commands + L::project_pool_lock);
