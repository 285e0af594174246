// Mutes: the track and program mute bits written as undoable parameter commands (the track
// command "stpc", the program and pad command "sppc"), the stock light routine that sets the
// MUTE light.
#include "sim/stock/tracks/mutes.h"

#include <cstdio>
#include <cstring>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/objects.h"
#include "sim/stock/project/qlink.h"
#include "sim/stock/project/undo.h"
#include "sim/stock/screens/lights.h"
#include "sim/stock/sequences/restore.h"
#include "sim/stock/tracks/pad_mute.h"
#include "sim/stock/tracks/pads.h"

namespace {

constexpr int kTrackTarget = 256, kProgramTarget = 257, kMuteParam = 256, kSoloParam = 257, kPanParam = 10;
constexpr int kMute = 43;

uint8_t with_bit(uint8_t byte, float value) { return uint8_t((byte & ~1) | (value > 0.5f ? 1 : 0)); }

void apply_track(TrackParamCommand* c, float value) {
  if (c->param == kMuteParam) c->track->mute = with_bit(c->track->mute, value);
}

void apply_program(ProgramParamCommand* c, float value) { stock_apply_param(c->program, c->target, c->param, value); }

// The owner is a parameter setter, or the command context itself (the event writer's).
StockCommandManager* manager_of(AutomationParameterSetter* writer) {
  if (writer && static_cast<void*>(writer) == stock_app().controller) return stock_app().controller->commands;
  auto* controller = writer ? static_cast<StockController*>(writer->controller) : nullptr;
  return controller && controller->commands ? controller->commands : command_manager();
}

void submit(AutomationParameterSetter* writer, StockCommand* c) {
  stock_submit_command(manager_of(writer), c, nullptr);
  command_release(c);
}

uint8_t mode_object = 1;  // the stock's Mute light mode object: its flag bit is set
MuteLightController mute_lights;

// "all-mutes": the user runs the stock's all-mutes action.
int all_mutes_command(const char*) {
  ui_run([](void*) { stock_all_mutes_action(pads_selection()); }, nullptr);
  return 1;
}

}  // namespace

// ---- the parameter commands ----

STOCK uint64_t stock_stpc_do(TrackParamCommand* c) { return apply_track(c, c->value), 0; }
STOCK uint64_t stock_stpc_undo(TrackParamCommand* c) { return apply_track(c, c->old), 0; }
STOCK uint64_t stock_stpc_dtord(TrackParamCommand* c) { return delete c, 0; }
// Two changes of one parameter merge: the first takes the second's new value.
STOCK uint64_t stock_stpc_merge(TrackParamCommand* c, TrackParamCommand* next) {
  if (c->track != next->track || c->param != next->param) return 0;
  c->value = next->value;
  return 1;
}
STOCK uint64_t stock_sppc_do(ProgramParamCommand* c) { return apply_program(c, c->value), 0; }
STOCK uint64_t stock_sppc_undo(ProgramParamCommand* c) { return apply_program(c, c->old), 0; }
STOCK uint64_t stock_sppc_dtord(ProgramParamCommand* c) { return delete c, 0; }
STOCK uint64_t stock_sppc_merge(ProgramParamCommand* c, ProgramParamCommand* next) {
  if (c->program != next->program || c->target != next->target || c->param != next->param) return 0;
  c->value = next->value;
  return 1;
}

STOCK void stock_stpc_ctor(TrackParamCommand* c, StockTrack* track, int param, float value, float old) {
  static const void* const vtable[] = {reinterpret_cast<const void*>(stock_stpc_do),
                                       reinterpret_cast<const void*>(stock_stpc_undo), nullptr,
                                       reinterpret_cast<const void*>(stock_stpc_dtord),
                                       reinterpret_cast<const void*>(stock_stpc_merge)};
  c->vtable = vtable;
  c->refs = 1;
  c->track = track;
  c->param = param;
  c->value = value;
  c->old = old;
  c->first = 1;
}

STOCK void stock_sppc_ctor(ProgramParamCommand* c, StockProgram* program, int origin, int target, int param,
                           float value, float old) {
  static const void* const vtable[] = {reinterpret_cast<const void*>(stock_sppc_do),
                                       reinterpret_cast<const void*>(stock_sppc_undo), nullptr,
                                       reinterpret_cast<const void*>(stock_sppc_dtord),
                                       reinterpret_cast<const void*>(stock_sppc_merge)};
  c->vtable = vtable;
  c->refs = 1;
  c->program = program;
  c->origin = origin;
  c->target = target;
  c->param = param;
  c->value = value;
  c->old = old;
  c->first = 1;
}

