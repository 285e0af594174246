// Mutes that belong to each sequence: the stock's per-sequence writer object made once a project
// is loaded, every clip filled with the mutes it lacks, and the track and program mute commands
// bound to the sequence they were made in, so that an undo or redo in another sequence changes
// that sequence's stored mutes instead of the live ones.
#include <pthread.h>

#include <atomic>
#include <cstdlib>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/gate.h"
#include "core/init.h"
#include "core/padroute.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/settings.h"
#include "tracks/trkmute.h"

namespace {

namespace L = stock_layout;
// Target 256 is the track's own mute and 257 the mute of the program it plays; both are stored in
// a clip under the same parameter number, so only the target tells them apart.
constexpr int kMuteParam = 256, kTrackTarget = 256, kProgramTarget = 257;
// kSequences and kMaxTracks cap what the loops below walk, whatever the stock's lists claim;
// kFillTries caps how often load_fill posts itself again.
constexpr int kSequences = 128, kMaxTracks = 64, kFillTries = 200;
// The AArch64 paciasp instruction, expected as the first word of a stock function before its
// address is relied on.
constexpr uint32_t kPaciasp = 0xd503233f;

uintptr_t base_addr;
// stpc_on and sppc_on become 1 only when the constructor, do and undo of their command are all
// wrapped.
int perseq_enabled, fill_on_load, stpc_on, sppc_on, fill_tries;
// Zero until first_load has built the object, and never replaced after that. The command hooks
// take zero to mean that the stock runs alone.
std::atomic<uintptr_t> writer_object;
stock_post_fn post_fn;

using ctor_stpc_fn = void (*)(uintptr_t c, uintptr_t track, int param, float value, float old);
using ctor_sppc_fn = void (*)(uintptr_t c, uintptr_t program, int origin, int target, int param, float value, float old);
using command_fn = uint64_t (*)(uintptr_t c);
ctor_stpc_fn stpc_ctor;
ctor_sppc_fn sppc_ctor;
command_fn stpc_do, stpc_undo, sppc_do, sppc_undo;
void (*perseq_ctor)(uintptr_t w, uintptr_t props, uintptr_t project, uintptr_t sequencer, uintptr_t arg);
void (*perseq_flag_set)(uintptr_t props, int on);
void (*perseq_set_sequence)(uintptr_t w, int zero, int sequence);
void (*perseq_write)(uintptr_t w, uintptr_t clip, int target, int param, float value);
void (*clip_lookup)(void* out, uintptr_t project, const void* key);
void (*release_ref)(uintptr_t control);
uintptr_t (*sequence_at)(uintptr_t project, int index);

// The object counts only if its first word is the stock's sequencer vtable, so a pointer to
// anything else reads as no sequencer.
uintptr_t sequencer() {
  uintptr_t s = context_sequencer_object();
  return s && peek_ptr(s) == stock_vtable(base_addr, VT_Sequencer) ? s : 0;
}
// Gives 0 to 127, or -1 for no sequencer, an unreadable index or one out of range; callers have to
// test for -1.
int current_sequence() {
  uintptr_t s = sequencer();
  int i = s ? int(peek_u32(s + L::seq_current, uint32_t(-1))) : -1;
  return i >= 0 && i < kSequences ? i : -1;
}
// The list is a begin and an end pointer over 8-byte entries, so a span of 40 bytes is 5
// sequences. A missing or inverted list gives 0.
int sequence_count() {
  uintptr_t s = sequencer();
  uintptr_t b = s ? peek_ptr(s + L::seq_sequences) : 0, e = s ? peek_ptr(s + L::seq_sequences + 8) : 0;
  return b && e >= b ? int((e - b) / 8 < kSequences ? (e - b) / 8 : kSequences) : 0;
}

int bit_at(uintptr_t byte) {
  uint8_t b = 0;
  return peek_bytes(&b, byte, 1) == 0 ? b & 1 : 0;
}

// clip_lookup writes this pair through a bare pointer, so the order of the fields is fixed. A
// control that is not zero has to go to release_ref once the clip is no longer used.
struct clip_ref {
  uintptr_t clip, control;
};
struct clip_key {
  uintptr_t track, sequence;
  int32_t create, reserved;
};
// The stock reads the key by address, so a size that differs from its own must stop the build.
static_assert(sizeof(clip_key) == L::clipkey_size);

// Both fields stay zero when the sequence or the track is missing. Otherwise the caller takes over
// the reference in control, even if it finds no use for the clip.
clip_ref lookup(uintptr_t project, uintptr_t track, int sequence) {
  clip_ref r{0, 0};
  uintptr_t q = sequence_at(project, sequence);
  if (!q || !track) return r;
  clip_key key{track, q, 1, 0};
  clip_lookup(&r, project, &key);
  return r;
}

// The clip's own mutex is held for the whole walk, because the list of values is read in place. A
// result of 0 means that the clip stores no such value, and then the value must not be used.
int stored_value(uintptr_t clip, int target, int param, float* value) {
  auto* mutex = reinterpret_cast<pthread_mutex_t*>(clip + L::clip_mutex);
  pthread_mutex_lock(mutex);
  int found = trkmute_walk_value(peek_ptr(clip + L::clip_values), param, target, value);
  pthread_mutex_unlock(mutex);
  return found;
}

// The writer keeps the project it was constructed with, so this turns false once another project
// is loaded.
bool serves_current(uintptr_t w) { return w && peek_ptr(w + L::perseq_project) == padroute_project(); }
bool busy(uintptr_t w) { return bit_at(w + L::perseq_busy); }

// The drum track that plays a program.
uintptr_t track_of_program(uintptr_t program) {
  uintptr_t tracks[16];
  int n = padroute_drum_tracks(tracks);
  // If two tracks play the same program, the first one found wins. The 0 for no match makes
  // write_stored refuse.
  for (int i = 0; i < n; i++)
    if (peek_ptr(tracks[i] + L::track_program) == program) return tracks[i];
  return 0;
}

// Writes a value into another sequence's clip: 1 when a clip took it.
int write_stored(uintptr_t track, int program, int sequence, float value) {
  int target = program ? kProgramTarget : kTrackTarget;
  uintptr_t w = writer_object.load(), project = padroute_project();
  if (!w || !track || !project) return 0;
  clip_ref r = lookup(project, track, sequence);
  if (r.clip) perseq_write(w, r.clip, target, kMuteParam, value);
  bkn_log("trkmute: undo: %s %d mute %.0f into sequence %d (track %p clip %p)\n", program ? "program" : "track", 0, double(value), sequence + 1, reinterpret_cast<void*>(track),
          reinterpret_cast<void*>(r.clip));
  // Released only after the write and the log line, as the reference is what keeps the clip in
  // place during both.
  if (r.control) release_ref(r.control);
  return r.clip != 0;
}

// ---- the track parameter command ----

void stpc_ctor_hook(uintptr_t c, uintptr_t track, int param, float value, float old) {
  // The stock constructor runs first and the bound byte is set afterwards, so the constructor
  // cannot overwrite it. The byte holds what trkmute_bind made of the sequence current at this
  // moment, which do and undo later compare with the one current then.
  stpc_ctor(c, track, param, value, old);
  *reinterpret_cast<uint8_t*>(c + L::stpc_bound) = uint8_t(trkmute_bind(param == kMuteParam, current_sequence()));
}

// Answers -1, no redirection, when there is no writer or the command changes some other parameter
// than the mute.
int stpc_redirect(uintptr_t c) {
  if (!writer_object.load() || int(peek_u32(c + L::stpc_param, 0)) != kMuteParam) return -1;
  return trkmute_redirect(*reinterpret_cast<uint8_t*>(c + L::stpc_bound), current_sequence(), sequence_count());
}

float f32_at(uintptr_t a) { return *reinterpret_cast<float*>(a); }

// Do and undo differ only in the value and the stock function they pass on: for a mute that went
// from 0 to 1, do hands over 1 and undo 0. The 0 after the track marks a track mute for
// write_stored.
uint64_t stpc_step(uintptr_t c, bool undo) {
  return trkmute_command_step({c, stpc_redirect(c), reinterpret_cast<uint8_t*>(c + L::stpc_first), undo,
                               peek_ptr(c + L::stpc_track), 0, f32_at(c + (undo ? L::stpc_old : L::stpc_value)),
                               write_stored, undo ? stpc_undo : stpc_do});
}
uint64_t stpc_do_hook(uintptr_t c) { return stpc_step(c, false); }
uint64_t stpc_undo_hook(uintptr_t c) { return stpc_step(c, true); }

// ---- the program and pad parameter command ----

bool program_mute(uintptr_t c) {
  // An unreadable target or parameter reads as 0 and so fails the test. Commands of origin 10 are
  // left to the stock.
  return int(peek_u32(c + L::sppc_target, 0)) == kProgramTarget && int(peek_u32(c + L::sppc_param, 0)) == kMuteParam &&
         int(peek_u32(c + L::sppc_origin, 0)) != 10;
}

// program_mute reads the fields from the object itself, so the stock constructor must have filled
// them before. Commands that are no program mute get a bound byte of 0.
void sppc_ctor_hook(uintptr_t c, uintptr_t program, int origin, int target, int param, float value, float old) {
  sppc_ctor(c, program, origin, target, param, value, old);
  *reinterpret_cast<uint8_t*>(c + L::sppc_bound) = uint8_t(program_mute(c) ? trkmute_bind(1, current_sequence()) : 0);
}

// The command knows its program but clips are found by track, so the track is searched anew at
// each step. The 1 after it makes write_stored use the program target.
uint64_t sppc_step(uintptr_t c, bool undo) {
  int target = writer_object.load() && program_mute(c)
                   ? trkmute_redirect(*reinterpret_cast<uint8_t*>(c + L::sppc_bound), current_sequence(), sequence_count())
                   : -1;
  return trkmute_command_step({c, target, reinterpret_cast<uint8_t*>(c + L::sppc_first), undo,
                               track_of_program(peek_ptr(c + L::sppc_program)), 1,
                               f32_at(c + (undo ? L::sppc_old : L::sppc_value)), write_stored,
                               undo ? sppc_undo : sppc_do});
}
uint64_t sppc_do_hook(uintptr_t c) { return sppc_step(c, false); }
uint64_t sppc_undo_hook(uintptr_t c) { return sppc_step(c, true); }

// ---- the fill at a load ----

int fill_clips(uintptr_t project) {
  uintptr_t w = writer_object.load();
  uintptr_t begin = peek_ptr(project + L::project_tracks), end = peek_ptr(project + L::project_tracks + 8);
  // An empty or inverted list gives 0 tracks, and the loop below then does nothing.
  int tracks = begin && end > begin ? int((end - begin) / 8 < kMaxTracks ? (end - begin) / 8 : kMaxTracks) : 0;
  int written = 0;
  for (int t = 0; t < tracks; t++) {
    uintptr_t track = peek_ptr(begin + 8 * uintptr_t(t)), program = track ? peek_ptr(track + L::track_program) : 0;
    if (!track) continue;
    for (int s = 0; s < sequence_count(); s++) {
      clip_ref r = lookup(project, track, s);
      if (!r.clip) continue;
      float v;
      // Only a missing value is written, so mutes already stored in the project survive. The live
      // mute bit serves as the start value.
      if (!stored_value(r.clip, kTrackTarget, kMuteParam, &v))
        perseq_write(w, r.clip, kTrackTarget, kMuteParam, float(bit_at(track + L::track_mute))), written++;
      // The same for the program, if the track has one. The result counts values, so a clip that
      // lacked both mutes adds 2.
      if (program && !stored_value(r.clip, kProgramTarget, kMuteParam, &v))
        perseq_write(w, r.clip, kProgramTarget, kMuteParam, float(bit_at(program + L::program_mute))), written++;
      if (r.control) release_ref(r.control);
    }
  }
  return written;
}

// The writer and the project are read again on each run, so a retry that was posted before a
// project change ends at the serves_current test.
void load_fill(void*) {
  uintptr_t w = writer_object.load(), project = padroute_project();
  if (!w || !serves_current(w)) return;
  if (busy(w)) {
    // While the writer is busy the fill goes back into the UI queue instead of waiting here. After
    // 200 retries the next busy answer ends it.
    if (++fill_tries <= kFillTries)
      ui_post(post_fn, load_fill);
    else
      bkn_log("trkmute: fill: busy, gave up\n");
    return;
  }
  bkn_log("trkmute: fill: load, %d clips filled (tries %d)\n", fill_clips(project), fill_tries);
}

void first_load(uintptr_t s, uintptr_t project) {
  uintptr_t props = peek_ptr(s + L::seq_perseq);
  // The back pointer must name this very sequencer; if it does not, the object is not what the
  // offsets expect and nothing is built.
  uintptr_t owner = props ? peek_ptr(props + L::perseq_sequencer) : 0, arg = props ? peek_ptr(props + L::perseq_arg) : 0;
  int si = current_sequence();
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
  // The order counts: the pointer is published only after construction, so no hook meets a
  // half-built object, and fill_clips loads that pointer itself. The sequence is set last, when
  // the clips have already received their mutes.
  perseq_ctor(w, props, project, s, arg);
  writer_object.store(w);
  perseq_flag_set(props, 1);
  if (fill_on_load) bkn_log("trkmute: fill: first load, %d clips filled\n", fill_clips(project));
  perseq_set_sequence(w, 0, si);
  bkn_log("trkmute: perseq: on (pspvu %p, sequence %d, flag %d)\n", object, si + 1, bit_at(props + L::perseq_flag));
}

bool starts_with_paciasp(stock_sym s) { return peek_u32(stock_addr(base_addr, s), 0) == kPaciasp; }

// The trampoline first gets the plain stock address, so it can be called even if the install
// fails. Returns null on failure, which callers use to leave the feature off.
template <typename F>
F wrap(stock_sym s, F handler, const char* name, F* trampoline) {
  *trampoline = reinterpret_cast<F>(stock_addr(base_addr, s));
  void* t = install_wrap(stock_addr(base_addr, s), reinterpret_cast<const void*>(handler), name);
  if (t) *trampoline = reinterpret_cast<F>(t);
  return t ? *trampoline : nullptr;
}

}  // namespace

