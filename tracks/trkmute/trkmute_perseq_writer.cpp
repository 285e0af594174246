// The per-sequence writer and the two parameter commands: the stock's writer object made once a
// project is loaded, every clip filled with the mutes it lacks, and the track and program mute
// commands bound to the sequence they were made in, so that an undo or redo in another sequence
// changes that sequence's stored mutes instead of the live ones.
#include <pthread.h>

#include <atomic>
#include <cstdlib>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "core/settings.h"
#include "sequencer/autoseq/autoseq.h"
#include "tracks/trkmute/trkmute.h"

namespace {

namespace L = stock_layout;
constexpr int kSequences = 128;
constexpr int kMuteParam = 256, kTrackTarget = 256, kProgramTarget = 257, kPadMuteParam = 526, kVolumeParam = 7;
constexpr int kKeepOrigin = 10;
constexpr int kMaxTracks = 64, kFillTries = 200;

// Passes of load_fill that found the writer busy; trkmute_loaded sets it back to 0 before it
// starts a new fill.
int fill_tries;
// 0 until first_load has constructed the writer; after that the same object is kept for later
// loads, so users compare its project with the loaded one.
std::atomic<uintptr_t> writer_object;
// A load that came before the writer, its project or the Sequencer was found (a load at start-up
// can outrun the object scan); the screen cycle runs it again once they are there.
std::atomic<bool> load_waiting;
const trkmute_perseq_stock* stock;
const trkmute_perseq_stock& S() { return *stock; }

// The object counts as the Sequencer while its first word is the expected vtable; otherwise the
// result is 0, which callers treat as not found.
uintptr_t sequencer() {
  uintptr_t s = stock ? S().sequencer() : 0;
  return s && peek_ptr(s) == S().sequencer_vtable ? s : 0;
}
int current_sequence() {
  uintptr_t s = sequencer();
  int i = s ? int(peek_u32(s + L::seq_current, uint32_t(-1))) : -1;
  return i >= 0 && i < kSequences ? i : -1;
}
// Counts the 8-byte entries between the begin and end pointers: 80 bytes give 10 sequences. A
// missing pointer or an end before the begin gives 0, and kSequences is the upper limit.
int sequence_count() {
  uintptr_t s = sequencer();
  uintptr_t b = s ? peek_ptr(s + L::seq_sequences) : 0, e = s ? peek_ptr(s + L::seq_sequences + 8) : 0;
  return b && e >= b ? int((e - b) / 8 < kSequences ? (e - b) / 8 : kSequences) : 0;
}

int bit_at(uintptr_t byte) {
  uint8_t b = 0;
  return peek_bytes(&b, byte, 1) == 0 ? b & 1 : 0;
}

// A clip with the control word of its reference. Whoever gets one must hand a non-zero control to
// release_ref, also when clip is 0.
struct clip_ref {
  uintptr_t clip, control;
};
struct clip_key {
  uintptr_t track, sequence;
  int32_t create, reserved;
};
static_assert(sizeof(clip_key) == L::clipkey_size);

// Returns an empty pair for a missing track or sequence. The stock fills r through the pointer, so
// the caller owns the reference it holds.
clip_ref lookup(uintptr_t project, uintptr_t track, int sequence) {
  clip_ref r{0, 0};
  uintptr_t q = S().sequence_at(project, sequence);
  if (!q || !track) return r;
  clip_key key{track, q, 1, 0};
  S().clip_lookup(&r, project, &key);
  return r;
}

// Holds the clip's mutex for the whole walk, so code that takes the same mutex cannot relink the
// nodes midway. It is released before the caller goes on to write.
int stored_value(uintptr_t clip, int target, int param, float* value) {
  auto* mutex = reinterpret_cast<pthread_mutex_t*>(clip + L::clip_mutex);
  pthread_mutex_lock(mutex);
  int found = trkmute_walk_value(peek_ptr(clip + L::clip_values), param, target, value);
  pthread_mutex_unlock(mutex);
  return found;
}

bool serves_current(uintptr_t w) { return w && peek_ptr(w + L::perseq_project) == padroute_project(); }
bool busy(uintptr_t w) { return bit_at(w + L::perseq_busy); }

// The drum track that plays a program.
uintptr_t track_of_program(uintptr_t program) {
  uintptr_t tracks[16];
  int n = padroute_drum_tracks(tracks);
  for (int i = 0; i < n; i++)
    if (peek_ptr(tracks[i] + L::track_program) == program) return tracks[i];
  return 0;
}

// Writes a mute into another sequence's clip (`mute`: 256 the track's, 257 the program's, 0-127 a
// pad's): 1 when a clip took it.
int write_stored(uintptr_t track, int mute, int sequence, float value) {
  // Pad 5 becomes target 5 with param 526, while 256 and 257 stay the target and use param 256.
  // The kind of mute is thus told by the target alone for tracks and programs, and by the param
  // for pads.
  int target = mute, param = mute >= 0 && mute < 128 ? kPadMuteParam : kMuteParam;
  uintptr_t w = writer_object.load(), project = padroute_project();
  if (!w || !track || !project) return 0;
  clip_ref r = lookup(project, track, sequence);
  if (r.clip) S().perseq_write(w, r.clip, target, param, value);
  bkn_log("trkmute: undo: %s %d mute %.0f into sequence %d (track %p clip %p)\n",
          param == kPadMuteParam ? "pad" : mute == kTrackTarget ? "track" : "program",
          param == kPadMuteParam ? mute + 1 : 0, double(value), sequence + 1, reinterpret_cast<void*>(track),
          reinterpret_cast<void*>(r.clip));
  // Released after the write and the log, since the reference is what holds the clip for them; 0
  // is then returned when there was no clip, which sends the command to the stock step.
  if (r.control) S().release_ref(r.control);
  return r.clip != 0;
}

// ---- the track parameter command ----

// A command made for another sequence (the explicit target) changes that sequence's stored mutes
// from its first execution on: the stock's first execution would change the live state instead.
void bind_first(uintptr_t c, size_t bound_at, size_t first_at, int bound, bool had_target) {
  *reinterpret_cast<uint8_t*>(c + bound_at) = uint8_t(bound);
  // A target that was there before and is gone now was taken by this very command. If it is still
  // pending, the command was no bindable mute and keeps its first execution.
  if (had_target && trkmute_target() < 0) *reinterpret_cast<uint8_t*>(c + first_at) &= uint8_t(~1);
}

void stpc_ctor_hook(uintptr_t c, uintptr_t track, int param, float value, float old) {
  // The stock constructor must run before bind_first, which writes into bytes of the object it has
  // just set up.
  S().stpc_ctor(c, track, param, value, old);
  // Read before trkmute_bind, which clears the target; afterwards it could not be told whether
  // there had been one.
  bool had_target = trkmute_target() >= 0;
  bind_first(c, L::stpc_bound, L::stpc_first, trkmute_bind(param == kMuteParam, current_sequence()), had_target);
}

// Gives the sequence whose stored mute is to change, or -1 for the stock step: when the wraps are
// incomplete, there is no writer yet, the parameter is not the mute, or the bound sequence is the
// current one.
int stpc_redirect(uintptr_t c) {
  if (!S().stpc_on || !writer_object.load() || int(peek_u32(c + L::stpc_param, 0)) != kMuteParam) return -1;
  return trkmute_redirect(*reinterpret_cast<uint8_t*>(c + L::stpc_bound), current_sequence(), sequence_count());
}

float f32_at(uintptr_t a) { return *reinterpret_cast<float*>(a); }

// Do writes the new value, undo the old one. A command bound to 3 and undone while sequence index
// 0 is current calls write_stored with track target 256, sequence index 2 and the old value.
uint64_t stpc_step(uintptr_t c, bool undo) {
  return trkmute_command_step({c, stpc_redirect(c), reinterpret_cast<uint8_t*>(c + L::stpc_first), undo,
                               peek_ptr(c + L::stpc_track), kTrackTarget, f32_at(c + (undo ? L::stpc_old : L::stpc_value)),
                               write_stored, undo ? S().stpc_undo : S().stpc_do});
}
uint64_t stpc_do_hook(uintptr_t c) { return stpc_step(c, false); }
uint8_t byte_at(uintptr_t c, size_t field) { return *reinterpret_cast<const uint8_t*>(c + field); }
// Commands of two sequences stay two undo steps.
uint64_t stpc_merge_hook(uintptr_t c, uintptr_t next) {
  return S().stpc_on && byte_at(c, L::stpc_bound) != byte_at(next, L::stpc_bound) ? 0 : S().stpc_merge(c, next);
}
uint64_t stpc_undo_hook(uintptr_t c) { return stpc_step(c, true); }

// ---- the program and pad parameter command ----

int sppc_int(uintptr_t c, size_t field) { return int(peek_u32(c + field, 0)); }
// A command whose origin is kKeepOrigin matches none of the three tests here, so it is stored as
// unbound with no curve and runs as the stock's.
bool program_mute(uintptr_t c) {
  return sppc_int(c, L::sppc_target) == kProgramTarget && sppc_int(c, L::sppc_param) == kMuteParam &&
         sppc_int(c, L::sppc_origin) != kKeepOrigin;
}
bool pad_mute(uintptr_t c) {
  int target = sppc_int(c, L::sppc_target);
  return target >= 0 && target < 128 && sppc_int(c, L::sppc_param) == kPadMuteParam &&
         sppc_int(c, L::sppc_origin) != kKeepOrigin;
}
bool program_volume(uintptr_t c) {
  return sppc_int(c, L::sppc_target) == kProgramTarget && sppc_int(c, L::sppc_param) == kVolumeParam &&
         sppc_int(c, L::sppc_origin) != kKeepOrigin;
}
// The sequence a pad mute belongs to: the pad mutes' stamp once they are ready.
int pad_sequence() { return trkmute_padmutes_ready() ? trkmute_padmute_stamp() : -1; }

void sppc_ctor_hook(uintptr_t c, uintptr_t program, int origin, int target, int param, float value, float old) {
  S().sppc_ctor(c, program, origin, target, param, value, old);
  bool had_target = trkmute_target() >= 0;
  // The kind is read back from the constructed object. Pad mutes take their sequence from the
  // stamp instead of trkmute_bind, so an explicit target stays pending and the first bit is left
  // alone.
  int bound = program_mute(c) ? trkmute_bind(1, current_sequence()) : pad_mute(c) ? pad_sequence() + 1 : 0;
  bind_first(c, L::sppc_bound, L::sppc_first, bound, had_target);
  // A volume command stores 1 + curve: curve 0 gives 1, while -1, also used when the autoseq
  // function is absent, gives 0. Other commands store 0.
  int curve = autoseq_volume_curve_here ? autoseq_volume_curve_here(track_of_program(program)) : -1;
  *reinterpret_cast<uint8_t*>(c + L::sppc_curve) = uint8_t(program_volume(c) ? 1 + curve : 0);
}

uint64_t sppc_step(uintptr_t c, bool undo) {
  bool pad = pad_mute(c);
  uintptr_t track = track_of_program(peek_ptr(c + L::sppc_program));
  float value = f32_at(c + L::sppc_value), old = f32_at(c + L::sppc_old);
  // Byte 1 means a volume command made with curve result 0. The step gets the values as from and
  // to, so an undo passes them the other way round; the stock step still runs below.
  if (S().sppc_on && *reinterpret_cast<uint8_t*>(c + L::sppc_curve) == 1 && autoseq_volume_step)
    autoseq_volume_step(track, undo ? value : old, undo ? old : value);
  // A pad mute is compared with the stamp, not with the Sequencer's current sequence, because its
  // bound byte came from the stamp as well.
  int target = S().sppc_on && writer_object.load() && (pad || program_mute(c))
                   ? trkmute_redirect(*reinterpret_cast<uint8_t*>(c + L::sppc_bound), pad ? pad_sequence() : current_sequence(),
                                      sequence_count())
                   : -1;
  return trkmute_command_step({c, target, reinterpret_cast<uint8_t*>(c + L::sppc_first), undo, track,
                               pad ? sppc_int(c, L::sppc_target) : kProgramTarget, undo ? old : value, write_stored,
                               undo ? S().sppc_undo : S().sppc_do});
}
uint64_t sppc_do_hook(uintptr_t c) { return sppc_step(c, false); }
uint64_t sppc_merge_hook(uintptr_t c, uintptr_t next) {
  // A merge would keep one bound byte and one curve byte for both commands, so a difference in
  // either one keeps them apart.
  bool apart = byte_at(c, L::sppc_bound) != byte_at(next, L::sppc_bound) || byte_at(c, L::sppc_curve) != byte_at(next, L::sppc_curve);
  return S().sppc_on && apart ? 0 : S().sppc_merge(c, next);
}
uint64_t sppc_undo_hook(uintptr_t c) { return sppc_step(c, true); }

// ---- the fill at a load ----

int fill_clips(uintptr_t project) {
  uintptr_t w = writer_object.load();
  uintptr_t begin = peek_ptr(project + L::project_tracks), end = peek_ptr(project + L::project_tracks + 8);
  // An empty or unreadable list gives 0 tracks, and a longer one is cut at kMaxTracks.
  int tracks = begin && end > begin ? int((end - begin) / 8 < kMaxTracks ? (end - begin) / 8 : kMaxTracks) : 0;
  int written = 0;
  for (int t = 0; t < tracks; t++) {
    uintptr_t track = peek_ptr(begin + 8 * uintptr_t(t)), program = track ? peek_ptr(track + L::track_program) : 0;
    if (!track) continue;
    for (int s = 0; s < sequence_count(); s++) {
      clip_ref r = lookup(project, track, s);
      if (!r.clip) continue;
      float v;
      // A stored value is left as it is; a missing one gets the live mute bit as 0.0 or 1.0.
      // written counts values, so a clip that lacks both mutes adds 2.
      if (!stored_value(r.clip, kTrackTarget, kMuteParam, &v))
        S().perseq_write(w, r.clip, kTrackTarget, kMuteParam, float(bit_at(track + L::track_mute))), written++;
      if (program && !stored_value(r.clip, kProgramTarget, kMuteParam, &v))
        S().perseq_write(w, r.clip, kProgramTarget, kMuteParam, float(bit_at(program + L::program_mute))), written++;
      // Each lookup holds its own reference, so it is released inside the loop, after the last
      // write to the clip.
      if (r.control) S().release_ref(r.control);
    }
  }
  return written;
}

void load_fill(void*) {
  uintptr_t w = writer_object.load(), project = padroute_project();
  // Checked on every pass, because the loaded project can change between two posts.
  if (!w || !serves_current(w)) return;
  if (busy(w)) {
    // Posts itself again instead of waiting, so the UI thread can go on. Busy passes 1 to 200 post
    // again; the 201st gives up, and then neither clips nor pad mutes are filled.
    if (++fill_tries <= kFillTries)
      ui_post(S().post, load_fill);
    else
      bkn_log("trkmute: fill: busy, gave up\n");
    return;
  }
  bkn_log("trkmute: fill: load, %d clips filled (tries %d)\n", fill_clips(project), fill_tries);
  trkmute_fill_padmutes(project);
}

void first_load(uintptr_t s, uintptr_t project) {
  uintptr_t props = peek_ptr(s + L::seq_perseq);
  uintptr_t owner = props ? peek_ptr(props + L::perseq_sequencer) : 0, arg = props ? peek_ptr(props + L::perseq_arg) : 0;
  int si = current_sequence();
  // The properties must point back to this very Sequencer. If any link does not hold, no writer is
  // made and writer_object stays 0, so a later load tries again.
  if (!props || owner != s || !arg || si < 0) {
    bkn_log("trkmute: perseq: checks failed (prop %p seq %p/%p arg %p si %d) -- stock\n", reinterpret_cast<void*>(props),
            reinterpret_cast<void*>(owner), reinterpret_cast<void*>(s), reinterpret_cast<void*>(arg), si);
    return;
  }
  void* object = calloc(1, L::perseq_writer_size);  // lives as long as the process: the stock keeps it
  if (!object) {
    bkn_log("trkmute: perseq: no memory -- stock\n");
    return;
  }
  uintptr_t w = reinterpret_cast<uintptr_t>(object);
  S().perseq_ctor(w, props, project, s, arg);
  // Stored before fill_clips, which takes the writer from here and would otherwise pass 0 to
  // perseq_write.
  writer_object.store(w);
  S().perseq_flag_set(props, 1);
  bkn_log("trkmute: fill: first load, %d clips filled\n", fill_clips(project));
  trkmute_fill_padmutes(project);
  // Comes after both fills, so the clips already hold their mutes when the writer is given the
  // current sequence.
  S().perseq_set_sequence(w, 0, si);
  bkn_log("trkmute: perseq: on (pspvu %p, sequence %d, flag %d)\n", object, si + 1, bit_at(props + L::perseq_flag));
}

// The number (from 1) of the drum track that plays a program, 0 none.
int drum_number(uintptr_t program) {
  uintptr_t tracks[16];
  int n = padroute_drum_tracks(tracks);
  for (int i = 0; i < n; i++)
    if (peek_ptr(tracks[i] + L::track_program) == program) return i + 1;
  return 0;
}

uintptr_t perseq_props() {
  uintptr_t s = sequencer();
  return s ? peek_ptr(s + L::seq_perseq) : 0;
}

}  // namespace