STOCK void stock_set_track_param(AutomationParameterSetter* writer, StockTrack* track, int param,
                                 const float* previous, int, float value) {
  if (!track) return;
  float old = previous ? *previous : param == kMuteParam ? float(track->mute & 1) : 0.0f;
  auto* c = new TrackParamCommand{};
  stock_stpc_ctor(c, track, param, value, old);
  submit(writer, c);
}

STOCK float stock_program_param(StockProgram* program, int target, int param) {
  if (!program) return 0;
  if (target == kProgramTarget && param == kMuteParam) return float(program->mute & 1);
  if (target == kProgramTarget && param == kSoloParam) return float(program->bus.solo & 1);
  if (target == kProgramTarget && param == kPanParam) return program->bus.pan;
  if (float v; target == kProgramTarget && insert_param_get(program, param, &v)) return v;
  if (float v; target >= 0 && target < 128 && program->pads_begin && pad_insert_param_get(program->pads_begin[target], param, &v))
    return v;
  if (target >= 0 && target < 128 && program->pads_begin && param >= 0 && param < kPadParams)
    return program->pads_begin[target]->params->value[param];
  return 0;
}

STOCK void stock_set_param(AutomationParameterSetter* writer, StockProgram* program, int target, int param,
                           float value) {
  if (!program) return;
  qlink_insert_command(writer, program, target, param);
  auto* c = new ProgramParamCommand{};
  stock_sppc_ctor(c, program, 0, target, param, value, stock_program_param(program, target, param));
  submit(writer, c);
}

// The same with a word more (0 from every caller the stand-in knows).
STOCK void stock_set_param_ex(AutomationParameterSetter* writer, StockProgram* program, int target, int param, int,
                              float value) {
  stock_set_param(writer, program, target, param, value);
  asm volatile("" ::: "memory");
}

// A parameter change applied live, with no undo step; a pad's goes through the pad-parameter setter.
STOCK void stock_apply_param(StockProgram* program, int target, int param, float value) {
  if (!program) return;
  if (target == kProgramTarget && param == kMuteParam) program->mute = with_bit(program->mute, value);
  else if (target == kProgramTarget && param == kSoloParam) program->bus.solo = with_bit(program->bus.solo, value);
  else if (target == kProgramTarget && param == kPanParam) program->bus.pan = value;
  else if (target == kProgramTarget && insert_param_set(program, param, value)) return;
  else if (target >= 0 && target < 128 && program->pads_begin && pad_insert_param_set(program->pads_begin[target], param, value))
    return;
  else if (target >= 0 && target < 128 && program->pads_begin && param >= 0 && param < kPadParams)
    stock_pad_param_set(program->pads_begin[target], param, value);
}

// ---- per-sequence mutes ----

namespace {
PerSeqProps props;
PerSeqWriter* writer_object;

StockClip* clip_at(StockTrack* t, int sequence, ClipRef* ref) {
  ClipKey key{t, sequence_of(sequence), 1};
  stock_clip_lookup(ref, stock_app().project, &key);
  return ref->clip;
}
}  // namespace

PerSeqProps* mutes_perseq_props(Sequencer* s) {
  static int arg;
  props.sequencer = s;
  props.arg = &arg;
  return &props;
}

STOCK void stock_perseq_ctor(PerSeqWriter* w, PerSeqProps* p, StockProject* project, Sequencer*, void*) {
  w->project = project;
  w->props = p;
  writer_object = w;
}
STOCK void stock_perseq_flag_set(PerSeqProps* p, int on) { p->flag = uint8_t(on & 1); }
STOCK void stock_perseq_set_sequence(PerSeqWriter* w, int, int sequence) { w->sequence = sequence; }
STOCK void stock_perseq_write(PerSeqWriter*, StockClip* clip, int target, int param, float value) {
  if (clip) clip_value_set(clip, param, target, value);
}

namespace {
// The stored track and program mutes of the restored sequence's clip come back (pad mutes are not
// the stock's to keep).
void restore_mutes(RestoreContext* r) {
  if (!restore_players(r) || r->values.empty() || !r->values[0].clip) return;
  StockTrack* t = r->track;
  StockClip* clip = r->values[0].clip;
  float v;
  if (clip_value_get(clip, kMuteParam, kTrackTarget, &v)) t->mute = with_bit(t->mute, v);
  if (t->program && clip_value_get(clip, kMuteParam, kProgramTarget, &v)) t->program->mute = with_bit(t->program->mute, v);
}
}  // namespace

