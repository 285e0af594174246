// The stock's sequencer thread and the players it restores tracks through. A track has a player
// and so has each clip it plays; the restore context's slot links the track's player and the clip
// links its own, each at a distance into the player (layout.h's build traits). SIM_RESTORE_DECOYS
// puts decoys there: players of another class laid out the same, which the stock restore reads
// as players (a stock fault, which the device would crash on).
#include "sim/stock/sequences/restore.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/project/project.h"
#include "sim/stock/sequences/sequences.h"
#include "sim/stock/stock.h"
#include "sim/stock/tracks/mutes.h"

namespace L = stock_layout;
constexpr int kRestoreProgramTarget = 257, kRestoreVolumeParam = 7;

// A player's cursor: the sequence it last played from.
struct PlayerCursor {
  virtual ~PlayerCursor();
  int32_t sequence = -1;
};
PlayerCursor::~PlayerCursor() = default;

struct PlayerBase {
  virtual ~PlayerBase();
  virtual const char* kind() const = 0;
  int32_t plays = 0;
  unsigned char body[L::stand_in.player_second - 16] = {};
  PlayerCursor cursor;
};
PlayerBase::~PlayerBase() = default;
struct TrackPlayer : PlayerBase {
  const char* kind() const override;
};
const char* TrackPlayer::kind() const { return "TrackPlayer"; }
struct ClipPlayer : PlayerBase {
  const char* kind() const override;
};
const char* ClipPlayer::kind() const { return "ClipPlayer"; }
struct DecoyPlayer : PlayerBase {
  const char* kind() const override;
};
const char* DecoyPlayer::kind() const { return "decoy"; }

namespace {

// Never destroyed: the thread waits on them while the process exits.
struct handoff {
  std::mutex mu;
  std::condition_variable cv;
  void (*job)(void*) = nullptr;
  void* arg = nullptr;
};
handoff& h = *new handoff;
std::once_flag started;
std::map<StockTrack*, PlayerBase*> track_players;  // the sequencer thread's
int restores, faults;

bool decoys(const char* which) {
  const char* v = getenv("SIM_RESTORE_DECOYS");
  return v && (!strcmp(v, which) || !strcmp(v, "all"));
}

void sequencer_loop() {
  std::unique_lock lock(h.mu);
  for (;;) {
    h.cv.wait(lock, [] { return h.job != nullptr; });
    lock.unlock();
    h.job(h.arg);
    lock.lock();
    h.job = nullptr;
    h.arg = nullptr;
    h.cv.notify_all();
  }
}

// Runs fn on the sequencer thread and waits for it.
void on_sequencer(void (*fn)(void*), void* arg) {
  std::call_once(started, [] { std::thread(sequencer_loop).detach(); });
  std::unique_lock lock(h.mu);
  h.cv.wait(lock, [] { return h.job == nullptr; });
  h.job = fn;
  h.arg = arg;
  h.cv.notify_all();
  h.cv.wait(lock, [arg] { return h.arg != arg; });
}

void* link_into(PlayerBase* p, size_t into) { return reinterpret_cast<char*>(p) + into; }
PlayerBase* player_at(void* link, size_t into) {
  return reinterpret_cast<PlayerBase*>(static_cast<char*>(link) - into);
}

PlayerBase* make_player(bool track) {
  if (decoys(track ? "track" : "clip")) return new DecoyPlayer();
  return track ? static_cast<PlayerBase*>(new TrackPlayer()) : new ClipPlayer();
}

// A player read where the stock expects one of that class.
bool plays_as(PlayerBase* p, const char* kind, int sequence) {
  if (strcmp(p->kind(), kind)) {
    char line[96];
    snprintf(line, sizeof line, "stock-fault %s %p read a decoy\n", kind, static_cast<void*>(p));
    fputs(line, stderr);
    trace_line(line);
    faults++;
    return false;
  }
  p->plays++;
  p->cursor.sequence = sequence;
  return true;
}

struct restore_job {
  int sequence;
  bool asked;
};

void restore_all(void* arg) {
  auto* j = static_cast<restore_job*>(arg);
  StockProject* p = stock_app().project;
  for (size_t i = 0; p && i < p->tracks.size(); i++) {
    StockTrack* t = p->tracks[i];
    ClipRef ref;
    ClipKey key{t, sequence_of(j->sequence), 1};
    stock_clip_lookup(&ref, p, &key);
    PlayerBase*& player = track_players[t];
    if (!player) player = make_player(true);
    if (ref.clip && !ref.clip->player) ref.clip->player = link_into(make_player(false), L::stand_in.player_clip);
    RestoreContext r{t, {{ref.clip, link_into(player, L::stand_in.player_slot)}}, {}};
#ifdef VAZ_STOCK_130
    stock_sequence_restore(&r, 0);
#else
    stock_sequence_restore(&r.part, nullptr, j->asked ? 1 : 0);
#endif
    stock_release_ref(ref.control);
  }
}

// "restores": how often the stock restored a track and read a decoy doing so.
int restores_command(const char*) {
  printf("restores calls=%d faults=%d\n", restores, faults);
  return 1;
}

StockTrack* track_number(int n) {
  StockProject* p = stock_app().project;
  return p && n >= 1 && size_t(n) <= p->tracks.size() ? p->tracks[size_t(n - 1)] : nullptr;
}

struct param_args {
  int track, id;
  float value;
  int set, live;
};

// "program-param T ID [V] [live]": track T's program parameter ID (target 257), set first to V
// as the user's edit (`stock_set_param`, an undo step) or, with live, as the playback writes it
// (`stock_apply_param`), on the UI thread: "program-param T ID VALUE".
int program_param_command(const char* args) {
  static param_args a;
  char how[8] = "";
  int n = sscanf(args, "%d %i %f %7s", &a.track, &a.id, &a.value, how);
  if (n < 2 || !track_number(a.track) || (n == 4 && strcmp(how, "live"))) return 0;
  a.set = n >= 3;
  a.live = n == 4;
  ui_run([](void*) {
    StockProgram* program = track_number(a.track)->program;
    if (a.set && a.live) stock_apply_param(program, 257, a.id, a.value);
    if (a.set && !a.live)
      stock_set_param(static_cast<AutomationParameterSetter*>(stock_object("AutomationParameterSetter")), program, 257,
                      a.id, a.value);
    a.value = stock_program_param(program, 257, a.id);
  }, nullptr);
  printf("program-param %d %#x %.4f\n", a.track, unsigned(a.id), double(a.value));
  return 1;
}

// "mod-rest T ID [V]": test hook until a ramp can write insert parameters: with V the library's
// `autoseq_note` of track T's lane ID (7, or an insert's parameter 12 with the slot's effect) on
// the UI thread; then its `autoseq_rest`: "mod-rest T ID R VALUE".
int mod_rest_command(const char* args) {
  static param_args a;
  static int known;
  auto note = library_function<void (*)(StockTrack*, int, StockEffect*, float)>("_Z12autoseq_notemimf");
  auto rest = library_function<int (*)(StockTrack*, int, float*)>("_Z12autoseq_restmiPf");
  int n = sscanf(args, "%d %i %f", &a.track, &a.id, &a.value);
  if (!note || !rest || n < 2 || !track_number(a.track)) return 0;
  a.set = n == 3;
  static decltype(note) note_fn;
  static decltype(rest) rest_fn;
  note_fn = note, rest_fn = rest;
  ui_run([](void*) {
    StockTrack* t = track_number(a.track);
    int slot = (a.id - 0x6000) >> 12;
    StockEffect* fx = a.id >= 0x6000 && slot < 4 ? t->program->inserts.slot[slot] : nullptr;
    if (a.set) note_fn(t, a.id, fx, a.value);
    known = rest_fn(t, a.id, &a.value);
  }, nullptr);
  printf("mod-rest %d %#x %d %.4f\n", a.track, unsigned(a.id), known, double(known ? a.value : 0.0f));
  return 1;
}

}  // namespace