// Has to be called before anything here uses S(), which dereferences the pointer unchecked; the
// table must outlive the hooks.
void trkmute_perseq_use(const trkmute_perseq_stock* s) { stock = s; }

const trkmute_perseq_hooks& trkmute_perseq_hook_set() {
  static constexpr trkmute_perseq_hooks hooks{stpc_ctor_hook, stpc_do_hook, stpc_undo_hook, stpc_merge_hook,
                                              sppc_ctor_hook, sppc_do_hook, sppc_undo_hook, sppc_merge_hook};
  return hooks;
}

// ---- what the pad mutes use of the per-sequence writer ----

uintptr_t trkmute_perseq_writer() {
  // Gives 0 also when a writer exists but belongs to another project than the loaded one.
  uintptr_t w = writer_object.load();
  return w && serves_current(w) ? w : 0;
}
int trkmute_perseq_busy(uintptr_t w) { return busy(w); }
int trkmute_current_sequence() { return current_sequence(); }
int trkmute_sequence_count() { return sequence_count(); }
// Each result must go back through trkmute_clip_put once, or its reference is never released.
trkmute_clip trkmute_clip_get(uintptr_t project, uintptr_t track, int sequence) {
  clip_ref r = lookup(project, track, sequence);
  return {r.clip, r.control};
}
void trkmute_clip_put(trkmute_clip c) {
  if (c.control) S().release_ref(c.control);
}
int trkmute_clip_pads(uintptr_t clip, uint64_t keys[2], uint64_t muted[2]) {
  auto* mutex = reinterpret_cast<pthread_mutex_t*>(clip + L::clip_mutex);
  pthread_mutex_lock(mutex);
  int n = trkmute_walk_pads(peek_ptr(clip + L::clip_values), keys, muted);
  pthread_mutex_unlock(mutex);
  return n;
}
void trkmute_clip_write(uintptr_t clip, int target, int param, float value) {
  if (uintptr_t w = writer_object.load()) S().perseq_write(w, clip, target, param, value);
}