// Gives 0 unless the writer was built for the project that is loaded now.
uintptr_t trkmute_perseq_props() {
  uintptr_t w = writer_object.load(), s = sequencer();
  return w && serves_current(w) && s ? peek_ptr(s + L::seq_perseq) : 0;
}

// The mute type setting selects which of the two commands has to be wrapped: the track's when it
// is set, the program's otherwise.
int trkmute_seq_mute_ok() {
  uintptr_t w = writer_object.load();
  return w && serves_current(w) && (settings_mute_type() ? stpc_on : sppc_on);
}

// The first load that finds all three objects builds the writer and fills the clips; later loads
// only fill.
void trkmute_loaded() {
  if (!perseq_enabled) return;
  uintptr_t cf = context_setter_object(), project = padroute_project(), s = sequencer();
  if (!cf || !project || !s) {
    bkn_log("trkmute: perseq: no writer/project yet (cf %p project %p)\n", reinterpret_cast<void*>(cf),
            reinterpret_cast<void*>(project));
    return;
  }
  uintptr_t w = writer_object.load();
  if (!w) {
    first_load(s, project);
    return;
  }
  // A changed project is only logged here. load_fill then returns early, because the writer still
  // belongs to the project it was built with.
  if (!serves_current(w))
    bkn_log("trkmute: perseq: project changed %p -> %p\n", reinterpret_cast<void*>(peek_ptr(w + L::perseq_project)),
            reinterpret_cast<void*>(project));
  if (!fill_on_load) return;
  // The retry count is per load, so an earlier fill that gave up does not shorten this one.
  fill_tries = 0;
  load_fill(nullptr);
}

