// Track selection and the stock Mute mode: the project's current track, and the Mute mode that
// MUTE switches on for the current track and off again.
#include <cstdio>
#include <cstring>

#include "sim/stock/commands.h"
#include "sim/stock/objects.h"
#include "sim/stock/project/project.h"
#include "sim/stock/project/undo.h"
#include "sim/stock/tracks/mutes.h"
#include "sim/stock/tracks/pads.h"

struct MuteMode {
  int32_t on;
  int32_t reserved;
  StockTrack* track;  // the track Mute mode shows
};

namespace {

MuteMode mute_mode;
constexpr int kMute = 43;

int index_of(const StockProject* p, const StockTrack* t) {
  for (size_t i = 0; i < p->tracks.size(); i++)
    if (p->tracks[i] == t) return int(i);
  return -1;
}

// "track N": the stock makes track N (from 1) current; without N, which track is and what
// Mute mode shows.
int track_command(const char* args) {
  static int n;
  n = 0;
  if (sscanf(args, "%d", &n) == 1 && (n < 1 || n > int(stock_app().project->tracks.size()))) return 0;
  ui_run([](void*) {
    StockProject* p = stock_app().project;
    if (n) stock_select_track(p, p->tracks[size_t(n - 1)]);
  }, nullptr);
  StockProject* p = stock_app().project;
  printf("track current=%d mute-mode=%s", index_of(p, p->current) + 1, mute_mode.on ? "on" : "off");
  if (mute_mode.on) printf(" on %d", index_of(p, mute_mode.track) + 1);
  printf("\n");
  return 1;
}

// "arm N": the user arms track N (from 1).
int arm_command(const char* args) {
  static int n;
  if (sscanf(args, "%d", &n) != 1 || n < 1 || n > int(stock_app().project->tracks.size())) return 0;
  ui_run([](void*) { stock_responder_enable(&stock_app().project->tracks[size_t(n - 1)]->arm, 1); }, nullptr);
  return 1;
}

// The track sync's command: the track's MIDI routes applied again (kind 1).
struct TrackRoutesCommand : StockCommand {
  StockTrack* track;
};
int routes_applied;

// "tsync N": the stock synchronises track N (from 1) on the UI thread; then "tsync history H
// routes R" with the history's length and how often the routes were applied.
int tsync_command(const char* args) {
  static int n;
  if (sscanf(args, "%d", &n) != 1 || n < 1 || n > int(stock_app().project->tracks.size())) return 0;
  static int history;
  ui_run([](void*) {
    stock_track_sync(nullptr, stock_app().project->tracks[size_t(n - 1)]);
    history = command_history_length();
  }, nullptr);
  printf("tsync history %d routes %d\n", history, routes_applied);
  return 1;
}

}  // namespace

STOCK uint64_t stock_routes_perform(TrackRoutesCommand*) { return routes_applied++, 0; }
STOCK uint64_t stock_routes_undo(TrackRoutesCommand*) { return 0; }
STOCK uint64_t stock_routes_dtord(TrackRoutesCommand* c) { return delete c, 0; }

// The sync step submits the track's routes as a command.
STOCK void stock_track_sync(void*, StockTrack* track) {
  static const void* const vtable[] = {reinterpret_cast<const void*>(stock_routes_perform),
                                       reinterpret_cast<const void*>(stock_routes_undo), nullptr,
                                       reinterpret_cast<const void*>(stock_routes_dtord), nullptr};
  auto* c = new TrackRoutesCommand{};
  c->vtable = vtable;
  c->kind = 1;
  c->refs = 1;
  c->track = track;
  stock_submit_command(command_manager(), c, nullptr);
  command_release(c);
}

STOCK void stock_responder_enable(ArmCell* cell, int value) { cell->value = value; }

STOCK void stock_set_int(StockValue* cell, int32_t value) { cell->value = value; }

STOCK int stock_pad_in_use(StockProgram* program, int pad) {
  if (!program || pad < 0 || pad >= int(program->pads_end - program->pads_begin)) return 0;
  return program->pads_begin[pad]->sample;
}

namespace {
int first_free(StockProgram* program) {
  int n = program ? int(program->pads_end - program->pads_begin) : 0;
  for (int pad = 0; pad < n; pad++)
    if (!stock_pad_in_use(program, pad)) return pad;
  return -1;
}
}  // namespace
#ifdef VAZ_STOCK_130
STOCK int stock_first_free_pad(StockProgram* program) { return first_free(program); }
#else
STOCK StockOptionalPad stock_first_free_pad(StockProgram* program) {
  int pad = first_free(program);
  return pad < 0 ? StockOptionalPad{0, 0} : StockOptionalPad{pad, 1};
}
#endif

STOCK void stock_select_track(StockProject* p, StockTrack* t) {
  if (p && t) p->current = t;
  pads_follow();
}

// Mute mode shows the mutes of the track that was current when it was switched on.
STOCK void stock_mute_mode(MuteMode* m, int on) {
  m->on = on & 1;
  m->track = m->on ? stock_app().project->current : nullptr;
}

// The two mute entry points put the mute options back to the stock's defaults (off).
STOCK void stock_mute_reset(Sequencer* s) {
  if (s && s->mute_options) *s->mute_options = MuteOptions{};
}
STOCK void stock_mute_program(Sequencer* s) {
  if (s && s->mute_options) *s->mute_options = MuteOptions{};
}
int32_t* tracks_mute_mode_on() { return &mute_mode.on; }

void tracks_on_note(int note, int velocity) {
  if (note == kMute && velocity) stock_mute_mode(&mute_mode, !mute_mode.on);
}

namespace {

// "mute-entry reset|program": the stock runs one of its mute entry points on the UI thread.
int mute_entry_command(const char* args) {
  static bool reset;
  if (strcmp(args, "reset") && strcmp(args, "program")) return 0;
  reset = !strcmp(args, "reset");
  ui_run([](void*) {
    auto* s = static_cast<Sequencer*>(stock_object("Sequencer"));
    if (reset) stock_mute_reset(s);
    else stock_mute_program(s);
  }, nullptr);
  return 1;
}

// "mute-options": "mute-options A B", the two option cells.
int mute_options_command(const char*) {
  static int a = -1, b = -1;
  ui_run([](void*) {
    auto* s = static_cast<Sequencer*>(stock_object("Sequencer"));
    if (s && s->mute_options) a = s->mute_options->first.value, b = s->mute_options->second.value;
  }, nullptr);
  printf("mute-options %d %d\n", a, b);
  return 1;
}

// "track-type T [N]": the stock type word of track T (from 1, in project order), set to N first:
// "track-type T N".
int track_type_command(const char* args) {
  static int t, type, set;
  set = sscanf(args, "%d %d", &t, &type);
  if (set < 1) return 0;
  static bool found;
  ui_run([](void*) {
    StockProject* p = stock_app().project;
    found = p && t >= 1 && t <= int(p->tracks.size());
    if (!found) return;
    if (set == 2) p->tracks[size_t(t - 1)]->type = type;
    type = p->tracks[size_t(t - 1)]->type;
  }, nullptr);
  if (!found) return 0;
  printf("track-type %d %d\n", t, type);
  return 1;
}

}  // namespace

const sim_command track_commands[] = {{"track", track_command},           {"arm", arm_command},
                                      {"tsync", tsync_command},           {"mute-entry", mute_entry_command},
                                      {"mute-options", mute_options_command}, {"track-type", track_type_command},
                                      {nullptr, nullptr}};