// ---- Explode's mutes ----

int trkmute_mute_in_seq(uintptr_t writer, uintptr_t track, int sequence) {
  // Returns 1 when a mute command was made for the sequence, 0 when it was muted already, and -1
  // when it cannot be done or no command came of it.
  int event = settings_mute_type();
  uintptr_t w = writer_object.load(), project = padroute_project();
  uintptr_t program = track ? peek_ptr(track + L::track_program) : 0;
  // The current sequence is refused because trkmute_redirect gives -1 for it, which would make the
  // mute a live change.
  if (!writer || !w || !serves_current(w) || !(event ? S().stpc_on : S().sppc_on) || !program || sequence < 0 ||
      sequence >= sequence_count() || sequence == current_sequence())
    return -1;
  clip_ref r = lookup(project, track, sequence);
  float stored = 0.0f;
  // A missing clip or a missing value counts as not muted.
  bool muted = r.clip && stored_value(r.clip, event ? kTrackTarget : kProgramTarget, kMuteParam, &stored) && stored >= 0.5f;
  if (r.control) S().release_ref(r.control);
  if (muted) return 0;
  // The target is set just before the stock setter, whose command constructor picks it up through
  // trkmute_bind. That the target is gone afterwards is the proof that a command was made.
  trkmute_set_target(sequence);
  if (event)
    S().set_track_param(writer, track, kMuteParam, &stored, 0, 1.0f);
  else
    S().set_param_ex(writer, program, kProgramTarget, kMuteParam, 0, 1.0f);
  bool consumed = trkmute_target() < 0;
  // Cleared in either case, so that an unused target cannot bind a later, unrelated mute.
  trkmute_set_target(-1);
  bkn_log("trkmute: Explode All Seqs: %s mute of track %p in sequence %d: %s\n", event ? "track" : "program",
          reinterpret_cast<void*>(track), sequence + 1, consumed ? "done" : "NO command");
  return consumed ? 1 : -1;
}

