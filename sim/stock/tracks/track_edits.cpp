// What the stock does when a track is added, deleted, moved, duplicated, renamed or muted: each
// an undoable command on the controller's command manager. A track the project no longer holds
// lives in the command that took it out, until the command goes.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/mixer/mixer.h"
#include "sim/stock/objects.h"
#include "sim/stock/project/project.h"
#include "sim/stock/project/qlink.h"
#include "sim/stock/project/undo.h"
#include "sim/stock/sequences/sequences.h"
#include "sim/stock/tracks/pad_mute.h"
#include "sim/stock/tracks/pads.h"

extern "C" {
int stock_can_add_drum_track(int tracks);
void stock_half_seq(void (*fn)(void* ctx, int track, int pass), void* ctx, int tracks);
void stock_double_seq(void (*fn)(void* ctx, int track, int pass), void* ctx, int tracks);
}

extern "C" const void* const stock_track_edit_vtable[];

namespace {

// The colours the stock gives tracks, by position.
constexpr uint32_t kStockColours[] = {0xe04040, 0xe09040, 0xe0e040, 0x40e040, 0x40e0e0, 0x4040e0, 0x9040e0, 0xe040e0};
constexpr int kTrackMute = 256;

enum EditOp : int32_t { kAdd, kDelete, kMove, kDuplicate, kRename };

// Test switches: a track the stock adds gets an empty list in every sequence that has lists
// ("new-track-lists on"); one pad's layer answers no region ("layer-region T P none").
std::atomic<bool> new_track_lists;
std::atomic<const StockLayer*> regionless_layer;

struct TrackEdit : StockCommand {
  int32_t op;
  bool performed_once = false;
  bool held_in = false;          // the held tracks are in the project
  StockProject* project;
  std::vector<StockTrack*> held;  // what the edit adds or takes out
  std::vector<size_t> at;         // ... at these positions among all tracks, ascending
  StockTrack* track = nullptr;    // a move, a rename, a parameter, a duplicate's source
  int clips = 0, events = 0;      // a duplicate's flags
  size_t from = 0, to = 0;        // a move's positions among all tracks
  std::string before, after;      // a rename's names
  StockTrack* current_before = nullptr;
};

bool is_drum(const StockTrack* t) { return t->program && std::string(t->program->kind()) == "drum"; }

int drum_count(const StockProject* p) {
  return int(std::count_if(p->tracks.begin(), p->tracks.end(), [](StockTrack* t) { return is_drum(t); }));
}

size_t index_of(const StockProject* p, const StockTrack* t) {
  return size_t(std::find(p->tracks.begin(), p->tracks.end(), t) - p->tracks.begin());
}

bool holds(const StockProject* p, const StockTrack* t) { return index_of(p, t) < p->tracks.size(); }

void rebuild_nonbus(StockProject* p) {
  p->nonbus.clear();
  for (StockTrack* t : p->tracks)
    if (t->type < 7 || t->type > 11) p->nonbus.push_back(t);
}

void set_name(StockTrack* t, const std::string& name) {
  stock_string_free(&t->name);
  stock_string_make(&t->name, name.c_str());
  stock_string_free(&t->program->name);  // the stock keeps a track's program under its name
  stock_string_make(&t->program->name, name.c_str());
}

void free_track(StockTrack* t) {
  delete t->program;
  stock_string_free(&t->name);
  delete t;
}

// A new drum track's copy of the source: its pads, their samples and parameters, its mutes.
StockTrack* copy_of(const StockTrack* source) {
  auto* t = new StockTrack();
  std::string name = std::string(source->name.data) + " Copy";
  stock_string_make(&t->name, name.c_str());
  auto* program = new DrumProgram();
  stock_string_make(&program->name, name.c_str());
  for (int i = 0; i < 128; i++) {
    StockPadInstrument* to = program->pads_begin[i];
    const StockPadInstrument* from = source->program->pads_begin[i];
    *to->params = *from->params;
    to->sample = from->sample;
    to->sample_ref = from->sample_ref;
    std::copy(from->layer_samples, from->layer_samples + 8, to->layer_samples);
    to->loop_mode = from->loop_mode;
    to->layers = from->layers;
    to->layer1 = from->layer1;
    std::copy(from->more_layers, from->more_layers + 7, to->more_layers);
    inserts_copy(&to->inserts, from->inserts);
    to->out = from->out;
    to->midi_channel = from->midi_channel;
    to->midi_mode = from->midi_mode;
    stock_set_int(&to->key_root, from->key_root.value);
  }
  std::copy(source->program->pad_notes, source->program->pad_notes + 128, program->pad_notes);
  inserts_copy(&program->inserts, source->program->inserts);
  program->strip = source->program->strip;
  program->mute = source->program->mute;
  program->colours = source->program->colours;
  t->program = program;
  t->mute = source->mute;
  t->colour = source->colour;
  t->midi_out = source->midi_out;
  t->midi_in = source->midi_in;
  return t;
}

// What the stock rebuilds a deleted track from when Undo brings it back: a track of its own with
// the same name, program, pads and mutes.
StockTrack* rebuilt_of(const StockTrack* source) {
  StockTrack* t = copy_of(source);
  set_name(t, source->name.data ? source->name.data : "");
  t->type = source->type;
  t->arm = source->arm;
  StockProgram* to = t->program;
  const StockProgram* from = source->program;
  to->flags2 = from->flags2;
  to->owner = from->owner;
  to->automation_mode = from->automation_mode;
  for (int i = 0; i < 128; i++) {
    StockPadInstrument* pad = to->pads_begin[i];
    const StockPadInstrument* was = from->pads_begin[i];
    pad->mute = was->mute;
    pad->hold = was->hold;
    pad->route = was->route;
    memcpy(pad->file, was->file, sizeof pad->file);
    pad->play_start = was->play_start, pad->play_end = was->play_end;
    pad->gain = was->gain, pad->volume = was->volume;
  }
  return t;
}

// A deleted track's clips go with what the stock keeps of it.
void rekey_clips(StockTrack* from, StockTrack* to) {
  auto* s = static_cast<Sequencer*>(stock_object("Sequencer"));
  for (StockSequence* q : s ? s->sequences : std::vector<StockSequence*>{}) {
    auto it = q->clips.find(from);
    if (it == q->clips.end()) continue;
    q->clips[to] = it->second;
    q->clips.erase(it);
  }
}

// Each deleted track is destroyed; the edit keeps a rebuilt one for Undo.
void destroy_held(TrackEdit* e) {
  for (StockTrack*& t : e->held) {
    StockTrack* kept = rebuilt_of(t);
    rekey_clips(t, kept);
    if (e->current_before == t) e->current_before = kept;
    stock_track_destroy(t);
    t = kept;
  }
}

// The held tracks back at their positions; the first becomes current, with the stock's colour.
void put_back(TrackEdit* e, bool recolour) {
  StockProject* p = e->project;
  for (size_t i = 0; i < e->held.size(); i++) {
    size_t at = std::min(e->at[i], p->tracks.size());
    p->tracks.insert(p->tracks.begin() + long(at), e->held[i]);
    if (recolour) e->held[i]->colour.value = int32_t(kStockColours[at % 8]);
  }
  e->held_in = true;
  rebuild_nonbus(p);
}

void take_out(TrackEdit* e) {
  StockProject* p = e->project;
  for (size_t i = e->held.size(); i-- > 0;) p->tracks.erase(p->tracks.begin() + long(index_of(p, e->held[i])));
  e->held_in = false;
  if (!holds(p, p->current)) p->current = holds(p, e->current_before) ? e->current_before : nullptr;
  if (!p->current && !p->tracks.empty()) p->current = p->tracks[std::min(e->at[0], p->tracks.size() - 1)];
  rebuild_nonbus(p);
}

void move(StockProject* p, StockTrack* t, size_t to) {
  p->tracks.erase(p->tracks.begin() + long(index_of(p, t)));
  p->tracks.insert(p->tracks.begin() + long(std::min(to, p->tracks.size())), t);
  rebuild_nonbus(p);
}

void submit(StockController* c, TrackEdit* e) {
  e->refs = 1;
  e->project = c->project;
  e->current_before = c->project->current;
  stock_submit_command(c->commands, e, nullptr);
  command_release(e);
}

TrackEdit* edit(EditOp op) {
  auto* e = new TrackEdit{};
  e->vtable = stock_track_edit_vtable;
  e->op = op;
  return e;
}

}  // namespace