#ifdef VAZ_STOCK_130
// Stock 1.3.0 asks no flag: it restores the mutes while they belong to each sequence.
STOCK void stock_sequence_restore(RestoreContext* r, uint64_t) {
  if (props.flag & 1) return restore_mutes(r);
  restore_players(r);
}
#else
// The context comes as its embedded part; bit 0 of `flags` asks for the restore.
STOCK void stock_sequence_restore(RestoreContext::Part* part, void*, uint64_t flags) {
  auto* r = reinterpret_cast<RestoreContext*>(reinterpret_cast<char*>(part) - offsetof(RestoreContext, part));
  if (flags & 1) return restore_mutes(r);
  restore_players(r);
}
#endif

void mutes_project_loaded(StockProject* p) {
  if (writer_object) writer_object->project = p;
}

// Every track restored for the sequence, its stored mutes asked for while the flag is on.
void mutes_restore(int sequence) {
  if (stock_app().project) restore_tracks(sequence, props.flag & 1);
}

// With the flag on the live mutes are stored in the sequence left first.
void mutes_sequence_change(int from, int to) {
  if (from == to || !stock_app().project) return;
  for (StockTrack* t : props.flag & 1 ? stock_app().project->tracks : std::vector<StockTrack*>{}) {
    ClipRef ref;
    if (StockClip* old = clip_at(t, from, &ref)) {
      stock_perseq_write(writer_object, old, kTrackTarget, kMuteParam, float(t->mute & 1));
      if (t->program) stock_perseq_write(writer_object, old, kProgramTarget, kMuteParam, float(t->program->mute & 1));
    }
    stock_release_ref(ref.control);
  }
  mutes_restore(to);
  if (writer_object) writer_object->sequence = to;
}

// ---- all mutes ----

// The stock's all-mutes: every muted pad of the program unmuted, each its own step.
STOCK void stock_all_mutes(StockProgram* program) {
  for (int pad = 0; program && program->pads_begin && pad < int(program->pads_end - program->pads_begin); pad++)
    if (program->pads_begin[pad]->params->value[kPadMuteParam] > 0.5f)
      stock_set_param(nullptr, program, pad, kPadMuteParam, 0.0f);
}

// The all-mutes action on the current drum program.
STOCK void stock_all_mutes_action(StockSelection* selection) {
  stock_all_mutes(selection->program);
  asm volatile("" ::: "memory");  // a call, not a tail jump: its call site stays a BL
}

// ---- the MUTE light ----

// The stock's MUTE light: off without the mode object's flag, 3 while Mute mode is on, else 2
// on the pad-mute screen and 1 elsewhere.
STOCK void stock_refresh_lights(MuteLightController* c) {
  int state = !(*c->mode & 1) ? 0 : (*c->first & 1) ? 3 : c->screen == kPadMuteScreen ? 2 : 1;
  stock_set_button_light(c->set, c->cell, state, 0.0f);
}

// MUTE lights while it is held; at its release the light routine sets it.
void mutes_on_note(int note, int velocity) {
  if (note != kMute) return;
  mute_lights.set = lights_surface();
  mute_lights.cell = &lights_surface()->mute;
  mute_lights.mode = &mode_object;
  mute_lights.first = reinterpret_cast<uint8_t*>(tracks_mute_mode_on());
  mute_lights.screen = pad_mute_shown() ? kPadMuteScreen : 0;
  if (velocity)
    stock_set_button_light(mute_lights.set, mute_lights.cell, 127, 0.0f);
  else
    stock_refresh_lights(&mute_lights);
}

