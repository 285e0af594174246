// The sequencer's event dispatch. The UI thread copies the note and lane events of the current
// sequence after each job; each audio period, while the transport runs, the events the playhead
// passed go to `stock_event_dispatch`: those before the loop's end through the play path, those
// after a wrap through the loop path (notes only after `seq-notes on`: the To Seq tests were
// written against a transport that plays none). The chase path (a start in the middle of a note) and a
// fourth caller (`seq-event other`: an audition of one event) dispatch events `seq-event`
// queues. A note plays on the track's program (`stock_program_note`), a lane's point goes to
// `stock_apply_automation_event`. The voice release, its preparation and the program's
// notifications count what they did (`dispatch`).
#include "sim/stock/sequences/event_dispatch.h"

#include "sim/stock/sequences/automation_apply.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "core/builds/layout.h"
#include "sim/stock/audio/voices.h"
#include "sim/stock/commands.h"
#include "sim/stock/objects.h"
#include "sim/stock/project/project.h"
#include "sim/stock/tracks/midi_notes.h"

namespace {

constexpr uint8_t kParamKind = 1, kPointKind = 2, kNoteKind = 3;
constexpr int32_t kTrackTarget = 256, kProgramTarget = 257, kMuteParam = 256;
constexpr int64_t kLongestStep = 960;  // a playhead that moved further was put there

struct Queued {
  DispatchPlayer* player;
  StockEvent event;
};
enum path { kPlay, kLoop, kChase, kOther };
const char* const kPathNames[] = {"play", "loop", "chase", "other"};

std::mutex mu;  // the copy, the queue and the loop, between the UI and the audio thread
std::vector<Queued> events;  // in tick order
std::vector<std::pair<path, Queued>> asked;
Sequencer* sequencer;
int64_t loop_start, loop_end;
int64_t last = -1;  // the playhead at the end of the last period (audio thread)
std::map<StockTrack*, DispatchPlayer*> players;  // UI thread; never freed
std::atomic<long> notes, points, releases, preps, posts;
// the running transport plays the sequence's notes too (`seq-notes on`; SIM_SEQ_NOTES=1 at start)
std::atomic<bool> play_notes{[] {
  const char* on = getenv("SIM_SEQ_NOTES");
  return on && !strcmp(on, "1");
}()};

DispatchPlayer* player_of(StockTrack* t) {
  DispatchPlayer*& p = players[t];
  if (!p) p = new DispatchPlayer{nullptr, t};
  return p;
}

bool in_project(const StockProject* p, StockTrack* t) { return std::find(p->tracks.begin(), p->tracks.end(), t) != p->tracks.end(); }

}  // namespace

// The paths into the dispatch: one call each.
STOCK void stock_seq_play_events(Sequencer* s, DispatchPlayer* p, const StockEvent* e, int64_t tick) {
  stock_event_dispatch(s, 0, p, tick, e, 0, 0);
  asm volatile("" ::: "memory");  // a call, not a tail jump: the call site stays a BL
}
STOCK void stock_seq_loop_events(Sequencer* s, DispatchPlayer* p, const StockEvent* e, int64_t tick) {
  stock_event_dispatch(s, 0, p, tick, e, 0, 0);
  asm volatile("" ::: "memory");
}
STOCK void stock_seq_chase_events(Sequencer* s, DispatchPlayer* p, const StockEvent* e, int64_t tick) {
  stock_event_dispatch(s, 0, p, tick, e, 0, 0);
  asm volatile("" ::: "memory");
}
STOCK void stock_seq_audition_event(Sequencer* s, DispatchPlayer* p, const StockEvent* e, int64_t tick) {
  stock_event_dispatch(s, 0, p, tick, e, 0, 0);
  asm volatile("" ::: "memory");
}

STOCK int stock_event_dispatch(Sequencer*, uint64_t, DispatchPlayer* player, int64_t, const StockEvent* e, uint64_t,
                               uint64_t) {
  StockProgram* program = player && player->track ? player->track->program : nullptr;
  if (!program || !e) return 0;
  if (player->render_mute && e->param == kMuteParam &&
      ((e->kind == kParamKind && e->target == kTrackTarget) ||
       (e->kind == kPointKind && (e->target == kTrackTarget || e->target == kProgramTarget)))) {
    *player->render_mute = e->value != 0 ? 1 : 0;
    return 1;
  }
  if (e->kind == kPointKind) {
    points++;
    stock_apply_automation_event(program, nullptr, e);
    return 1;
  }
  if (e->kind != kNoteKind) return 0;
  notes++;
  StockNoteEvent n{int8_t(e->note & 127), uint8_t(std::clamp(int(e->velocity * 127.0f + 0.5f), 1, 127)), 0, 0, 0, 0, 0, 0};
  return stock_program_note(program, player->track, &n);
}

STOCK void stock_post_event(StockListeners* listeners, int what, int, StockProgram*, const int32_t* pad) {
  listeners->posts++;
  listeners->what = what;
  listeners->last_pad = *pad;
  posts++;
}

extern "C" __attribute__((used)) void voice_release_body(StockVoice* v, int, int, float) {
  v->released = 1;
  v->state = kVoiceReleased;
  releases++;
}
extern "C" __attribute__((used)) void release_prep_body(void* prep) {
  ++*static_cast<int64_t*>(prep);
  preps++;
}

