/*
 * Flattens a song, a list of sequences with repeat counts, into one ordinary sequence, as a single
 * undoable command. The conversion picks a target sequence and the current song, fills a command
 * with them and submits it. Performing the command first saves the target's clips, name and
 * length, then builds new clips from the parts, and undo puts the saved state back. Clip
 * references are counted by hand, so each one taken has to be dropped on exactly one path. Two
 * text commands set the song and start the conversion on the UI thread.
 */
#include "sim/stock/sequences/songs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/objects.h"
#include "sim/stock/sequences/step_edit.h"

namespace {

uint64_t no_merge(StockCommand*) { return 0; }

}  // namespace

// ---- songs ----

namespace {

bool unused(const StockSequence* q) { return !strcmp(q->name.data, "(unused)"); }

// A negative index means the project's own song. An index past the end of the list gives null,
// which the caller has to check.
const StockSong* current_song(const StockProject* p) {
  if (p->song_index < 0) return &p->song;
  return size_t(p->song_index) < p->songs.size() ? &p->songs[size_t(p->song_index)] : nullptr;
}

}  // namespace

// Bit 32 is needed because index 0 is a valid target: sequence 0 comes back as 0x100000000, while
// plain 0 means none.
STOCK uint64_t stock_song_target(StockProject* p) {
  // A chosen target that does not exist gives 0; the search for an unused sequence is not tried
  // instead.
  if (p && p->song_target >= 0)
    return stock_sequence_at(p, p->song_target) ? uint64_t(1) << 32 | uint32_t(p->song_target) : 0;
  for (int i = 0; StockSequence* q = stock_sequence_at(p, i); i++)
    if (unused(q)) return uint64_t(1) << 32 | uint32_t(i);
  return 0;
}

// The target's clips become the parts one after the other: their events shifted by each part's
// start, and (with the properties' flag) the first part's stored values.
// The lists' swing is not taken along.
STOCK uint64_t stock_songconv_perform(SongConvertCommand* c) {
  StockSequence* target = c->target;
  ensure_clips(target);
  for (auto& [track, r] : target->clips) {
    // The extra reference keeps the old clips alive once the target lets go of them. The map must
    // be empty here, or an overwritten entry would lose its reference; undo clears it before a
    // redo.
    c->before[track] = r;
    r.control->uses++;
  }
  c->name_before = target->name.data;
  c->length_before = target->length;
  std::map<StockTrack*, ClipRef> fresh;
  for (StockTrack* t : c->project->tracks) fresh[t] = clip_make({}, false);
  int64_t start = 0;
  bool first = true;
  for (const SongStep& step : c->song.steps) {
    StockSequence* q = stock_sequence_at(c->project, step.sequence);
    // A skipped step takes up no time and leaves `first` set, so the first part that is really
    // used supplies the stored values.
    if (!q || q == target) continue;
    ensure_clips(q);
    // Repeat counts below 2, zero and negative included, play once. For example, a 3840-tick part
    // twice and then a 1920-tick part start at 0, 3840 and 7680, and `start` ends at 9600.
    for (int r = 0; r < (step.repeats < 2 ? 1 : step.repeats); r++, start += q->length) {
      for (auto& [t, ref] : fresh) {
        auto it = q->clips.find(t);
        // A track without a clip in this part stays empty for its length, as `start` moves on
        // regardless.
        if (it == q->clips.end() || !it->second.clip) continue;
        StockClip* from = it->second.clip;
        for (StockEvent moved : from->events) {
          moved.tick += start;
          ref.clip->events.insert(moved);
          clip_edits++;
        }
        if (first && c->props && (c->props->flag & 1))
          for (ClipValue* v = from->values; v; v = v->next) clip_value_set(ref.clip, v->id, v->target, v->value);
      }
      first = false;
    }
  }
#ifdef VAZ_STOCK_130
  // Stock 1.3.0 gives the target a new clip table, used or not; `before` keeps the old clips.
  std::map<StockTrack*, ClipRef> table(fresh.begin(), fresh.end());
  // The target's own references go before the swap, while its table still lists the old clips; the
  // ones in `before` remain.
  for (auto& [t, r] : target->clips) stock_release_ref(r.control);
  target->clips.swap(table);
  // The swap goes past stock_set_clip, so Step Edit is made to take up the new clip here.
  stepedit_follow();
#else
  for (auto& [t, ref] : fresh) {
    stock_set_clip(target, &ref, t, 0);
    stock_release_ref(ref.control);
  }
#endif
  // With no usable part `start` is still 0, and the old length stays.
  target->length = start > 0 ? start : target->length;
  sequence_set_name(target, "Song");
  return 0;
}
STOCK uint64_t stock_songconv_undo(SongConvertCommand* c) {
  for (auto& [track, r] : c->before) {
    stock_set_clip(c->target, &r, track, 0);
    stock_release_ref(r.control);
  }
  // With the map empty, the delete function does not drop these references a second time.
  c->before.clear();
  sequence_set_name(c->target, c->name_before.c_str());
  c->target->length = c->length_before;
  return 0;
}
STOCK uint64_t stock_songconv_dtord(SongConvertCommand* c) {
  for (auto& [track, r] : c->before) stock_release_ref(r.control);
  delete c;
  return 0;
}