// Every perform, the first and each redo, makes an added track current with the stock's colour.
STOCK uint64_t stock_track_edit_perform(TrackEdit* e) {
  StockProject* p = e->project;
  switch (e->op) {
    case kAdd:
    case kDuplicate:
      if (!e->performed_once) {
        StockTrack* t = e->op == kAdd ? project_add_track(p, "Drum Track", true) : copy_of(e->track);
        if (e->op == kAdd) p->tracks.pop_back();
        if (e->op == kDuplicate) give_clips_of(t, e->track, e->clips, e->events);
        if (e->op == kAdd && new_track_lists.load()) give_clips_of(t, nullptr, 0, 0);
        e->held = {t};
        e->at = {e->op == kAdd ? p->tracks.size() : index_of(p, e->track) + 1};
      }
      put_back(e, true);
      p->current = e->held[0];
      break;
    case kDelete:
      take_out(e);
      destroy_held(e);
      break;
    case kMove:
      move(p, e->track, e->to);
      break;
    case kRename:
      set_name(e->track, e->after);
      break;
      break;
  }
  e->performed_once = true;
  pads_follow();
  mixer_follow(stock_app().project);  // a new track's program mixes
  return 0;
}

STOCK uint64_t stock_track_edit_undo(TrackEdit* e) {
  switch (e->op) {
    case kAdd:
    case kDuplicate:
      take_out(e);
      break;
    case kDelete:
      put_back(e, false);
      e->project->current = holds(e->project, e->current_before) ? e->current_before : e->project->current;
      break;
    case kMove:
      move(e->project, e->track, e->from);
      break;
    case kRename:
      set_name(e->track, e->before);
      break;
      break;
  }
  pads_follow();
  mixer_follow(stock_app().project);  // a new track's program mixes
  return 0;
}