namespace {

void run(path how, const Queued& q) {
  const StockEvent* e = &q.event;
  switch (how) {
    case kPlay: return stock_seq_play_events(sequencer, q.player, e, e->tick);
    case kLoop: return stock_seq_loop_events(sequencer, q.player, e, e->tick);
    case kChase: return stock_seq_chase_events(sequencer, q.player, e, e->tick);
    case kOther: return stock_seq_audition_event(sequencer, q.player, e, e->tick);
  }
}

void play_range(path how, int64_t from, int64_t to) {
  const bool with_notes = play_notes.load();
  for (const Queued& q : events)
    if (q.event.tick >= from && q.event.tick < to && (with_notes || q.event.kind != kNoteKind)) run(how, q);
}

// "seq-event PATH T NOTE [VELOCITY]": a note of track T (from 1) goes through the dispatch path
// PATH (play, loop, chase, other) in the next audio period.
int seq_event_command(const char* args) {
  static char how[8];
  static int t, note, velocity;
  velocity = 100;
  if (sscanf(args, "%7s %d %d %d", how, &t, &note, &velocity) < 3 || note < 0 || note > 127) return 0;
  static int which;
  which = -1;
  for (int i = 0; i < 4; i++)
    if (!strcmp(how, kPathNames[i])) which = i;
  if (which < 0) return 0;
  static bool found;
  ui_run([](void*) {
    StockProject* p = stock_app().project;
    found = p && t >= 1 && t <= int(p->tracks.size());
    if (!found) return;
    Queued q{player_of(p->tracks[size_t(t - 1)]), note_event(0, note, float(velocity) / 127.0f, 240)};
    std::lock_guard lock(mu);
    sequencer = static_cast<Sequencer*>(stock_object("Sequencer"));
    asked.emplace_back(path(which), q);
  }, nullptr);
  if (!found) printf("error: seq-event: no track %d\n", t);
  else printf("seq-event %s queued\n", how);
  return 1;
}

// "seq-notes on|off": whether the running transport dispatches the current sequence's notes as
// well as its lanes' points: "seq-notes on|off".
int seq_notes_command(const char* args) {
  int on;
  if (!parse_on_off(args, &on)) return 0;
  play_notes = on;
  printf("seq-notes %s\n", args);
  return 1;
}

// "dispatch": what went through the dispatch and what the release functions did since the start.
int dispatch_command(const char*) {
  printf("dispatch notes=%ld points=%ld releases=%ld preps=%ld posts=%ld\n", notes.load(), points.load(),
         releases.load(), preps.load(), posts.load());
  return 1;
}

}  // namespace

void dispatch_follow() {
  std::vector<Queued> now;
  StockProject* p = stock_app().project;
  StockSequence* q = p ? sequence_of(sequence_current()) : nullptr;
  static ClipsSeen seen;
  bool same = clips_as_seen(&seen, p, q);  // the clips as the queue was made of them: it stays
  if (!same && q)
    for (const auto& [track, ref] : q->clips)
      if (ref.clip && in_project(p, track) && track->program)
        for (const StockEvent& e : ref.clip->events)
          if (e.kind == kNoteKind || e.kind == kPointKind) now.push_back({player_of(track), e});
  std::stable_sort(now.begin(), now.end(), [](const Queued& a, const Queued& b) { return a.event.tick < b.event.tick; });
  std::lock_guard lock(mu);
  sequencer = static_cast<Sequencer*>(stock_object("Sequencer"));
  loop_start = q ? q->loop_start : 0;
  loop_end = q ? q->loop_end : 0;
  if (!same) events.swap(now);
}

void dispatch_forget() {
  std::lock_guard lock(mu);
  events.clear();
  asked.clear();
}

void dispatch_period(int) {
  std::lock_guard lock(mu);
  for (const auto& [how, q] : asked) run(how, q);
  asked.clear();
  if (!sequencer) return;
  int64_t now = sequencer->transport->position, from = last;
  last = now;
  if (!(sequencer->transport->running & 1) || from < 0) return;
  if (now >= from) {
    if (now - from <= kLongestStep) play_range(kPlay, from, now);
  } else if (loop_end > loop_start && from - now < loop_end - loop_start) {  // round the loop
    play_range(kPlay, from, loop_end);
    play_range(kLoop, loop_start, now);
  }
}

const sim_command dispatch_commands[] = {
    {"seq-event", seq_event_command}, {"seq-notes", seq_notes_command}, {"dispatch", dispatch_command},
    {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(DispatchPlayer, track) == L::dispatch_player_track && offsetof(StockEvent, kind) == L::ev_kind &&
              offsetof(StockEvent, flag) == L::ev_flag && offsetof(StockEvent, note) == L::ev_note &&
              L::ev_kind_note == kNoteKind);
static_assert(offsetof(StockVoice, owner) == L::pvoice_owner && offsetof(StockVoice, state) == L::pvoice_state &&
              kVoiceReleased == L::pvoice_released);
static_assert(offsetof(StockPadInstrument, release_prep) == L::instr_release_prep &&
              offsetof(StockPadInstrument, pad_index) == L::instr_pad_index);
static_assert(offsetof(DrumProgram, voices_begin) == L::stand_in.drum_voices &&
              offsetof(DrumProgram, voices_end) == L::stand_in.drum_voices + L::drum_voices_end &&
              offsetof(DrumProgram, listeners) == L::stand_in.drum_voices + L::drum_listeners);
