/*
 * Changes automation points, a list's swing and whole sequences through commands that can be
 * performed, undone and performed again. Each edit builds a command holding one reference, submits
 * it to a command manager and then releases that reference. Converting a song first picks a target
 * sequence, then lays the song's steps end to end in fresh clips and keeps the old clips for undo.
 * The console commands at the end reach the project inside ui_run; their swing and point changes
 * write to the list directly, while convert-song goes through the command.
 */
#include "songs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands.h"
#include "core/builds/layout.h"
#include "objects.h"

namespace {

// Points are matched by content because commands hold copies, not list nodes. Only the low byte of
// kind counts, so 0x102 equals 2, and value must be exactly equal.
bool same_point(const StockEvent& a, const StockEvent& b) {
  return a.tick == b.tick && (a.kind & 0xff) == (b.kind & 0xff) && a.param == b.param && a.target == b.target &&
         a.value == b.value;
}

// A copy of the point goes in after the points of its tick.
void insert_point(StockClip* list, const StockEvent& e) {
  // at is the address of the link to change, so inserting at the front or into an empty list needs
  // no special case. The search relies on the list being sorted by tick.
  StockEvent** at = &list->points;
  while (*at && (*at)->tick <= e.tick) at = &(*at)->next;
  *at = new StockEvent{*at, e.tick, e.kind, e.target, e.value, e.param};
  list->point_count++;
}
void remove_point(StockClip* list, const StockEvent& e) {
  // Only the first equal point goes, so one of two duplicates stays; with no match the list and
  // its count are unchanged.
  for (StockEvent** at = &list->points; *at; at = &(*at)->next)
    if (same_point(**at, e)) {
      StockEvent* gone = *at;
      *at = gone->next;
      delete gone;
      list->point_count--;
      return;
    }
}

uint64_t no_merge(StockCommand*) { return 0; }
// The slots are found by position, so their order must hold. cls is pasted into the function
// names, so the three functions have to be declared before the macro is used.
#define VTABLE(name, cls)                                                                                           \
  const void* const name[] = {reinterpret_cast<const void*>(stock_##cls##_perform),                                 \
                              reinterpret_cast<const void*>(stock_##cls##_undo), nullptr,                           \
                              reinterpret_cast<const void*>(stock_##cls##_dtord), reinterpret_cast<const void*>(no_merge)}

// Falls back to the common command manager when the writer, its controller or the controller's own
// manager is null.
StockCommandManager* manager_of(AutomationParameterSetter* writer) {
  auto* controller = writer ? static_cast<StockController*>(writer->controller) : nullptr;
  return controller && controller->commands ? controller->commands : command_manager();
}

// ---- the point edit ----

struct PointEdit : StockCommand {
  StockClip* list;
  std::vector<StockEvent> remove, add;
};

}  // namespace

STOCK uint64_t stock_ptedit_perform(PointEdit* c) {
  for (const StockEvent& e : c->remove) remove_point(c->list, e);
  for (const StockEvent& e : c->add) insert_point(c->list, e);
  return 0;
}
// Reverses perform by swapping the two sets. A restored point goes behind others of its tick: with
// A and B both at tick 96, removing A and undoing it leaves B before A.
STOCK uint64_t stock_ptedit_undo(PointEdit* c) {
  for (const StockEvent& e : c->add) remove_point(c->list, e);
  for (const StockEvent& e : c->remove) insert_point(c->list, e);
  return 0;
}
STOCK uint64_t stock_ptedit_dtord(PointEdit* c) { return delete c, 0; }

namespace {
VTABLE(kPointEditVtable, ptedit);
}

// next is null, so the record is already a chain of one that stock_edit_events can take.
STOCK void stock_make_automation_event(StockEvent* out, int64_t tick, int param, int target, float value) {
  *out = {nullptr, tick, 2, target, value, param};
}

STOCK EventEditResult stock_edit_events(AutomationParameterSetter* writer, StockClip* list, const StockEvent* remove,
                                        const StockEvent* add, const StockEvent*, const StockString*,
                                        const StockString*, int, int) {
  // One chain may be null, which makes a pure insertion or a pure removal; with neither there is
  // no command to submit.
  if (!list || (!remove && !add)) return {nullptr, nullptr};
  auto* c = new PointEdit{};
  c->vtable = kPointEditVtable;
  c->refs = 1;
  c->list = list;
  // Both chains are copied, so the caller's records need not outlive the call.
  for (const StockEvent* e = remove; e; e = e->next) c->remove.push_back(*e);
  for (const StockEvent* e = add; e; e = e->next) c->add.push_back(*e);
  stock_submit_command(manager_of(writer), c, nullptr);
  // Drops the reference set by refs = 1. The command pointer returned below carries no reference
  // of its own.
  command_release(c);
  return {c, new ClipControl{nullptr, 1, 1, nullptr}};
}

// ---- swing ----

namespace {
struct SwingCommand : StockCommand {
  StockClip* list;
  ListSwing value, old;
};
}  // namespace

STOCK uint64_t stock_swing_perform(SwingCommand* c) {
  // The old swing is read at each perform, so a redo saves whatever the list holds at that moment.
  c->old = c->list->swing;
  c->list->swing = c->value;
  return 0;
}
STOCK uint64_t stock_swing_undo(SwingCommand* c) {
  c->list->swing = c->old;
  return 0;
}
STOCK uint64_t stock_swing_dtord(SwingCommand* c) { return delete c, 0; }

namespace {
VTABLE(kSwingVtable, swing);
}

// The writer serves only to find the command manager.
STOCK void stock_set_list_swing(AutomationParameterSetter* writer, StockClip* list, uint64_t amount, float a, float b) {
  if (!list) return;
  auto* c = new SwingCommand{};
  c->vtable = kSwingVtable;
  c->refs = 1;
  c->list = list;
  c->value = {amount, a, b};
  stock_submit_command(manager_of(writer), c, nullptr);
  command_release(c);
}

// ---- songs ----

namespace {

bool unused(const StockSequence* q) { return !strcmp(q->name.data, "(unused)"); }

const StockSong* current_song(const StockProject* p) {
  // A negative index means the project's own song. With two stored songs, index 1 gives the second
  // and index 2 gives null.
  if (p->song_index < 0) return &p->song;
  return size_t(p->song_index) < p->songs.size() ? &p->songs[size_t(p->song_index)] : nullptr;
}

}  // namespace

STOCK uint64_t stock_song_target(StockProject* p) {
  // Bit 32 tells index 0 apart from no target: index 3 returns 0x100000003. A chosen target that
  // does not exist returns 0 and does not fall back to the search for an unused sequence.
  if (p && p->song_target >= 0)
    return stock_sequence_at(p, p->song_target) ? uint64_t(1) << 32 | uint32_t(p->song_target) : 0;
  for (int i = 0; StockSequence* q = stock_sequence_at(p, i); i++)
    if (unused(q)) return uint64_t(1) << 32 | uint32_t(i);
  return 0;
}

// The target's clips become the parts one after the other: their note events, their points
// shifted by each part's start, and (with the properties' flag) the first part's stored values.
// The lists' swing is not taken along.
STOCK uint64_t stock_songconv_perform(SongConvertCommand* c) {
  StockSequence* target = c->target;
  ensure_clips(target);
  // The extra reference keeps the old clips alive for undo once the target's own are replaced
  // below.
  for (auto& [track, r] : target->clips) {
    c->before[track] = r;
    r.control->uses++;
  }
  c->name_before = target->name.data;
  c->length_before = target->length;
  std::map<StockTrack*, ClipRef> fresh;
  // Each project track gets a fresh clip, so a track that no step plays ends up empty in the
  // target. The clip's first reference is dropped further down, after stock_set_clip.
  for (StockTrack* t : c->project->tracks) {
    auto* clip = new StockClip{0, 0, PTHREAD_MUTEX_INITIALIZER, nullptr};
    fresh[t] = {clip, new ClipControl{nullptr, 1, 1, clip}};
  }
  int64_t start = 0;
  bool first = true;
  for (const SongStep& step : c->song.steps) {
    StockSequence* q = stock_sequence_at(c->project, step.sequence);
    // A missing sequence, or the target itself, is left out and takes up no time.
    if (!q || q == target) continue;
    ensure_clips(q);
    // Repeats below 2 play once. start moves on after each pass: a 3840-tick sequence played twice
    // and then a 1920-tick one start at 0, 3840 and 7680, and the target becomes 9600 long.
    for (int r = 0; r < (step.repeats < 2 ? 1 : step.repeats); r++, start += q->length) {
      for (auto& [t, ref] : fresh) {
        // find does not add an entry to the source. A track without a clip adds nothing, but the
        // part's time still passes.
        auto it = q->clips.find(t);
        if (it == q->clips.end() || !it->second.clip) continue;
        StockClip* from = it->second.clip;
        ref.clip->events += from->events;
        for (StockEvent* e = from->points; e; e = e->next) {
          StockEvent moved = *e;
          moved.tick += start;
          insert_point(ref.clip, moved);
        }
        // Stored values have no tick to shift, so they come from the first pass only; first is
        // cleared after all tracks have been through it.
        if (first && c->props && (c->props->flag & 1))
          for (ClipValue* v = from->values; v; v = v->next) clip_value_set(ref.clip, v->id, v->target, v->value);
      }
      first = false;
    }
  }
  for (auto& [t, ref] : fresh) {
    stock_set_clip(target, &ref, t, 0);
    stock_release_ref(ref.control);
  }
  // If no step could be used, start is still 0 and the target keeps its length.
  target->length = start > 0 ? start : target->length;
  sequence_set_name(target, "Song");
  return 0;
}
STOCK uint64_t stock_songconv_undo(SongConvertCommand* c) {
  for (auto& [track, r] : c->before) {
    stock_set_clip(c->target, &r, track, 0);
    stock_release_ref(r.control);
  }
  // The references were released above, so the map is emptied to keep the destructor from
  // releasing them again; a redo fills it anew.
  c->before.clear();
  sequence_set_name(c->target, c->name_before.c_str());
  c->target->length = c->length_before;
  return 0;
}
STOCK uint64_t stock_songconv_dtord(SongConvertCommand* c) {
  // Holds entries only if the conversion was performed and not undone since.
  for (auto& [track, r] : c->before) stock_release_ref(r.control);
  delete c;
  return 0;
}

namespace {
VTABLE(kSongConvVtable, songconv);
#undef VTABLE
}  // namespace

STOCK void stock_convert_song(SongConvertCommand* c, StockProject* p, StockSequence* target, const StockSong* song,
                              PerSeqProps* props) {
  c->vtable = kSongConvVtable;
  c->refs = 1;
  c->target = target;
  c->project = p;
  // The song is copied, so later edits to its steps do not change a redo; target, project and
  // props stay plain pointers.
  c->song = *song;
  c->props = props;
}

STOCK void stock_song_convert(SongConversion* conversion) {
  uint64_t target = stock_song_target(conversion->project);
  const StockSong* song = current_song(conversion->project);
  // Everything is checked before the command is made, so a conversion that cannot run leaves no
  // undo step.
  if (!(target >> 32 & 1) || !song || song->steps.empty()) return;
  // Static because the command keeps the pointer and a redo reads it after this function has
  // returned.
  static PerSeqProps own{};  // the stock's own: the flag off
  auto* c = new SongConvertCommand{};
  stock_convert_song(c, conversion->project, stock_sequence_at(conversion->project, int(uint32_t(target))), song,
                     &own);
  stock_submit_command(conversion->commands, c, nullptr);
  command_release(c);
}

namespace {

// "song [S[xR]...]": the project's own song becomes those steps (sequence S from 1, R repeats);
// then "song" and its steps.
int song_command(const char* args) {
  static StockSong song;
  static bool set;
  // The song is static and still holds the steps of the previous call.
  song.steps.clear();
  // "1x2 3" becomes {0, 2} and {2, 1}, as a step without x plays once. Text that is not a number
  // returns 0 before the project is touched.
  for (const char* at = args; *at;) {
    char* end;
    long s = strtol(at, &end, 10), r = 1;
    if (end == at) return 0;
    if (*end == 'x') {
      at = end + 1;
      r = strtol(at, &end, 10);
      if (end == at) return 0;
    }
    song.steps.push_back({int32_t(s - 1), int32_t(r)});
    at = end;
    while (*at == ' ') at++;
  }
  // Without arguments the project's song is only printed, not replaced by an empty one.
  set = *args != 0;
  static std::string line;
  ui_run([](void*) {
    StockProject* p = stock_app().project;
    if (set) p->song = song;
    line = "song";
    for (const SongStep& s : p->song.steps) line += " " + std::to_string(s.sequence + 1) + "x" + std::to_string(s.repeats);
  }, nullptr);
  printf("%s\n", line.c_str());
  return 1;
}

// "convert-song [N]": the Song screen converts the song (into sequence N from 1, else the first
// unused one); then "convert-song target=N" (0: none).
int convert_song_command(const char* args) {
  static int n;
  n = 0;
  if (*args && (sscanf(args, "%d", &n) != 1 || !stock_sequence_at(nullptr, n - 1))) return 0;
  static uint64_t target;
  ui_run([](void*) {
    StockProject* p = stock_app().project;
    // Without an argument n is 0, so this becomes -1 and stock_song_target searches for an unused
    // sequence.
    p->song_target = n - 1;
    // Read before converting: the conversion renames an "(unused)" target to "Song", so a later
    // search would miss it.
    target = stock_song_target(p);
    static SongConversion conversion;
    conversion = {p, command_manager(), static_cast<AutomationParameterSetter*>(stock_object("AutomationParameterSetter"))};
    stock_song_convert(&conversion);
  }, nullptr);
  printf("convert-song target=%d\n", target >> 32 ? int(uint32_t(target)) + 1 : 0);
  return 1;
}

// Takes numbers from 1 and returns null for a sequence or track out of range. It may create clips,
// so its callers run it inside ui_run.
StockClip* list_at(int s, int t) {
  StockProject* p = stock_app().project;
  StockSequence* q = stock_sequence_at(p, s - 1);
  if (!q || t < 1 || t > int(p->tracks.size())) return nullptr;
  ensure_clips(q);
  return stock_event_list(q, p->tracks[size_t(t - 1)], 0);
}

// "swing S T [AMOUNT A B]": track T's swing in sequence S (from 1), set as the RT Swing screen
// sets it (no undo step) when given; then "swing S T AMOUNT A B".
int swing_command(const char* args) {
  static int s, t, n;
  static unsigned long long amount;
  static float a, b;
  n = sscanf(args, "%d %d %llu %f %f", &s, &t, &amount, &a, &b);
  // Either no swing values or all three; a partial set is refused.
  if (n != 2 && n != 5) return 0;
  static ListSwing now;
  static bool ok;
  ui_run([](void*) {
    StockClip* list = list_at(s, t);
    ok = list != nullptr;
    if (ok && n == 5) list->swing = {amount, a, b};
    if (ok) now = list->swing;
  }, nullptr);
  if (!ok) return 0;
  printf("swing %d %d %llu %g %g\n", s, t, static_cast<unsigned long long>(now.amount), double(now.a), double(now.b));
  return 1;
}

// "points S T [TICK PARAM TARGET VALUE]": adds an automation point to track T's list in sequence
// S (no undo step) when given; then "points S T" and each point as TICK:PARAM:TARGET:VALUE.
int points_command(const char* args) {
  static int s, t, n, param, target;
  static long long tick;
  static float value;
  n = sscanf(args, "%d %d %lld %d %d %f", &s, &t, &tick, &param, &target, &value);
  if (n != 2 && n != 6) return 0;
  static std::string line;
  static bool ok;
  ui_run([](void*) {
    StockClip* list = list_at(s, t);
    ok = list != nullptr;
    if (!ok) return;
    // The record's order is tick, kind, target, value, param, which differs from the order of the
    // command's arguments.
    if (n == 6) insert_point(list, {nullptr, tick, 2, target, value, param});
    line = "points " + std::to_string(s) + " " + std::to_string(t);
    // The longest point takes 58 characters: a space, a 20-character tick, two 11-character
    // integers, a 12-character value and three colons.
    char point[64];
    for (StockEvent* e = list->points; e; e = e->next) {
      snprintf(point, sizeof point, " %lld:%d:%d:%g", static_cast<long long>(e->tick), e->param, e->target,
               double(e->value));
      line += point;
    }
  }, nullptr);
  if (!ok) return 0;
  printf("%s\n", line.c_str());
  return 1;
}

}  // namespace

const sim_command song_commands[] = {{"song", song_command},
                                     {"convert-song", convert_song_command},
                                     {"swing", swing_command},
                                     {"points", points_command},
                                     {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
// The offsets are fixed by stock_layout, so moving a field stops the build here.
static_assert(offsetof(StockEvent, next) == L::event_next && offsetof(StockEvent, tick) == L::event_tick &&
              offsetof(StockEvent, kind) == L::event_kind && offsetof(StockEvent, target) == L::event_target &&
              offsetof(StockEvent, value) == L::event_value && offsetof(StockEvent, param) == L::event_param &&
              sizeof(StockEvent) == L::event_size);
static_assert(offsetof(StockClip, points) == L::list_points && offsetof(StockClip, swing) == L::list_swing &&
              offsetof(StockClip, point_count) == L::list_count &&
              sizeof(ListSwing) == L::swing_size);
static_assert(offsetof(StockSequence, length) == L::sequence_length);
static_assert(offsetof(StockProject, song_index) == L::project_song_index &&
              offsetof(StockProject, song) == L::project_song && offsetof(StockProject, songs) == L::project_songs &&
              sizeof(StockSong) == L::song_size && offsetof(StockSong, steps) == L::song_steps &&
              sizeof(SongStep) == L::song_step_size);
static_assert(offsetof(SongConvertCommand, target) == L::songconv_target &&
              offsetof(SongConversion, project) == L::songstep_project &&
              offsetof(SongConversion, commands) == L::songstep_commands &&
              offsetof(SongConversion, writer) == L::songstep_writer);
static_assert(offsetof(StockProgram, pad_note) == L::program_pad_note);