STOCK uint64_t stock_track_edit_dtor(TrackEdit* e) {
  if (!e->held_in)
    for (StockTrack* t : e->held) free_track(t);
  e->held.clear();
  return 0;
}

STOCK uint64_t stock_track_edit_dtord(TrackEdit* e) {
  stock_track_edit_dtor(e);
  delete e;
  return 0;
}

// The stock track destructor. The stand-in keeps the track's memory as it was (a stale pointer
// reads a dead track, never another object).
STOCK void stock_track_destroy(StockTrack* t) {
  asm volatile("" : : "r"(t) : "memory");
}

extern "C" __attribute__((used)) const void* const stock_track_edit_vtable[] = {
    reinterpret_cast<const void*>(stock_track_edit_perform), reinterpret_cast<const void*>(stock_track_edit_undo),
    reinterpret_cast<const void*>(stock_track_edit_dtor), reinterpret_cast<const void*>(stock_track_edit_dtord),
    nullptr};

// 0: a drum track was added as the last one and made current; past the limit nothing happens.
STOCK uint8_t stock_add_drum_track(StockController* c, int, int, int, int) {
  if (!c || !c->project || !stock_can_add_drum_track(drum_count(c->project))) return 1;
  submit(c, edit(kAdd));
  return 0;
}

// The Q-Link owner lets go of a track the stock deletes (the two calls on the owner object).
STOCK int stock_qlink_owner_release(void* owner, StockTrack* track) {
  asm volatile("" : : "r"(owner), "r"(track) : "memory");
  return owner && track;
}
STOCK void* stock_qlink_owner_find(void* owner) {
  void* const volatile* state = static_cast<void* const volatile*>(owner);
  if (*state == owner) asm volatile("");  // a null owner faults here
  return owner;
}