void trkmute_explode_mute(uintptr_t writer, uintptr_t program) {
  if (!writer || !program || !stock || !S().enabled) return;
  // 0 also stands for a program that no drum track plays; it then gets the program mute even when
  // the setting asks for the track's.
  int number = settings_mute_type() ? drum_number(program) : 0;
  if (number) {
    S().set_track_param(writer, track_of_program(program), kMuteParam, nullptr, 0, 1.0f);
    bkn_log("trkmute: Explode mutes track %d (Event)\n", number);
    return;
  }
  S().set_param(writer, program, kProgramTarget, kMuteParam, 1.0f);
}

// ---- developer command "tmpsq" ----

void trkmute_dev_psq(int value) {
  // The posted function captures nothing and reads the value from here, so of two quick calls both
  // may see the later value. Values other than 0 and 1 change nothing and just log the state.
  static std::atomic<int> asked;
  asked.store(value);
  if (!stock) return;
  ui_post(S().post, [](void*) {
    uintptr_t cf = S().setter(), props = perseq_props(), w = writer_object.load();
    if (!props) {
      bkn_log("trkmute: tmpsq: no flag (cf %p prop %p)\n", reinterpret_cast<void*>(cf), reinterpret_cast<void*>(props));
      return;
    }
    uintptr_t controller = cf ? peek_ptr(cf + L::setter_controller) : 0;
    bkn_log("trkmute: tmpsq: flag %d, project %p/%p, pspvu %p project %p\n", bit_at(props + L::perseq_flag),
            reinterpret_cast<void*>(controller ? peek_ptr(controller + L::controller_project) : 0),
            reinterpret_cast<void*>(padroute_project()), reinterpret_cast<void*>(w),
            reinterpret_cast<void*>(w ? peek_ptr(w + L::perseq_project) : 0));
    int n = asked.load();
    if ((n == 0 || n == 1) && S().enabled) {
      S().perseq_flag_set(props, n);
      bkn_log("trkmute: tmpsq: set %d -> now %d\n", n, bit_at(props + L::perseq_flag));
    }
  });
}

