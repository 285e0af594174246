// The Song screen's steps: while it is in front a pad picks that pad's sequence and B3 adds the
// current sequence to the current song; the reset command maker clears a song as one undo step.
// Each row shows its sequence's own tempo: the project's global tempo is not shown there.
#include "sim/stock/sequences/song_steps.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/objects.h"
#include "sim/stock/project/undo.h"
#include "sim/stock/screens/lights.h"

namespace {

constexpr int kB3 = 14;
constexpr float kSequenceBpm = 120;  // a sequence's own tempo until the user sets another

__attribute__((noinline)) float sequence_tempo(int index) {
  StockSequence* q = sequence_of(index);
  return q ? q->tempo : kSequenceBpm;
}

bool song_in_front() {
  const char* front = screen_in_front();
  return front && !strcmp(front, "SongScreen");
}

Sequencer* sequencer() { return static_cast<Sequencer*>(stock_object("Sequencer")); }

StockSong* current_song(StockProject* p) {
  if (!p) return nullptr;
  if (p->song_index < 0) return &p->song;
  return size_t(p->song_index) < p->songs.size() ? &p->songs[size_t(p->song_index)] : nullptr;
}

struct SongResetCommand : StockCommand {
  StockSong* song;
  std::vector<SongStep> before;
};

uint64_t reset_perform(StockCommand* c) {
  auto* r = static_cast<SongResetCommand*>(c);
  r->before = r->song->steps;
  r->song->steps.clear();
  return 0;
}
uint64_t reset_undo(StockCommand* c) {
  auto* r = static_cast<SongResetCommand*>(c);
  r->song->steps = r->before;
  return 0;
}
uint64_t reset_delete(StockCommand* c) {
  delete static_cast<SongResetCommand*>(c);
  return 0;
}
uint64_t no_merge(StockCommand*) { return 0; }
const void* const kResetVtable[] = {reinterpret_cast<const void*>(reset_perform),
                                    reinterpret_cast<const void*>(reset_undo), nullptr,
                                    reinterpret_cast<const void*>(reset_delete), reinterpret_cast<const void*>(no_merge)};

// B3: the current sequence joins the song, played once (on the UI thread, after a pick).
void add_step(void*) {
  Sequencer* s = sequencer();
  StockSong* song = current_song(stock_app().project);
  if (!s || !song) return;
  song->steps.push_back({s->current, 1});
  char line[40];
  snprintf(line, sizeof line, "song add %d\n", s->current + 1);
  trace_line(line);
}

}  // namespace

// The tempo the render engine plays a sequence at while the global tempo is off (UI thread).
float song_sequence_tempo(int index) { return sequence_tempo(index); }

STOCK void stock_song_reset(SongResetRecord* record) {
  auto* c = new SongResetCommand{};
  c->vtable = kResetVtable;
  c->refs = 1;
  c->song = record->song;
  stock_submit_command(command_manager(), c, nullptr);
  command_release(c);
}

STOCK void stock_song_row_tempo(StockString* row, float bpm) {
  char text[24];
  snprintf(text, sizeof text, " %.1f BPM", double(bpm));
  StockString more{};
  stock_string_make(&more, text);
  stock_string_append(row, &more);
  stock_string_free(&more);
}

STOCK void stock_song_row_bpm(StockString* row, StockSequence* q) {
  stock_song_row_tempo(row, sequence_tempo(q->index));
  asm volatile("" ::: "memory");  // a call, not a tail jump: the call site stays a BL
}

void song_screen_on_note(int note, int velocity) {
  if (note != kB3 || !velocity || !song_in_front()) return;
  ui_post(add_step, nullptr);
}

void song_screen_on_pad(int pad, int velocity) {
  if (velocity && !lights_bank_held() && song_in_front()) seq_select_pick(lights_bank() * 16 + pad);
}

namespace {

// "song-tempo [global BPM | global off | seq N BPM]": the user sets the project's global tempo
// (and turns it on) or off, or sequence N's own tempo; then "song-tempo global=on|off BPM".
int song_tempo_command(const char* args) {
  static char what[8], value[16];
  static int n;
  static double bpm;
  static std::string line;
  what[0] = value[0] = 0;
  n = 0;
  if (*args) {
    if (sscanf(args, "global %15s", value) == 1) {
      snprintf(what, sizeof what, "global");
      if (strcmp(value, "off") && sscanf(value, "%lf", &bpm) != 1) return 0;
    } else if (sscanf(args, "seq %d %lf", &n, &bpm) == 2 && stock_sequence_at(nullptr, n - 1)) {
      snprintf(what, sizeof what, "seq");
    } else {
      return 0;
    }
  }
  ui_run([](void*) {
    StockProject* p = stock_app().project;
    if (!strcmp(what, "global") && !strcmp(value, "off")) {
      p->tempo_flags &= ~1u;
    } else if (!strcmp(what, "global")) {
      p->tempo_flags |= 1;
      p->global_tempo = float(bpm);
    } else if (!strcmp(what, "seq")) {
      if (StockSequence* q = sequence_of(n - 1)) q->tempo = float(bpm);
    }
    char out[64];
    snprintf(out, sizeof out, "song-tempo global=%s %.1f", p->tempo_flags & 1 ? "on" : "off", double(p->global_tempo));
    line = out;
  }, nullptr);
  printf("%s\n", line.c_str());
  return 1;
}

}  // namespace

const sim_command song_step_commands[] = {{"song-tempo", song_tempo_command}, {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(StockProject, tempo_flags) == L::project_tempo_flags &&
              offsetof(StockProject, global_tempo) == L::project_global_tempo);
static_assert(offsetof(SongScreen, owner) == L::songscr_owner && offsetof(SongResetRecord, project) == L::songreset_project &&
              offsetof(SongResetRecord, song) == L::songreset_song);
