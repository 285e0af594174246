// The track-selection module's hooks on the stock and the stock queries its picks use.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/dispatch.h"
#include "audio/pcm.h"
#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/builds/build.h"
#include "core/context.h"
#include "core/gate.h"
#include "core/init.h"
#include "core/padroute.h"
#include "core/patch.h"
#include "core/peek.h"  // stock_post_fn
#include "sequencer/stepscr/stepscr.h"
#include "tracks/newtrack/newtrack.h"
#include "tracks/trksel/trksel.h"
#include "tracks/trksel/trksel_seqcmd.h"
#include "tracks/trksel/trksel_state.h"
#include "ui/dialog.h"
#include "ui/midilearn/midilearn.h"
#include "ui/padled.h"

namespace {

namespace L = stock_layout;
// Upper bound on what sequence_count reports, so a damaged vector cannot send sequence_at far out
// of range: with more entries than this the count stays 1024 and index 1024 is refused.
constexpr int kMaxSequences = 1024;

uintptr_t screen_vt(stock_class c) { return this_build.vt[c]; }

// SEQ picks on the Sample screen with no other stock screen over it, and on the two SEQ-pick
// screens.
int seq_screen() {
  uintptr_t smode = context_smode_object();
  if (smode && context_sample_mode_active() && !context_other_screen_active(smode)) return 1;
  return context_screen_shown(screen_vt(VT_SongScreen)) || context_screen_shown(screen_vt(VT_TrackEditScreen));
}

int playing() {
  int on = 0;
  // A negative playhead counts as stopped, whatever `on` holds.
  return context_playhead(&on) >= 0 && on;
}

// ---- the sequences of the located Sequencer ----

uintptr_t stock_base;
void (*sequence_change)(uintptr_t sequencer, uintptr_t sequence);

// Fetched again for each query and accepted only while its first word is the Sequencer's vtable.
// The 0 it gives otherwise turns into a count of 0, a current index of -2 and a failed select.
uintptr_t sequencer() {
  uintptr_t s = context_sequencer_object();
  return s && peek_ptr(s) == stock_vtable(stock_base, VT_Sequencer) ? s : 0;
}

int sequence_count() {
  uintptr_t s = sequencer();
  // The begin and end pointers of a vector of 8-byte sequence pointers: 0x400 bytes between them
  // make 128 sequences.
  uintptr_t begin = s ? peek_ptr(s + L::seq_sequences) : 0, end = s ? peek_ptr(s + L::seq_sequences + 8) : 0;
  if (!begin || end < begin) return 0;
  return int(std::min<uintptr_t>((end - begin) / 8, kMaxSequences));
}

// The bounds check against a freshly read count also guarantees that the vector's begin pointer
// was readable, so the inner read below needs no test of its own.
uintptr_t sequence_at(int index) {
  uintptr_t s = sequencer();
  if (!s || index < 0 || index >= sequence_count()) return 0;
  return peek_ptr(peek_ptr(s + L::seq_sequences) + 8 * uintptr_t(index));
}

// -2 covers both a missing Sequencer and an unreadable cell, which keeps it apart from a -1 the
// stock itself may store there.
int current_sequence() {
  uintptr_t s = sequencer();
  return s ? int(peek_u32(s + L::seq_current, uint32_t(-2))) : -2;
}

// Only the Sequencer is checked here; the index goes to the stock as given, so the caller must
// keep it in range. 0 means the call was made, not that the sequence has changed.
int select_sequence(int index) {
  uintptr_t s = sequencer();
  if (!s) return -1;
  stock_fn<void (*)(uintptr_t, int, int, int, int)>(stock_base, SYM_stock_select_sequence)(
      s, index, -1, 0, 0);
  return 0;
}

int sequence_name(int index, char* out, size_t size) {
  uintptr_t q = sequence_at(index);
  // An empty name copies no characters, so the string's data pointer decides in that case: a
  // sequence whose name is empty still counts as readable, one that does not exist does not.
  return q && (peek_string(q + L::sequence_name, out, size) || peek_ptr(q + L::sequence_name + L::string_data));
}

int sequence_used(int index) {
  char name[64];
  return sequence_name(index, name, sizeof name) && strcmp(name, "(unused)") != 0;
}

// ---- the project's drum tracks ----

void (*select_track_entry)(uintptr_t project, uintptr_t track);  // through the select wrap

// Also serves the Mute-mode code as its current_track query; without a project it gives 0.
uintptr_t current_of(uintptr_t project) { return project ? peek_ptr(project + L::project_current_track) : 0; }

int track_count() {
  uintptr_t tracks[16];
  return padroute_drum_tracks(tracks);
}

uintptr_t track_object(int index) {
  uintptr_t tracks[16];
  int n = padroute_drum_tracks(tracks);
  return index >= 0 && index < n ? tracks[index] : 0;
}

// Compares addresses within the drum-track list, so -1 also comes back when the project's current
// track is not one of the drum tracks.
int current_track() {
  uintptr_t tracks[16], current = current_of(padroute_project());
  int n = padroute_drum_tracks(tracks);
  for (int i = 0; i < n; i++)
    if (tracks[i] == current) return i;
  return -1;
}

// Goes through the stock's entry address and not the trampoline, so a pick made here also passes
// trksel_settrack and Mute mode follows it. An index out of range gives track 0 and nothing
// happens.
void select_track(int index) {
  uintptr_t project = padroute_project(), track = track_object(index);
  if (project && track && track != current_of(project)) select_track_entry(project, track);
}

int (*pad_in_use_fn)(uintptr_t program, int pad);

// Without a current drum track the lookup runs on -1, which track_object turns into 0, and the
// answer is "not in use".
int pad_in_use(int pad) {
  uintptr_t track = track_object(current_track());
  uintptr_t program = track ? peek_ptr(track + L::track_program) : 0;
  return program && pad_in_use_fn(program, pad);
}

// Unlike sequence_name, an empty name gives 0 here, so the caller treats the track as having none.
int track_name(int index, char* out, size_t size) {
  uintptr_t t = track_object(index);
  return t && peek_string(t + L::track_name, out, size);
}

// ---- arming, the save step and the post-load fixes ----

void (*responder_enable)(uintptr_t cell, int value);

// Only bit 0 of the cell is the arm state; an unreadable cell counts as not armed.
int armed(uintptr_t track) { return int(peek_u32(track + L::track_arm, 0) & 1); }

// Only `only` record-armed among the drum tracks: each changed cell through its value filter.
void arm_exclusively(uintptr_t only) {
  uintptr_t tracks[16];
  int n = padroute_drum_tracks(tracks);
  for (int i = 0; i < n; i++) {
    // With tracks armed 1, 0, 1 and `only` the second, the cells are set to 0, 1, 0 in turn; a
    // track that already has its wanted state is skipped. An `only` that matches no drum track
    // disarms them all.
    int want = tracks[i] == only, was = armed(tracks[i]);
    if (was == want) continue;
    uintptr_t cell = tracks[i] + L::track_arm;
    auto filter = reinterpret_cast<int32_t (*)(int32_t)>(peek_ptr(cell + L::arm_filter));
    // The filter's result is what the cell receives, and it may differ from `want`; a cell without
    // a filter takes `want` directly.
    responder_enable(cell, filter ? filter(want) : want);
    if (debug_on())
      bkn_log("trksel: track %d %p arm %d/%d monitor %d port 0x%x\n", i + 1, reinterpret_cast<void*>(tracks[i]), was,
              want, 0, 0);
  }
}

// The stock saves track 1 as the current one; after a load the armed track is made current.
int save_step(uintptr_t step) {
  auto* index = reinterpret_cast<volatile int32_t*>(step + L::save_current_index);
  // Index 0 and negative values are left as they are. The selection is not lost by this: the
  // track's arm state carries it, and post_load_fixes reads it back.
  if (*index > 0) {
    if (debug_on()) bkn_log("trksel: save currentTrackIndex %d -> 0\n", *index);
    *index = 0;
  }
  return 0;
}

// Runs on the stock UI thread, posted by trksel_loaded, because selecting a track and the refresh
// belong there.
void post_load_fixes(void*) {
  newtrack_unique_names();
  newtrack_loop_fix();
  // Project and tracks are read at the time this runs, not handed over from the load, since the
  // posted call comes later.
  uintptr_t tracks[16], project = padroute_project(), current = current_of(project);
  int n = padroute_drum_tracks(tracks), count = 0, cur = -1;
  uintptr_t one = 0;
  for (int i = 0; i < n; i++) {
    if (tracks[i] == current) cur = i;
    // `one` ends up as the last armed track, so it means something only when count is 1.
    if (armed(tracks[i])) count++, one = tracks[i];
  }
  if (debug_on()) bkn_log("trksel: loaded %d drum tracks, current %d, armed %d (%d armed)\n", n, cur, count == 1, count);
  // Exactly one armed track wins over the current one. With none armed the current drum track gets
  // armed instead, and with two or more armed the user's arming and selection both stay.
  if (count == 1 && one != current)
    select_track_entry(project, one);
  else if (count == 0 && cur >= 0)
    arm_exclusively(current);
  trksel_refresh();
}

// ---- the sequence commands: snapshots around perform, undo and destruction ----

using command_fn = uint64_t (*)(uintptr_t command);
// One record per sequence command; the hook templates reach theirs through the index K.
struct seqcmd_hook {
  const char* label;  // in the log
  const char* name;   // the hooks' base name
  stock_sym perform, undo, dtor, dtord;
  // Each holds the stock's own address until its wrap is in, and keeps it if the wrap fails.
  command_fn stock_perform, stock_undo, stock_dtor, stock_dtord;  // the trampolines
  // Set only when the undo hook went in; every perform passes it on to seqcmd_perform.
  bool undo_wrapped;
};
seqcmd_hook seqcmds[] = {
    {"copyseq", "trksel_cs", SYM_stock_copyseq_perform, SYM_stock_copyseq_undo, SYM_stock_copyseq_dtor,
     SYM_stock_copyseq_dtord, nullptr, nullptr, nullptr, nullptr, false},
    {"clearseq", "trksel_clr", SYM_stock_clearseq_perform, SYM_stock_clearseq_undo, SYM_stock_clearseq_dtor,
     SYM_stock_clearseq_dtord, nullptr, nullptr, nullptr, nullptr, false},
    {"convseq", "trksel_conv", SYM_stock_convseq_perform, SYM_stock_convseq_undo, SYM_stock_convseq_dtor,
     SYM_stock_convseq_dtord, nullptr, nullptr, nullptr, nullptr, false},
};
// Indices into seqcmds, so both must keep the same order; command_sequence also picks the field to
// read by them.
enum { kCopy = 0, kClear = 1, kConvert = 2 };

uintptr_t (*sequence_of_project)(uintptr_t project, int index);
void (*set_string)(uintptr_t cell, uintptr_t text);
void (*string_make)(void* s, const char* text);
void (*string_free)(void* s);

// The sequence a command works on. Clear and convert hold its pointer, while a copy holds a
// project and a destination index that must be looked up; a negative or unreadable index gives 0.
uintptr_t command_sequence(int kind, uintptr_t command) {
  if (kind == kClear) return peek_ptr(command + L::clearseq_sequence);
  if (kind == kConvert) return peek_ptr(command + L::convseq_sequence);
  int to = int(peek_u32(command + L::copyseq_to, uint32_t(-1)));
  return to >= 0 ? sequence_of_project(peek_ptr(command + L::copyseq_project), to) : 0;
}

// A copy onto another sequence takes the destination's default name when it carries a default.
void copy_name_fix(uintptr_t command) {
  int to = int(peek_u32(command + L::copyseq_to, uint32_t(-1)));
  uintptr_t q = command_sequence(kCopy, command);
  char name[64], own[24];
  // `own` is filled only when trksel_copy_name agrees, so it must stay the last test.
  if (to < 0 || !q || !peek_string(q + L::sequence_name, name, sizeof name) || !trksel_copy_name(to, name, own)) return;
  alignas(8) unsigned char text[L::stock_string_size];
  string_make(text, own);
  // set_string has to run between make and free, while the temporary stock string is alive.
  set_string(q + L::sequence_name, uintptr_t(text));
  string_free(text);
  if (debug_on()) bkn_log("trksel: copy to sequence %d: \"%s\" -> \"%s\"\n", to + 1, name, own);
}

// The stock calls these with the command alone, so the kind has to be fixed at compile time: each
// K yields a separate function to install.
template <int K>
uint64_t perform_hook(uintptr_t command) {
  const seqcmd_hook& h = seqcmds[K];
  uint64_t r = seqcmd_perform(h.label, command, command_sequence(K, command), h.undo_wrapped, h.stock_perform);
  // Must follow the stock's perform: only then does the destination carry the name that came with
  // the copy.
  if (K == kCopy) copy_name_fix(command);
  return r;
}
template <int K>
uint64_t undo_hook(uintptr_t command) {
  return seqcmd_undo(seqcmds[K].label, command, command_sequence(K, command), seqcmds[K].stock_undo);
}
template <int K>
uint64_t dtor_hook(uintptr_t command) {
  // Told before the stock destructor runs, while the command still exists; the first argument is 0
  // here and 1 from dtord_hook.
  seqcmd_destroyed(0, command);
  return seqcmds[K].stock_dtor(command);
}
template <int K>
uint64_t dtord_hook(uintptr_t command) {
  seqcmd_destroyed(1, command);
  return seqcmds[K].stock_dtord(command);
}

// Returns a callable pointer in either case, the trampoline or the plain stock function;
// `installed` tells which.
command_fn wrap_command(uintptr_t base, stock_sym target, command_fn handler, const char* name, bool* installed) {
  command_fn t = stock_wrap(base, target, handler, name);
  *installed = t != nullptr;
  return t ? t : stock_fn<command_fn>(base, target);
}

template <int K>
void install_seqcmd(uintptr_t base) {
  seqcmd_hook& h = seqcmds[K];
  h.stock_perform = stock_fn<command_fn>(base, h.perform);
  h.stock_undo = stock_fn<command_fn>(base, h.undo);
  h.stock_dtor = stock_fn<command_fn>(base, h.dtor);
  h.stock_dtord = stock_fn<command_fn>(base, h.dtord);
  char name[32];
  bool in, dtor, dtord;
  // the Copy perform's hook has its own name
  if (K == kCopy)
    snprintf(name, sizeof name, "trksel_copyseq");
  else
    snprintf(name, sizeof name, "%s_perform", h.name);
  h.stock_perform = wrap_command(base, h.perform, perform_hook<K>, name, &in);
  snprintf(name, sizeof name, "%s_dtor", h.name);
  h.stock_dtor = wrap_command(base, h.dtor, dtor_hook<K>, name, &dtor);
  snprintf(name, sizeof name, "%s_dtord", h.name);
  h.stock_dtord = wrap_command(base, h.dtord, dtord_hook<K>, name, &dtord);
  // Without both destructor hooks a destroyed command would go unnoticed, and a new command at the
  // same address could be taken for it. So undo stays the stock's and undo_wrapped stays false.
  if (!dtor || !dtord) return;
  snprintf(name, sizeof name, "%s_undo", h.name);
  h.stock_undo = wrap_command(base, h.undo, undo_hook<K>, name, &h.undo_wrapped);
}

void install_seqcmds(uintptr_t base) {
  // These and the calls for seqcmd are set before any hook goes in, because the hooks use them.
  // load_name and song_row, installed later, rely on the string functions too.
  sequence_of_project = stock_fn<decltype(sequence_of_project)>(base, SYM_stock_sequence_at);
  set_string = stock_fn<decltype(set_string)>(base, SYM_stock_set_string);
  string_make = stock_fn<decltype(string_make)>(base, SYM_stock_string_make);
  string_free = stock_fn<decltype(string_free)>(base, SYM_stock_string_free);
  static seqcmd_stock s;
  s.release_ref = stock_fn<decltype(s.release_ref)>(base, SYM_stock_release_ref);
  s.set_clip = stock_fn<decltype(s.set_clip)>(base, SYM_stock_set_clip);
  seqcmd_use_stock(s, debug_on());
  install_seqcmd<kCopy>(base);
  install_seqcmd<kClear>(base);
  install_seqcmd<kConvert>(base);
}

// ---- sequence names at a project load ----

// The loader sets a sequence's name cell: a name the user gave stays.
void load_name(uintptr_t cell, uintptr_t text) {
  // `cell` is the name field inside a sequence, so subtracting the name's offset gives the
  // sequence's start, from which its index is read.
  int index = int(peek_u32(cell - L::sequence_name + L::sequence_index, uint32_t(-1)));
  char name[64];
  peek_string(cell, name, sizeof name);
  if (trksel_load_keeps_name(index, name)) {
    if (debug_on()) bkn_log("trksel: load keeps sequence %d name \"%s\"\n", index + 1, name);
    return;
  }
  // Calls the stock function directly; only the loader's one call site is redirected, so this does
  // not come back here.
  set_string(cell, text);
}

// ---- the Song screen's rows ----

void (*string_append)(uintptr_t s, const void* more);
constexpr int kSavedRegs = 10;  // x0..x8, x30: the stock caller's frame starts above them

// The stock appends a row's sequence code (x1) to the row text (x0): the row shows the code and
// the name the user gave the sequence.
void song_row(uint64_t* regs) {
  char code[8], name[64];
  size_t n = peek_string(regs[1], code, sizeof code);
  // A code that fills the buffer is too long to be one and counts as no sequence.
  int index = n < sizeof code ? trksel_song_code_index(code) : -1;
  uintptr_t q = regs[kSavedRegs];
  // The word above the saved registers is trusted as a sequence only if its own index agrees with
  // the code; otherwise the row stays the stock's.
  if (index < 0 || !q || int(peek_u32(q + L::sequence_index, uint32_t(-1))) != index) return;
  // The row text is emptied first, so even when the name is not shown below, the stock's append
  // leaves just the code in the row.
  string_free(reinterpret_cast<void*>(regs[0]));
  string_make(reinterpret_cast<void*>(regs[0]), "");
  peek_string(q + L::sequence_name, name, sizeof name);
  if (!trksel_song_shows_name(index, code, name)) return;
  char more[72];
  snprintf(more, sizeof more, " %s", name);
  alignas(8) unsigned char text[L::stock_string_size];
  string_make(text, more);
  // The name goes onto the code in x1, which the stock then appends to the emptied row: code "B01"
  // and name "Verse" make the row "B01 Verse".
  string_append(regs[1], text);
  string_free(text);
  if (debug_on()) bkn_log("trksel: song row \"%s%s\"\n", code, more);
}

// ---- the PAD BANK button light ----

void (*set_button_light)(uintptr_t lights, uintptr_t cell, int state, float rate);
void (*shift_light)(uintptr_t lights, uintptr_t mode);

// Stands in for the stock's PAD BANK light routine entirely; the level comes from
// trksel_pbled_level.
void pad_bank_light(uintptr_t lights, uintptr_t mode) {
  set_button_light(lights, lights + L::surface_pad_bank, trksel_pbled_level(lights, mode), 0.0f);
}

void shift_then_pad_bank(uintptr_t lights, uintptr_t mode) {
  // The stock's SHIFT light goes first, so the PAD BANK level written after it is the one that
  // stands.
  shift_light(lights, mode);
  pad_bank_light(lights, mode);
}

// The queue: a sequence chosen while playing starts here.
void sequence_changed(uintptr_t s, uintptr_t q) {
  // The stock makes the change before the picks are told, so a queued sequence is reported only
  // once it has started; a null sequence is reported as -1.
  sequence_change(s, q);
  trksel_sequence_started(q ? int(peek_u32(q + L::sequence_index, uint32_t(-1))) : -1);
}

// Track sync: the sync-step wrap only once the submit wrap is in.
void install_tsync(uintptr_t base) {
  static tsync_stock t;
  t.submit = stock_fn<decltype(t.submit)>(base, SYM_stock_submit_command);
  t.tsync = stock_fn<decltype(t.tsync)>(base, SYM_stock_track_sync);
  t.arm_exclusive = arm_exclusively;
  t.evlist_vtable = stock_addr(base, SYM_stock_evlist_vtable);
  tsync_use_stock(t, debug_on());
  auto submit = stock_wrap(base, SYM_stock_submit_command, trksel_submit, "trksel_submit");
  if (!submit) return;
  t.submit = submit;
  if (auto sync = stock_wrap(base, SYM_stock_track_sync, trksel_tsync, "trksel_tsync")) t.tsync = sync;
}

// Mute mode follows the selected track: the select wrap only once the Mute-mode wrap is in.
void install_mute_mode(uintptr_t base) {
  static mutemode_stock m;
  // Stays the patched entry address for good, while m.select_track becomes the trampoline: picks
  // enter the wrap, and the wrap reaches the stock without entering itself again. Set before any
  // wrap, so picks also work when the wraps fail.
  select_track_entry = stock_fn<decltype(select_track_entry)>(base, SYM_stock_select_track);
  m.mute_switch = stock_fn<decltype(m.mute_switch)>(base, SYM_stock_mute_mode);
  m.select_track = select_track_entry;
  m.current_track = current_of;
  mutemode_use_stock(m, debug_on());
  auto mute = stock_wrap(base, SYM_stock_mute_mode, trksel_mutemode, "trksel_mutemode");
  if (!mute) return;
  m.mute_switch = mute;
  if (auto select = stock_wrap(base, SYM_stock_select_track, trksel_settrack, "trksel_settrack"))
    m.select_track = select;
}

}  // namespace

