// The project's bus tracks: one per submix bus, in bus order, each a track whose program is its
// bus's. The stock adds and removes them (`stock_add_bus_track`, `stock_remove_bus_track`,
// `stock_delete_track`); the project file keeps them as "bus-track" lines, bound at load to the
// mixer's bus programs in list order, so only buses the list holds while the project loads get
// theirs back.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "sim/stock/commands.h"
#include "sim/stock/mixer/mixer.h"
#include "sim/stock/sequences/event_edits.h"
#include "sim/stock/sequences/sequences.h"
#include "sim/stock/tracks/bus_tracks.h"

namespace {

constexpr uint32_t kBusColour = 0xFF6D17;
constexpr int kPointKind = 2, kProgramTarget = 257, kVolumeParam = 7;
constexpr int kSequencesRead = 128;

// Bus tracks read from a file, with the sequence (from 1) where each has automation, until the
// load has made its sequences.
std::vector<std::pair<StockTrack*, int>> pending_events;

StockTrack* bus_track_make(StockProgram* program) {
  auto* t = new StockTrack();
  stock_string_make(&t->name, program->name.data ? program->name.data : "Submix");
  t->type = 8;
  t->program = program;
  t->colour.value = int32_t(kBusColour);
  return t;
}

bool has_events(StockTrack* t, StockSequence* q) {
  StockClip* clip = q ? stock_event_list(q, t, 0) : nullptr;
  return clip && !clip->events.empty();
}

int first_sequence_with_events(StockTrack* t) {
  for (int i = 0; i < kSequencesRead; i++)
    if (StockSequence* q = stock_sequence_at(nullptr, i); q && has_events(t, q)) return i + 1;
  return 0;
}

}  // namespace

STOCK StockTrack* stock_add_bus_track(StockProject* p, StockProgram* program, int) {
  if (!p || !program) return nullptr;
  StockTrack* t = bus_track_make(program);
  p->bus_tracks.push_back(t);
  give_clips_of(t, nullptr, 0, 0);
  return t;
}

STOCK void stock_remove_bus_track(StockProject* p, StockTrack* t) {
  if (!p) return;
  for (size_t i = 0; i < p->bus_tracks.size(); i++)
    if (p->bus_tracks[i] == t) {
      p->bus_tracks.erase(p->bus_tracks.begin() + long(i));
      return;
    }
}

STOCK void stock_delete_track(StockTrack* t) {
  if (!t) return;
  stock_string_free(&t->name);
  delete t;
}

std::string bus_tracks_text(const StockProject& p) {
  std::string text;
  char line[96];
  if (p.bus_tracks.size() < 2) return text;
  for (size_t i = 0; i < p.bus_tracks.size(); i++) {
    StockTrack* t = p.bus_tracks[i];
    snprintf(line, sizeof line, "bus-track %zu colour %06x mute %d events %d\n", i + 1, unsigned(t->colour.value) & 0xffffff,
             t->mute & 1, first_sequence_with_events(t));
    text += line;
  }
  return text;
}

int bus_tracks_parse(StockProject* p, const char* line) {
  int n, mute, events, used = 0;
  unsigned rgb;
  if (sscanf(line, "bus-track %d colour %x mute %d events %d%n", &n, &rgb, &mute, &events, &used) != 4 || line[used])
    return 0;
  if (n != int(p->bus_tracks.size()) + 1) return 1;  // out of order: not the stock's
  StockProgram* program = n == 1 ? (p->submixes.empty() ? nullptr : p->submixes[0]) : mixer_bus(n);
  if (!program) return 1;  // the mixer does not list that bus
  StockTrack* t = bus_track_make(program);
  t->colour.value = int32_t(rgb);
  t->mute = mute & 1;
  p->bus_tracks.push_back(t);
  if (events > 0 && events <= kSequencesRead) pending_events.push_back({t, events});
  return 1;
}

// A bus track's automation: one volume point in its clip of the sequence (the stock keeps bus
// tracks' clips as it does other tracks').
void bus_tracks_loaded(StockProject*) {
  for (auto [t, s] : pending_events) {
    StockSequence* q = sequence_of(s - 1);
    if (!q) continue;
    StockEvent e{};
    e.kind = kPointKind;
    e.target = kProgramTarget;
    e.param = kVolumeParam;
    e.value = 0.5f;
    ClipRef clip = clip_make({e});
    stock_set_clip(q, &clip, t, 0);
    stock_release_ref(clip.control);
  }
  pending_events.clear();
}

namespace {

// "bus-tracks": "bus-tracks N", then each "bus-track I \"NAME\" colour=RRGGBB mute=M events=S"
// (S the first sequence, from 1, where it has events; 0 none). "bus-tracks I colour RRGGBB" and
// "bus-tracks I mute M" change bus track I (from 1) as the user would.
int bus_tracks_command(const char* args) {
  static int index, value;
  static char what[16];
  unsigned rgb = 0;
  if (sscanf(args, "%d %15s %x", &index, what, &rgb) == 3) {
    value = int(rgb);
    if (strcmp(what, "colour") && strcmp(what, "mute")) return 0;
    if (!strcmp(what, "mute")) sscanf(args, "%d %15s %d", &index, what, &value);
    ui_run([](void*) {
      StockProject* p = stock_app().project;
      if (!p || index < 1 || size_t(index) > p->bus_tracks.size()) return;
      StockTrack* t = p->bus_tracks[size_t(index - 1)];
      if (!strcmp(what, "colour")) t->colour.value = value;
      else t->mute = uint8_t(value & 1);
    }, nullptr);
  } else if (args[0]) {
    return 0;
  }
  ui_run([](void*) {
    StockProject* p = stock_app().project;
    size_t n = p ? p->bus_tracks.size() : 0;
    printf("bus-tracks %zu\n", n);
    for (size_t i = 0; i < n; i++) {
      StockTrack* t = p->bus_tracks[i];
      printf("bus-track %zu \"%s\" colour=%06x mute=%d events=%d\n", i + 1, t->name.data ? t->name.data : "",
             unsigned(t->colour.value) & 0xffffff, t->mute & 1, first_sequence_with_events(t));
    }
  }, nullptr);
  return 1;
}

}  // namespace

const sim_command bus_track_commands[] = {{"bus-tracks", bus_tracks_command}, {nullptr, nullptr}};