uintptr_t trkmute_perseq_props() {
  uintptr_t w = writer_object.load();
  return w && serves_current(w) ? perseq_props() : 0;
}

int trkmute_seq_mute_ok() {
  uintptr_t w = writer_object.load();
  return w && serves_current(w) && (settings_mute_type() ? S().stpc_on : S().sppc_on);
}

// The writer serves the loaded project and the Sequencer is found.
bool load_ready() {
  uintptr_t cf = trkmute_writer(), project = padroute_project();
  uintptr_t controller = cf ? peek_ptr(cf + L::setter_controller) : 0;
  return cf && project && controller && peek_ptr(controller + L::controller_project) == project && sequencer();
}

void trkmute_load_retry() {
  // Tested before the flag is taken: while the project is not ready, load_waiting stays set for
  // the next cycle.
  if (!stock || !S().enabled || !load_waiting.load() || !load_ready()) return;
  // The exchange lets one caller through, so a waiting load is posted once even if two cycles get
  // here together.
  if (load_waiting.exchange(false)) ui_post(S().post, [](void*) { trkmute_loaded(); });
}

void trkmute_loaded() {
  if (!stock || !S().enabled) return;
  uintptr_t project = padroute_project(), s = sequencer();
  if (!load_ready()) {
    bkn_log("trkmute: perseq: no writer/project yet (cf %p project %p)\n", reinterpret_cast<void*>(trkmute_writer()),
            reinterpret_cast<void*>(project));
    load_waiting.store(true);
    trkmute_screen_start();  // its cycle takes the load up again; it may not run yet
    return;
  }
  load_waiting.store(false);
  uintptr_t w = writer_object.load();
  if (!w) {
    first_load(s, project);
    return;
  }
  if (!serves_current(w))
    bkn_log("trkmute: perseq: project changed %p -> %p\n", reinterpret_cast<void*>(peek_ptr(w + L::perseq_project)),
            reinterpret_cast<void*>(project));
  fill_tries = 0;
  load_fill(nullptr);
}