namespace {

// "mute-merge track|program S": the stock's merge of two mute changes of track 1 (its program),
// the first made in the current sequence and the second in sequence S (from 1), as the command
// manager would ask it (the stand-in's manager itself never merges): "mute-merge R".
int mute_merge_command(const char* args) {
  static int program, q;
  static uint64_t merged;
  char kind[16];
  if (sscanf(args, "%15s %d", kind, &q) != 2 || (strcmp(kind, "track") && strcmp(kind, "program")) || q < 1 ||
      stock_app().project->tracks.empty())
    return 0;
  program = !strcmp(kind, "program");
  ui_run([](void*) {
    auto* s = static_cast<Sequencer*>(stock_object("Sequencer"));
    StockTrack* t = stock_app().project->tracks[0];
    int back = s->current;
    auto make = [&](StockCommand* c) {
      if (program)
        stock_sppc_ctor(static_cast<ProgramParamCommand*>(c), t->program, 0, kProgramTarget, kMuteParam, 1.0f, 0.0f);
      else
        stock_stpc_ctor(static_cast<TrackParamCommand*>(c), t, kMuteParam, 1.0f, 0.0f);
    };
    StockCommand* a = program ? static_cast<StockCommand*>(new ProgramParamCommand{}) : new TrackParamCommand{};
    StockCommand* b = program ? static_cast<StockCommand*>(new ProgramParamCommand{}) : new TrackParamCommand{};
    make(a);
    stock_select_sequence(s, q - 1, -1, 0, 0);
    make(b);
    merged = reinterpret_cast<uint64_t (*)(StockCommand*, StockCommand*)>(a->vtable[4])(a, b);
    stock_select_sequence(s, back, -1, 0, 0);
    command_release(a);
    command_release(b);
  }, nullptr);
  printf("mute-merge %llu\n", (unsigned long long)merged);
  return 1;
}

// "mod-mute-in-seq T S": test hook until Explode offers All Seqs: `trkmute_mute_in_seq` of
// track T in sequence S (both from 1) on the UI thread: "mod-mute-in-seq R".
int mute_in_seq_command(const char* args) {
  static int t, q, r;
  auto run = library_function<int (*)(void*, StockTrack*, int)>("_Z19trkmute_mute_in_seqmmi");
  if (!run || sscanf(args, "%d %d", &t, &q) != 2 || t < 1 || t > int(stock_app().project->tracks.size())) return 0;
  ui_run([](void* fn) {
    auto f = reinterpret_cast<int (*)(void*, StockTrack*, int)>(fn);
    r = f(stock_object("AutomationParameterSetter"), stock_app().project->tracks[size_t(t - 1)], q - 1);
  }, reinterpret_cast<void*>(run));
  printf("mod-mute-in-seq %d\n", r);
  return 1;
}

}  // namespace

const sim_command mute_commands[] = {{"all-mutes", all_mutes_command},
                                     {"mute-merge", mute_merge_command},
                                     {"mod-mute-in-seq", mute_in_seq_command},
                                     {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(TrackParamCommand, param) == L::stpc_param && offsetof(TrackParamCommand, track) == L::stpc_track &&
              offsetof(TrackParamCommand, value) == L::stpc_value && offsetof(TrackParamCommand, old) == L::stpc_old &&
              offsetof(TrackParamCommand, first) == L::stpc_first && offsetof(TrackParamCommand, bound) == L::stpc_bound);
static_assert(offsetof(ProgramParamCommand, program) == L::sppc_program &&
              offsetof(ProgramParamCommand, origin) == L::sppc_origin &&
              offsetof(ProgramParamCommand, target) == L::sppc_target &&
              offsetof(ProgramParamCommand, param) == L::sppc_param && offsetof(ProgramParamCommand, value) == L::sppc_value &&
              offsetof(ProgramParamCommand, old) == L::sppc_old && offsetof(ProgramParamCommand, first) == L::sppc_first &&
              offsetof(ProgramParamCommand, bound) == L::sppc_bound && offsetof(ProgramParamCommand, curve) == L::sppc_curve);
static_assert(offsetof(MuteLightController, set) == L::mutelights_set &&
              offsetof(MuteLightController, cell) == L::mutelights_cell &&
              offsetof(MuteLightController, mode) == L::mutelights_mode &&
              offsetof(MuteLightController, first) == L::mutelights_first &&
              offsetof(MuteLightController, screen) == L::mutelights_screen);
static_assert(offsetof(PerSeqProps, flag) == L::perseq_flag && offsetof(PerSeqProps, sequencer) == L::perseq_sequencer &&
              offsetof(PerSeqProps, arg) == L::perseq_arg && sizeof(PerSeqWriter) <= L::perseq_writer_size &&
              offsetof(PerSeqWriter, project) == L::perseq_project && offsetof(PerSeqWriter, busy) == L::perseq_busy &&
              offsetof(Sequencer, perseq) == L::seq_perseq);
static_assert(offsetof(RestoreContext, track) == L::restore_track && offsetof(RestoreContext, values) == L::restore_values &&
              offsetof(RestoreContext, part) == L::restore_part);