void trksel_loaded(uintptr_t) {
  if (debug_on()) {
    uintptr_t tracks[16];
    int n = padroute_drum_tracks(tracks);
    for (int i = 0; i < n; i++) bkn_log("trksel: post-load track %d arm %d\n", i + 1, armed(tracks[i]));
  }
  // Posted because the load may be reported on another thread than the fixes need; the arm states
  // logged above are those from before the fixes.
  trksel_post(post_load_fixes);
}

void trksel_init(uintptr_t base) {
  // the track picks' rows; the picks answer only while trksel is active
  dispatch_join(cc_row::trksel_enc_seen, [](const cc_event& e) { return trksel_enc_seen(e.k, e.v); });
  dispatch_join(cc_row::trksel_cc, [](const cc_event& e) { return trksel_cc(e.k, e.v); });
  // Takes the held state from shift_held() and not from the event, and returns 0 so the event
  // passes on.
  dispatch_join(shift_row::trksel_shift, [](const note_event&) {
    trksel_shift(shift_held());
    return 0;
  });
  dispatch_join(rest_row::trksel_note,
                [](const note_event& e) { return module_active("trksel") ? trksel_note(e.n, e.v) : 0; });
  dispatch_join(rest_row::trksel_move_note,
                [](const note_event& e) { return trksel_move_note(e.n, e.v, shift_held()); });
  dispatch_neighbours().trksel_seq_note = trksel_seq_note;
  padroute_join(kLoadTrksel, trksel_loaded);
  pcm_up().trksel.fill(trksel_audio_tick);
  padled_up().trksel_bank_rgb.fill(trksel_bank_rgb);
  dialog_up().trksel_held.fill(trksel_held);
  midilearn_up().trksel_seq_step.fill(trksel_seq_step);
  stepscr_up().trksel_set_current.fill(trksel_set_current);
  stepscr_up().trksel_preview.fill(trksel_preview);
  stepscr_up().trksel_held.fill(trksel_held);
  // Needed before any sequence query, since sequencer() computes the expected vtable from it.
  stock_base = base;
  responder_enable = stock_fn<decltype(responder_enable)>(base, SYM_stock_responder_enable);
  static trksel_stock s;
  s.post = reinterpret_cast<stock_post_fn>(core_stock_cells()->post_to_ui);
  s.padbank = context_padbank_object;
  s.question = context_question_active;
  s.dialog = dialog_open;
  s.note_repeat = context_note_repeat_active;
  s.seq_screen = seq_screen;
  s.playing = playing;
  s.sequence_count = sequence_count;
  s.current_sequence = current_sequence;
  s.select_sequence = select_sequence;
  s.sequence_used = sequence_used;
  s.sequence_name = sequence_name;
  s.track_count = track_count;
  s.current_track = current_track;
  s.select_track = select_track;
  s.track_object = track_object;
  s.track_name = track_name;
  s.pad_in_use = pad_in_use;
  s.redraw_labels = trksel_redraw_labels;
  pad_in_use_fn = stock_fn<decltype(pad_in_use_fn)>(base, SYM_stock_pad_in_use);
  trksel_use_stock(s, debug_on());
  // Filled before the check that follows, so a Sequencer found in between is not missed; at worst
  // the labels are redrawn twice.
  context_up().sequencer_found.fill(trksel_sequencer_found);
  if (context_sequencer_object()) trksel_sequencer_found();  // found before the hook was filled
  install_capture(stock_addr(base, SYM_stock_project_save_step), reinterpret_cast<const void*>(save_step),
                  "trksel_save");
  install_seqcmds(base);
  install_tsync(base);
  install_mute_mode(base);
  // Without this capture the rest of the setup is skipped: pad chain, labels, queue start, Song
  // rows, load names and button lights. The hooks installed above stay in.
  if (install_capture(stock_addr(base, SYM_stock_padbank_hold), reinterpret_cast<const void*>(trksel_pb),
                      "trksel_pb") != 0)
    return;
  if (install_capture(stock_addr(base, SYM_stock_pad_press), reinterpret_cast<const void*>(trksel_pad_dispatch),
                      "trksel_pad") != 0)
    bkn_log("trksel: pad hook off -- SHIFT+PAD BANK+pad disabled\n");
  trksel_label_init(base);
  sequence_change = stock_fn<decltype(sequence_change)>(base, SYM_stock_sequence_change);
  if (auto t = stock_wrap(base, SYM_stock_sequence_change, sequence_changed, "trksel_seq")) sequence_change = t;
  string_append = stock_fn<decltype(string_append)>(base, SYM_stock_string_append);
  // Hooks this one call and not the append function, so other text the stock appends is untouched.
  install_call_regs(base + this_build.call[CALL_trksel_song].site, stock_addr(base, SYM_stock_string_append), song_row,
                    "trksel_song");
  // stock 1.3.0 has no such call: there the sequence names at load are the stock's
  if (stock_has_call(CALL_trksel_loadname))
    install_call_redirect(base + this_build.call[CALL_trksel_loadname].site, stock_addr(base, SYM_stock_set_string),
                          reinterpret_cast<const void*>(load_name), "trksel_loadname");
  // Both light functions must be set before the wraps below, whose handlers call them.
  set_button_light = stock_fn<decltype(set_button_light)>(base, SYM_stock_set_button_light);
  shift_light = stock_fn<decltype(shift_light)>(base, SYM_stock_shift_light);
  if (auto t = stock_wrap(base, SYM_stock_shift_light, shift_then_pad_bank, "trksel_shiftled")) shift_light = t;
  // The trampoline is dropped because pad_bank_light never calls the stock's routine.
  stock_wrap(base, SYM_stock_padbank_light, pad_bank_light, "trksel_pbled");
  trksel_bounds_init(base);
}