STOCK void stock_delete_tracks(StockController* c, const Int32Vector* positions, void*) {
  if (!c || !positions || positions->begin == positions->end) return;
  TrackEdit* e = edit(kDelete);
  std::vector<size_t> at(positions->begin, positions->end);
  std::sort(at.begin(), at.end());
  at.erase(std::unique(at.begin(), at.end()), at.end());
  void* owner = qlink_ref(c);
  for (size_t i : at) {
    if (i >= c->project->tracks.size()) {
      delete e;
      return;
    }
    if (stock_qlink_owner_find(owner)) stock_qlink_owner_release(owner, c->project->tracks[i]);
    e->held.push_back(c->project->tracks[i]);
  }
  e->at = at;
  e->held_in = true;
  submit(c, e);
}

STOCK long stock_track_position(StockProject* p, StockTrack* t) {
  return p && holds(p, t) ? long(index_of(p, t)) : -1;
}

// The track goes to that place among the tracks that are no bus.
STOCK void stock_move_track(StockController* c, StockTrack* t, long nonbus_position) {
  StockProject* p = c ? c->project : nullptr;
  if (!p || !holds(p, t) || nonbus_position < 0 || size_t(nonbus_position) >= p->nonbus.size()) return;
  TrackEdit* e = edit(kMove);
  e->track = t;
  e->from = index_of(p, t);
  e->to = index_of(p, p->nonbus[size_t(nonbus_position)]);
  if (e->from == e->to) {
    delete e;
    return;
  }
  submit(c, e);
}

// The copy (pads, samples, mutes) goes right after the source and becomes current; 0 when done.
// Its clips are the source's with copy clips, hold its events with copy events, else are empty.
STOCK int stock_duplicate_track(StockController* c, void*, int, StockTrack* source, int clips, int events, int) {
  StockProject* p = c ? c->project : nullptr;
  if (!p || !holds(p, source) || !is_drum(source) || !stock_can_add_drum_track(drum_count(p))) return 1;
  TrackEdit* e = edit(kDuplicate);
  e->track = source;
  e->clips = clips;
  e->events = events;
  submit(c, e);
  return 0;
}

STOCK void stock_rename_track(StockController* c, StockTrack* t, const StockString* name) {
  if (!c || !t || !name || !name->data) return;
  TrackEdit* e = edit(kRename);
  e->track = t;
  e->before = t->name.data;
  e->after = name->data;
  submit(c, e);
}

// A pad parameter of a program's pad, by id (526: the pad mute).
STOCK void stock_set_pad_param(StockController*, StockProgram* program, int pad, int id, float value) {
  if (program && pad >= 0 && pad < int(program->pads_end - program->pads_begin) && id >= 0 && id < kPadParams)
    stock_pad_param_set(program->pads_begin[pad], id, value);
}

// The program the registry (the project) keeps under that name.
STOCK StockProgram* stock_program_by_name(StockProject* p, const StockString* name) {
  if (!p || !name || !name->data) return nullptr;
  for (StockTrack* t : p->tracks)
    if (t->program && std::string(t->program->name.data) == name->data) return t->program;
  return nullptr;
}

// Pad colours, written as the stock's program context {command manager, program factory} asks.
STOCK void stock_set_universal_colour(const void*, PadColourBlock* b, uint32_t rgb) { b->universal = rgb; }
STOCK void stock_padcolour_clear(const void*, PadColourBlock* b, int) { std::fill(b->pad, b->pad + 128, 0u); }
STOCK void stock_padcolour_option_a(const void*, PadColourBlock* b, int value) { b->option_a = value; }
STOCK void stock_padcolour_option_b(const void*, PadColourBlock* b, int value) { b->option_b = value; }

STOCK void stock_set_layer_loop(int32_t* cell, int value) { *cell = value; }

// The stock gives a pad its sample (the call the user's sample assignment goes through).
STOCK void stock_pad_sample_set(StockProgram* program, int pad, int on) {
  asm volatile("" : : "r"(program), "r"(pad) : "memory");
  pad_sample_put(program->pads_begin[pad], on != 0);
}
STOCK void stock_pad_assign(StockProgram* program, int pad) {
  stock_pad_sample_set(program, pad, 1);
  asm volatile("" : : "r"(program) : "memory");  // a call, not a tail jump
}
STOCK const LayerRegion* stock_layer_region(const StockLayer* layer) {
  return layer == regionless_layer.load() ? nullptr : layer->region;
}