void trkmute_perseq_init(uintptr_t base) {
  base_addr = base;
  post_fn = reinterpret_cast<stock_post_fn>(core_stock_cells()->post_to_ui);
  // first_load calls these three, so if one starts differently perseq_enabled stays 0 and
  // trkmute_loaded returns at once.
  if (!starts_with_paciasp(SYM_stock_perseq_ctor) || !starts_with_paciasp(SYM_stock_perseq_set_sequence) ||
      !starts_with_paciasp(SYM_stock_perseq_flag_set)) {
    bkn_log("trkmute: perseq: stock code differs -- off\n");
    return;
  }
  perseq_enabled = 1;
  fill_on_load = 1;
  perseq_ctor = reinterpret_cast<decltype(perseq_ctor)>(stock_addr(base, SYM_stock_perseq_ctor));
  perseq_flag_set = reinterpret_cast<decltype(perseq_flag_set)>(stock_addr(base, SYM_stock_perseq_flag_set));
  perseq_set_sequence = reinterpret_cast<decltype(perseq_set_sequence)>(stock_addr(base, SYM_stock_perseq_set_sequence));
  perseq_write = reinterpret_cast<decltype(perseq_write)>(stock_addr(base, SYM_stock_perseq_write));
  clip_lookup = reinterpret_cast<decltype(clip_lookup)>(stock_addr(base, SYM_stock_clip_lookup));
  release_ref = reinterpret_cast<decltype(release_ref)>(stock_addr(base, SYM_stock_release_ref));
  sequence_at = reinterpret_cast<decltype(sequence_at)>(stock_addr(base, SYM_stock_sequence_at));
  // Without these no command is wrapped, both flags stay 0 and trkmute_seq_mute_ok answers no.
  if (!starts_with_paciasp(SYM_stock_clip_lookup) || !starts_with_paciasp(SYM_stock_perseq_write) ||
      !starts_with_paciasp(SYM_stock_release_ref))
    return;
  // The constructor comes first because the do and undo hooks read the bound byte that only its
  // hook writes.
  if (!wrap(SYM_stock_stpc_ctor, stpc_ctor_hook, "trkmute_stpc_ctor", &stpc_ctor)) {
    bkn_log("trkmute: undo: ctor wrap failed -- stock undo\n");
  } else if (!wrap(SYM_stock_stpc_do, stpc_do_hook, "trkmute_stpc_do", &stpc_do) ||
             !wrap(SYM_stock_stpc_undo, stpc_undo_hook, "trkmute_stpc_undo", &stpc_undo)) {
    bkn_log("trkmute: undo: wrap failed -- stock undo\n");
  } else {
    stpc_on = 1;
  }
  // Tried whatever became of the track command, so either kind of mute can work without the other.
  if (!wrap(SYM_stock_sppc_ctor, sppc_ctor_hook, "trkmute_sppc_ctor", &sppc_ctor)) {
    bkn_log("trkmute: undo: program ctor wrap failed -- stock undo\n");
  } else if (!wrap(SYM_stock_sppc_do, sppc_do_hook, "trkmute_sppc_do", &sppc_do) ||
             !wrap(SYM_stock_sppc_undo, sppc_undo_hook, "trkmute_sppc_undo", &sppc_undo)) {
    bkn_log("trkmute: undo: program wrap failed -- stock undo\n");
  } else {
    sppc_on = 1;
  }
}