namespace {
// The slot order is fixed, since a command's functions are found by position: perform, undo, an
// empty slot, delete, merge.
const void* const kSongConvVtable[] = {
    reinterpret_cast<const void*>(stock_songconv_perform), reinterpret_cast<const void*>(stock_songconv_undo), nullptr,
    reinterpret_cast<const void*>(stock_songconv_dtord), reinterpret_cast<const void*>(no_merge)};
}  // namespace

STOCK void stock_convert_song(SongConvertCommand* c, StockProject* p, StockSequence* target, const StockSong* song,
                              PerSeqProps* props) {
  c->vtable = kSongConvVtable;
  c->refs = 1;
  c->target = target;
  c->project = p;
  // The song is copied, so a redo uses the same steps even if the project's song has changed
  // since; the other arguments are kept as pointers.
  c->song = *song;
  c->props = props;
}

STOCK void stock_song_convert(SongConversion* conversion) {
  uint64_t target = stock_song_target(conversion->project);
  const StockSong* song = current_song(conversion->project);
  // Without a target or any steps nothing is submitted, so no undo step appears.
  if (!(target >> 32 & 1) || !song || song->steps.empty()) return;
  // The command keeps a pointer to these properties and may be redone much later, so they have to
  // outlive this call.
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
  // The function given to ui_run captures nothing, so statics carry the parsed steps in and the
  // text out. "1x2 3" becomes {0, 2} and {2, 1}.
  static StockSong song;
  static bool set;
  song.steps.clear();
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
    p->song_target = n - 1;
    // Looked up before converting, because the conversion renames the target to "Song" and a later
    // search for an unused sequence would miss it.
    target = stock_song_target(p);
    static SongConversion conversion;
    conversion = {p, command_manager(), static_cast<AutomationParameterSetter*>(stock_object("AutomationParameterSetter"))};
    stock_song_convert(&conversion);
  }, nullptr);
  printf("convert-song target=%d\n", target >> 32 ? int(uint32_t(target)) + 1 : 0);
  return 1;
}

}  // namespace

const sim_command song_commands[] = {{"song", song_command},
                                     {"convert-song", convert_song_command},
                                     {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
// These checks stop the build when a field moves away from the offset the layout gives for it.
static_assert(offsetof(StockSequence, length) == L::sequence_length);
static_assert(offsetof(StockProject, song_index) == L::project_song_index &&
              offsetof(StockProject, song) == L::project_song && offsetof(StockProject, songs) == L::project_songs &&
              sizeof(StockSong) == L::song_size && offsetof(StockSong, steps) == L::song_steps &&
              sizeof(SongStep) == L::song_step_size);
static_assert(offsetof(SongConvertCommand, target) == L::songconv_target &&
              offsetof(SongConversion, project) == L::songstep_project &&
              offsetof(SongConversion, commands) == L::songstep_commands &&
              offsetof(SongConversion, writer) == L::songstep_writer);
