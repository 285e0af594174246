// The song conversion's hooks: the per-sequence properties taken along, the first part's RT Swing
// copied and every part's pad mutes written as pad-mute points, in one undo step.
#include <pthread.h>

#include <cstdlib>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/gate.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "tracks/trkmute/trkmute.h"

namespace {

namespace L = stock_layout;
constexpr int kPadMuteParam = 526, kMaxSteps = 65536, kMaxNodes = 1024;

using group_record = trkmute_song_group;
using clip_ref = trkmute_song_clip;
using clip_key = trkmute_song_clip_key;
// Filled by one read of the stock's bytes, so the order and size of the fields must match them.
struct swing_values {
  int64_t amount;
  float a, b;
};
static_assert(sizeof(swing_values) == L::swing_size && sizeof(clip_key) == L::clipkey_size);

const trkmute_song_stock* stock;
const trkmute_song_stock& S() { return *stock; }

// The conversion in progress: its target and what the target was before.
struct {
  // 1 just while step_hook runs the stock step; a conversion outside of it is not recorded.
  int on;
  uintptr_t target, root;
  int used;
} conversion;

trkmute_song_table table;  // sized to each song on the UI thread, freed when it is converted
bool parts_short;          // some part's pad mutes could not be written: the user is told

// A missing sequence, an unreadable or empty name and the name "(unused)" all count as not in use.
bool used(uintptr_t sequence) {
  char name[16];
  return sequence && peek_string(sequence + L::sequence_name, name, sizeof name) > 0 && strcmp(name, "(unused)");
}
uintptr_t list_root(uintptr_t sequence) { return sequence ? peek_ptr(sequence + L::seq_clip_tree + L::rb_parent) : 0; }
int sequence_index(uintptr_t sequence) { return sequence ? int(peek_u32(sequence + L::sequence_index, uint32_t(-1))) : -1; }

void convert_hook(uintptr_t c, uintptr_t project, uintptr_t target, uintptr_t song, uintptr_t props) {
  uintptr_t ours = trkmute_writer() ? trkmute_perseq_props() : 0;
  // The flag is one byte, so the rest of the word read is masked off. With any other value the
  // caller's own properties are passed on.
  if (ours && (peek_u32(ours + L::perseq_flag, 0) & 0xff) == 1) {
    bkn_log("trkmute: convert: flag %p -> %p (track mutes come along)\n", reinterpret_cast<void*>(props),
            reinterpret_cast<void*>(ours));
    props = ours;
  }
  S().stock_convert(c, project, target, song, props);
  if (!conversion.on) return;
  // Taken right after the stock conversion returns and before the rest of the stock step has run;
  // step_hook compares this state with the one after the step.
  conversion.target = peek_ptr(c + L::songconv_target);
  conversion.root = list_root(conversion.target);
  conversion.used = conversion.target ? used(conversion.target) : 1;
}

// The project's current song: its steps (begin) and their count.
uintptr_t song_steps(uintptr_t project, int* count) {
  int index = int(peek_u32(project + L::project_song_index, 0));
  uintptr_t song = 0;
  // A negative index selects the song held in the project itself, others an entry of the song
  // array. An index past its end leaves song at 0, which gives a count of 0.
  if (index < 0) {
    song = project + L::project_song;
  } else {
    uintptr_t b = peek_ptr(project + L::project_songs), e = peek_ptr(project + L::project_songs + 8);
    if (b && e > b && uint64_t(index) < (e - b) / L::song_size) song = b + uint64_t(index) * L::song_size;
  }
  uintptr_t b = song ? peek_ptr(song + L::song_steps) : 0, e = song ? peek_ptr(song + L::song_steps + 8) : 0;
  uint64_t n = b && e > b ? (e - b) / L::song_step_size : 0;
  *count = int(n < kMaxSteps ? n : kMaxSteps);
  return b;
}

int64_t sequence_length(void* project, int index) {
  uintptr_t q = index >= 0 ? S().sequence_at(reinterpret_cast<uintptr_t>(project), index) : 0;
  int64_t len = 0;
  // -1 makes trkmute_song_parts skip the step, while a length of 0 keeps it as a part that takes
  // no time.
  if (!q || peek_bytes(&len, q + L::sequence_length, sizeof len) != 0) return -1;
  return len > 0 ? len : 0;
}

// One part's pad mutes of one track: the stored ones from its clip, the points at its tick 0.
void fill_part(uintptr_t project, uintptr_t sequence, uintptr_t track, trkmute_part* part) {
  *part = {};
  clip_ref r{0, 0};
  clip_key key{track, sequence, 0, 0};
  S().clip_lookup(&r, project, &key);
  if (r.clip) {
    auto* mutex = reinterpret_cast<pthread_mutex_t*>(r.clip + L::clip_mutex);
    pthread_mutex_lock(mutex);
    uintptr_t node = peek_ptr(r.clip + L::clip_values);
    for (int n = 0; node && n < kMaxNodes; n++, node = peek_ptr(node + L::value_next)) {
      int32_t f[3];
      // Leaves the loop rather than the function, so the mutex is still unlocked and the reference
      // released.
      if (peek_bytes(f, node + L::value_id, sizeof f) != 0) break;
      if (f[0] != kPadMuteParam || f[1] < 0 || f[1] > 127) continue;
      float v;
      memcpy(&v, &f[2], sizeof v);
      // stored notes that the clip has a value for the pad, muted that the value is above 0.5. Pad
      // 70 is bit 6 of word 1.
      part->stored[f[1] >> 6] |= uint64_t(1) << (f[1] & 63);
      if (v > 0.5f) part->muted[f[1] >> 6] |= uint64_t(1) << (f[1] & 63);
    }
    pthread_mutex_unlock(mutex);
  }
  if (r.control) S().release_ref(r.control);
  if (uintptr_t list = S().event_list(sequence, track, 0)) automate_notes_at(list, kPadMuteParam, 0, part->events);
}

// The parts of the song with each drum track's pad mutes; 0 when no part mutes a pad.
int read_parts(uintptr_t project, uintptr_t steps, int count, const uintptr_t* tracks, int drums) {
  auto* list = static_cast<trkmute_song_step*>(calloc(size_t(count), sizeof(trkmute_song_step)));
  if (!list || peek_bytes(list, steps, size_t(count) * sizeof *list) != 0) {
    free(list);
    return 0;
  }
  int cut = 0;
  auto ctx = reinterpret_cast<void*>(project);
  // Has a capacity but no arrays, so the first pass just counts. The real table is then made for
  // exactly that many parts and filled by a second pass.
  trkmute_song_table counting{kSongParts, nullptr, nullptr, nullptr};
  int parts = trkmute_song_parts(list, count, sequence_length, ctx, &counting, &cut);
  if (parts && !trkmute_song_table_make(&table, parts)) {
    bkn_log("trkmute: song export: no memory for %d parts -- pad mutes not written\n", parts);
    parts_short = true;
    parts = 0;
  }
  // The cut flag of the second pass says nothing new: it stops at the capacity the first pass has
  // found.
  int ignored;
  if (parts) parts = trkmute_song_parts(list, count, sequence_length, ctx, &table, &ignored);
  free(list);
  if (cut) {
    bkn_log("trkmute: song export: more than %d parts -- pad mutes of the rest not written\n", kSongParts);
    parts_short = true;
  }
  bool muted = false;
  for (int i = 0; i < parts; i++) {
    uintptr_t q = S().sequence_at(project, table.sequence[i]);
    for (int t = 0; t < drums; t++) {
      trkmute_part& p = trkmute_song_part(&table, t, i);
      fill_part(project, q, tracks[t], &p);
      muted |= (p.muted[0] | p.muted[1]) != 0;
    }
  }
  // The table stays allocated whatever is returned; step_hook frees it on both of its ways out.
  return muted ? parts : 0;
}

// Returns 1 when the program exists and all 128 notes could be read; otherwise notes must not be
// used.
int pad_notes(uintptr_t track, int32_t notes[128]) {
  uintptr_t program = peek_ptr(track + L::track_program);
  return program && peek_bytes(notes, program + L::program_pad_notes, 128 * sizeof(int32_t)) == 0;
}

int write_points(uintptr_t controller, uintptr_t target, const uintptr_t* tracks, int drums, int parts) {
  int total = 0;
  for (int t = 0; t < drums; t++) {
    uint64_t any[2] = {0, 0};
    for (int i = 0; i < parts; i++) {
      const trkmute_part& p = trkmute_song_part(&table, t, i);
      any[0] |= p.muted[0], any[1] |= p.muted[1];
    }
    // The number of pads muted in at least one part. trkmute_song_points writes at most one point
    // for each of them in each part, so 4 parts with 3 pads need room for 12.
    int pads = __builtin_popcountll(any[0]) + __builtin_popcountll(any[1]);
    if (!pads) continue;
    uintptr_t list = S().event_list(target, tracks[t], 0);
    int32_t notes[128];
    auto* points = list && pad_notes(tracks[t], notes)
                       ? static_cast<automation_point*>(calloc(size_t(parts) * size_t(pads), sizeof(automation_point)))
                       : nullptr;
    if (!points) {
      // The other tracks are still written; the flag makes tell_if_short inform the user at the
      // end.
      parts_short = true;
      bkn_log("trkmute: song export: track %d: no list (%p) -- %d pads not written\n", t + 1,
              reinterpret_cast<void*>(list), pads);
      continue;
    }
    int n = trkmute_song_points(&table, t, parts, notes, points);
    total += automate_add_points(controller, list, kPadMuteParam, points, n);
    free(points);
  }
  return total;
}

// A conversion that wrote fewer pad mutes than the song holds says so on the screen.
void tell_if_short() {
  if (!parts_short) return;
  // context_popup may be null, in which case -1 is logged.
  int shown = context_popup ? context_popup("Convert Song", "Not all pad mutes were written.") : -1;
  bkn_log("trkmute: song export: popup \"Not all pad mutes were written.\" -> %d\n", shown);
}

void step_hook(uintptr_t conv) {
  uintptr_t project = peek_ptr(conv + L::songstep_project), commands = peek_ptr(conv + L::songstep_commands);
  uintptr_t writer = peek_ptr(conv + L::songstep_writer);
  int count = 0;
  uintptr_t steps = project ? song_steps(project, &count) : 0;
  int first_index = count ? int(peek_u32(steps, uint32_t(-1))) : -1;
  uintptr_t first = first_index >= 0 ? S().sequence_at(project, first_index) : 0;
  uintptr_t controller = writer ? peek_ptr(writer + L::setter_controller) : 0;
  // The additions need a first sequence, bit 32 set in the song target, and a writer whose
  // controller has the same commands and project as this step. If one of these fails, the stock
  // step runs alone.
  if (!first || !(S().song_target(project) >> 32 & 1) || !writer || writer != trkmute_writer() || !controller ||
      peek_ptr(controller + L::controller_commands) != commands ||
      peek_ptr(controller + L::controller_project) != project)
    return S().stock_step(conv);

  uintptr_t tracks[kSongTracks];
  int drums = padroute_drum_tracks(tracks);
  swing_values swing[kSongTracks] = {};
  bool has_swing = false;
  for (int t = 0; t < drums; t++) {
    uintptr_t list = S().event_list(first, tracks[t], 0);
    // A failed read may have filled part of the values, so they are set back to zero.
    if (list && peek_bytes(&swing[t], list + L::clip_swing, sizeof swing[t]) != 0) swing[t] = {};
    has_swing |= swing[t].amount || swing[t].a != 0 || swing[t].b != 0;
  }
  parts_short = false;
  int parts = trkmute_padmutes_ready() ? read_parts(project, steps, count, tracks, drums) : 0;
  // With nothing to add, the stock step runs without a group of its own and conversion.on stays 0.
  // The table may still be allocated here when no part mutes a pad.
  if (!has_swing && !parts) {
    trkmute_song_table_free(&table);
    S().stock_step(conv);
    tell_if_short();
    return;
  }

  alignas(8) unsigned char name[L::stock_string_size], second[L::stock_string_size];
  S().string_make(name, "Convert\xC2\xA0Song\xC2\xA0To\xC2\xA0Sequence ");
  S().string_make(second, "");
  group_record group = S().group_begin(commands, name, second);
  // Target 0 and used 1 are the values that lead to no extras, in case the stock step never
  // reaches convert_hook.
  conversion = {1, 0, 0, 1};
  S().stock_step(conv);
  // Cleared at once, so a later conversion does not overwrite the record read below.
  conversion.on = 0;
  uintptr_t target = conversion.target;
  int used_now = used(target);
  uintptr_t root_now = list_root(target);
  // Extras are written once the stock is seen to have filled the target: by builds with by_root
  // when the root of its clip tree has changed, by the others when it went from unused to used.
  bool extras = S().by_root ? target && root_now != conversion.root : !conversion.used && used_now;
  if (debug_on())
    bkn_log("trkmute: song export: target %p used %d -> %d, root %p -> %p\n", reinterpret_cast<void*>(target),
            conversion.used, used_now, reinterpret_cast<void*>(conversion.root), reinterpret_cast<void*>(root_now));
  int copied = 0, written = 0;
  // As soon as one drum track has swing, all of them are set, so a track without it gets zeros.
  if (extras && has_swing)
    for (int t = 0; t < drums; t++)
      if (uintptr_t list = S().event_list(target, tracks[t], 0)) {
        S().set_list_swing(controller, list, swing[t].amount, swing[t].a, swing[t].b);
        copied++;
      }
  if (extras && parts) written = write_points(controller, target, tracks, drums, parts);
  trkmute_song_table_free(&table);
  // Closed after the last edit, so that the stock's changes, the swing and the points are undone
  // together. The two strings are freed after that, as the group was opened with them.
  S().group_end(&group);
  S().string_free(name);
  S().string_free(second);
  bkn_log("trkmute: song export: seq %d, first part seq %d: RT Swing of %d of %d tracks copied, %d pad mute events "
          "(%d parts)\n",
          sequence_index(target) + 1, first_index + 1, copied, drums, written, parts);
  tell_if_short();
}

}  // namespace

void trkmute_song_use(const trkmute_song_stock* s) { stock = s; }

const trkmute_song_hooks& trkmute_song_hook_set() {
  static constexpr trkmute_song_hooks hooks{convert_hook, step_hook};
  return hooks;
}