namespace {

// "tracks": "tracks N current C:" and each track as "NAME"/RRGGBB, "m" when muted.
int tracks_command(const char*) {
  static std::string line;
  ui_run([](void*) {
    const StockProject* p = stock_app().project;
    char part[96];
    snprintf(part, sizeof part, "tracks %zu current %d:", p->tracks.size(),
             holds(p, p->current) ? int(index_of(p, p->current)) + 1 : 0);
    line = part;
    for (StockTrack* t : p->tracks) {
      snprintf(part, sizeof part, " \"%s\"/%06x%s", t->name.data, unsigned(t->colour.value), t->mute & 1 ? "m" : "");
      line += part;
    }
  }, nullptr);
  printf("%s\n", line.c_str());
  return 1;
}

// "pad-sample T P": the user gives pad P (from 1) of track T (from 1) a sample; then
// "pad-sample loop F" with the pad's layer-1 loop flag.
int pad_sample_command(const char* args) {
  static int t, pad, flag;
  if (sscanf(args, "%d %d", &t, &pad) != 2 || t < 1 || pad < 1 || pad > 128) return 0;
  if (t > int(stock_app().project->tracks.size()) || !is_drum(stock_app().project->tracks[size_t(t - 1)])) return 0;
  ui_run([](void*) {
    StockProgram* program = stock_app().project->tracks[size_t(t - 1)]->program;
    stock_pad_assign(program, pad - 1);
    flag = program->pads_begin[pad - 1]->layer1.loop_flag;
  }, nullptr);
  printf("pad-sample loop %d\n", flag);
  return 1;
}

// "new-track-lists on|off": whether a track the stock adds gets an empty list in every sequence
// that has lists (off: it has none until something makes them).
int new_track_lists_command(const char* args) {
  if (strcmp(args, "on") && strcmp(args, "off")) return 0;
  new_track_lists = !strcmp(args, "on");
  printf("new-track-lists %s\n", args);
  return 1;
}

// "layer-region T P none|back": the layer of pad P (from 1) of track T (from 1) answers no region
// to `stock_layer_region`, or its own again.
int layer_region_command(const char* args) {
  int t, pad;
  char word[8] = "";
  if (sscanf(args, "%d %d %7s", &t, &pad, word) != 3 || t < 1 || pad < 1 || pad > 128) return 0;
  if (strcmp(word, "none") && strcmp(word, "back")) return 0;
  const std::vector<StockTrack*>& tracks = stock_app().project->tracks;
  if (t > int(tracks.size()) || !is_drum(tracks[size_t(t - 1)])) return 0;
  const StockLayer* layer = &tracks[size_t(t - 1)]->program->pads_begin[pad - 1]->layer1;
  if (!strcmp(word, "none")) regionless_layer = layer;
  else if (regionless_layer.load() == layer) regionless_layer = nullptr;
  printf("layer-region %d %d %s\n", t, pad, word);
  return 1;
}

void count_track(void* ctx, int, int pass) { static_cast<int*>(ctx)[pass]++; }

// "half-seq", "double-seq": how many of the project's drum tracks each pass of the stock's Half
// Seq or Double Seq reaches.
template <bool kDouble>
int seq_span_command(const char*) {
  static int passes[3], tracks;
  ui_run([](void*) {
    tracks = drum_count(stock_app().project);
    std::fill(passes, passes + 3, 0);
    (kDouble ? stock_double_seq : stock_half_seq)(count_track, passes, tracks);
  }, nullptr);
  printf("%s %d of %d\n", kDouble ? "double-seq" : "half-seq", passes[0], tracks);
  return 1;
}

}  // namespace

const sim_command track_edit_commands[] = {{"tracks", tracks_command},
                                           {"pad-sample", pad_sample_command},
                                           {"half-seq", seq_span_command<false>},
                                           {"double-seq", seq_span_command<true>},
                                           {"new-track-lists", new_track_lists_command},
                                           {"layer-region", layer_region_command},
                                           {nullptr, nullptr}};