void restore_tracks(int sequence, bool asked) {
  restore_job j{sequence, asked};
  on_sequencer(restore_all, &j);
}

bool restore_players(RestoreContext* r) {
  restores++;
  if (r->values.empty() || !r->values[0].clip) return true;
  StockClip* clip = r->values[0].clip;
  int sequence = sequence_current();
  if (!plays_as(player_at(r->values[0].player, L::stand_in.player_slot), "TrackPlayer", sequence)) return false;
  if (clip->player && !plays_as(player_at(clip->player, L::stand_in.player_clip), "ClipPlayer", sequence)) return false;
  clip->refs.clear();
  for (const StockEvent& e : clip->events)
    if (e.kind <= L::ev_kind_point) clip->refs.push_back(&e);
  // the volume starts where the sequence's lane of it starts, as playback would set it
  for (const StockEvent& e : clip->events)
    if (e.kind == L::ev_kind_point && e.target == kRestoreProgramTarget && e.param == kRestoreVolumeParam &&
        r->track->program) {
      owner_set_volume(&r->track->program->owner.gain, &r->track->program->owner.volume, e.value);
      break;
    }
  return true;
}

const sim_command restore_commands[] = {{"restores", restores_command},
                                        {"program-param", program_param_command},
                                        {"mod-rest", mod_rest_command},
                                        {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(PlayerBase, cursor) == L::stand_in.player_second);
static_assert(offsetof(StockClip, player) == L::clip_player && offsetof(StockClip, refs) == L::clip_refs);
static_assert(sizeof(ClipSlot) == L::restore_slot_size && offsetof(ClipSlot, clip) == L::restore_slot_clip &&
              offsetof(ClipSlot, player) == L::restore_slot_player);
