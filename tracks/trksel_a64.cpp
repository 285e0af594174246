// The track-selection module's hooks on the stock and the stock queries its picks use.
#include <algorithm>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/builds/build.h"
#include "core/context.h"
#include "core/gate.h"
#include "core/init.h"
#include "core/padroute.h"
#include "core/patch.h"
#include "core/peek.h"  // stock_post_fn
#include "tracks/trksel.h"
#include "tracks/trksel_state.h"
#include "ui/dialog.h"

namespace {

namespace L = stock_layout;
// Caps a count that is computed from two pointers read out of the stock's memory.
constexpr int kMaxSequences = 1024;

uintptr_t screen_vt(stock_class c) { return this_build.vt[c]; }

// SEQ picks on the Sample screen with no other stock screen over it, and on the two SEQ-pick
// screens.
int seq_screen() {
  uintptr_t smode = context_smode_object();
  if (smode && context_sample_mode_active() && !context_other_screen_active(smode)) return 1;
  return context_screen_shown(screen_vt(VT_SongScreen)) || context_screen_shown(screen_vt(VT_TrackEditScreen));
}

// Needs both a valid playhead and its running flag; a playhead that merely exists does not count
// as playing.
int playing() {
  int on = 0;
  return context_playhead(&on) >= 0 && on;
}

// ---- the sequences of the located Sequencer ----

uintptr_t stock_base;
// Starts as the stock address and is replaced by what install_wrap returns, so that
// sequence_changed can call on to the stock's own code.
void (*sequence_change)(uintptr_t sequencer, uintptr_t sequence);

// The object counts only while its first word is the Sequencer vtable. The sequence queries below
// go through here, so without a valid object they report none instead of reading a foreign layout.
uintptr_t sequencer() {
  uintptr_t s = context_sequencer_object();
  return s && peek_ptr(s) == stock_vtable(stock_base, VT_Sequencer) ? s : 0;
}

// The list is a begin and end pointer pair over 8-byte entries: 0x1000 to 0x1018 is three
// sequences. A null begin or an end below it counts as empty.
int sequence_count() {
  uintptr_t s = sequencer();
  uintptr_t begin = s ? peek_ptr(s + L::seq_sequences) : 0, end = s ? peek_ptr(s + L::seq_sequences + 8) : 0;
  if (!begin || end < begin) return 0;
  return int(std::min<uintptr_t>((end - begin) / 8, kMaxSequences));
}

uintptr_t sequence_at(int index) {
  uintptr_t s = sequencer();
  if (!s || index < 0 || index >= sequence_count()) return 0;
  return peek_ptr(peek_ptr(s + L::seq_sequences) + 8 * uintptr_t(index));
}

// -2 stands for no Sequencer and is also the fallback given to the read.
int current_sequence() {
  uintptr_t s = sequencer();
  return s ? int(peek_u32(s + L::seq_current, uint32_t(-2))) : -2;
}

// Returns 0 once the stock was called, which does not prove that the sequence changed. `index` is
// not checked here, so the caller must keep it in range.
int select_sequence(int index) {
  uintptr_t s = sequencer();
  if (!s) return -1;
  reinterpret_cast<void (*)(uintptr_t, int, int, int, int)>(stock_addr(stock_base, SYM_stock_select_sequence))(
      s, index, -1, 0, 0);
  return 0;
}

int sequence_name(int index, char* out, size_t size) {
  uintptr_t q = sequence_at(index);
  return q && (peek_string(q + L::sequence_name, out, size) || peek_ptr(q + L::sequence_name + L::string_data));
}

// A sequence whose name cannot be obtained counts as unused, like one named "(unused)".
int sequence_used(int index) {
  char name[64];
  return sequence_name(index, name, sizeof name) && strcmp(name, "(unused)") != 0;
}

// ---- the project's drum tracks ----

void (*select_track_entry)(uintptr_t project, uintptr_t track);  // through the select wrap

uintptr_t current_of(uintptr_t project) { return project ? peek_ptr(project + L::project_current_track) : 0; }

// Track indexes are positions in the list padroute_drum_tracks gives at that moment. Each query
// fetches the list again, so an index should not be kept across a change of tracks.
int track_count() {
  uintptr_t tracks[16];
  return padroute_drum_tracks(tracks);
}

uintptr_t track_object(int index) {
  uintptr_t tracks[16];
  int n = padroute_drum_tracks(tracks);
  return index >= 0 && index < n ? tracks[index] : 0;
}

// -1 also when the project's current track is not among the drum tracks.
int current_track() {
  uintptr_t tracks[16], current = current_of(padroute_project());
  int n = padroute_drum_tracks(tracks);
  for (int i = 0; i < n; i++)
    if (tracks[i] == current) return i;
  return -1;
}

// Selecting the track that is already current is skipped, so the select entry and whatever wraps
// it do not run without a change.
void select_track(int index) {
  uintptr_t project = padroute_project(), track = track_object(index);
  if (project && track && track != current_of(project)) select_track_entry(project, track);
}

int track_name(int index, char* out, size_t size) {
  uintptr_t t = track_object(index);
  return t && peek_string(t + L::track_name, out, size);
}

// ---- arming, the save step and the post-load fixes ----

void (*responder_enable)(uintptr_t cell, int value);

int armed(uintptr_t track) { return int(peek_u32(track + L::track_arm, 0) & 1); }

// Only `only` record-armed among the drum tracks: each changed cell through its value filter.
void arm_exclusively(uintptr_t only) {
  // An `only` that is 0 or not in the list disarms all the drum tracks.
  uintptr_t tracks[16];
  int n = padroute_drum_tracks(tracks);
  for (int i = 0; i < n; i++) {
    int want = tracks[i] == only, was = armed(tracks[i]);
    if (was == want) continue;
    uintptr_t cell = tracks[i] + L::track_arm;
    // The filter pointer is stored in the cell itself; without one the plain 0 or 1 is passed on.
    auto filter = reinterpret_cast<int32_t (*)(int32_t)>(peek_ptr(cell + L::arm_filter));
    responder_enable(cell, filter ? filter(want) : want);
    if (debug_on())
      bkn_log("trksel: track %d %p arm %d/%d monitor %d port 0x%x\n", i + 1, reinterpret_cast<void*>(tracks[i]), was,
              want, 0, 0);
  }
}

// The stock saves track 1 as the current one; after a load the armed track is made current.
int save_step(uintptr_t step) {
  auto* index = reinterpret_cast<volatile int32_t*>(step + L::save_current_index);
  if (*index > 0) {
    if (debug_on()) bkn_log("trksel: save currentTrackIndex %d -> 0\n", *index);
    *index = 0;
  }
  return 0;
}

// With exactly one track armed, that one becomes current; with none armed, the current drum track
// is armed; with two or more, arming and selection stay as loaded. So if track 1 is current and
// only track 3 is armed, track 3 is selected.
void post_load_fixes(void*) {
  uintptr_t tracks[16], project = padroute_project(), current = current_of(project);
  int n = padroute_drum_tracks(tracks), count = 0, cur = -1;
  uintptr_t one = 0;
  for (int i = 0; i < n; i++) {
    if (tracks[i] == current) cur = i;
    // Holds the last armed track found, so it is meaningful only when the count is 1.
    if (armed(tracks[i])) count++, one = tracks[i];
  }
  if (debug_on()) bkn_log("trksel: loaded %d drum tracks, current %d, armed %d (%d armed)\n", n, cur, count == 1, count);
  if (count == 1 && one != current)
    select_track_entry(project, one);
  else if (count == 0 && cur >= 0)
    arm_exclusively(current);
  trksel_refresh();
}

// ---- the PAD BANK button light ----

void (*set_button_light)(uintptr_t cell, int value);
void (*shift_light)(uintptr_t lights, uintptr_t mode);

void pad_bank_light(uintptr_t lights, uintptr_t mode) {
  set_button_light(lights + L::surface_pad_bank, trksel_pbled_level(lights, mode));
}

// The stock's update goes first, so the PAD BANK level set afterwards is the one that stays.
void shift_then_pad_bank(uintptr_t lights, uintptr_t mode) {
  shift_light(lights, mode);
  pad_bank_light(lights, mode);
}

// The queue: a sequence chosen while playing starts here.
void sequence_changed(uintptr_t s, uintptr_t q) {
  // The stock's change comes first, so the queue is told of a sequence that has already been
  // switched to; a null sequence is reported as -1.
  sequence_change(s, q);
  trksel_sequence_started(q ? int(peek_u32(q + L::sequence_index, uint32_t(-1))) : -1);
}

// Mute mode follows the selected track: the select wrap only once the Mute-mode wrap is in.
void install_mute_mode(uintptr_t base) {
  // Static because its entries are replaced after it was handed to mutemode_use_stock; a local
  // would be gone by the time the wraps run.
  static mutemode_stock m;
  select_track_entry = reinterpret_cast<decltype(select_track_entry)>(stock_addr(base, SYM_stock_select_track));
  m.mute_switch = reinterpret_cast<decltype(m.mute_switch)>(stock_addr(base, SYM_stock_mute_mode));
  // Two routes from here on: select_track_entry keeps the stock address and so enters the wrap
  // once it is installed, while m.select_track is later switched to the continuation behind the
  // wrap. Swapping them would skip the wrap or make it call itself.
  m.select_track = select_track_entry;
  m.current_track = current_of;
  mutemode_use_stock(m, debug_on());
  void* mute = install_wrap(stock_addr(base, SYM_stock_mute_mode), reinterpret_cast<const void*>(trksel_mutemode),
                            "trksel_mutemode");
  if (!mute) return;
  m.mute_switch = reinterpret_cast<decltype(m.mute_switch)>(mute);
  if (void* select = install_wrap(stock_addr(base, SYM_stock_select_track), reinterpret_cast<const void*>(trksel_settrack),
                                  "trksel_settrack"))
    m.select_track = reinterpret_cast<decltype(m.select_track)>(select);
}

}  // namespace

void trksel_loaded(uintptr_t) {
  if (debug_on()) {
    uintptr_t tracks[16];
    int n = padroute_drum_tracks(tracks);
    for (int i = 0; i < n; i++) bkn_log("trksel: post-load track %d arm %d\n", i + 1, armed(tracks[i]));
  }
  // Posted instead of run here, so the selecting and arming happen on the UI thread.
  trksel_post(post_load_fixes);
}

// The base and the table of queries are set before the hooks go in, since a hook may run as soon
// as it is installed and relies on both.
void trksel_init(uintptr_t base) {
  stock_base = base;
  responder_enable = reinterpret_cast<decltype(responder_enable)>(stock_addr(base, SYM_stock_responder_enable));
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
  trksel_use_stock(s, debug_on());
  install_capture(stock_addr(base, SYM_stock_project_save_step), reinterpret_cast<const void*>(save_step),
                  "trksel_save");
  install_mute_mode(base);
  // A non-zero result means the hook did not go in. Without the PAD BANK hold the pad, queue and
  // light hooks are left out too, while the save step and Mute-mode wraps above stay.
  if (install_capture(stock_addr(base, SYM_stock_padbank_hold), reinterpret_cast<const void*>(trksel_pb),
                      "trksel_pb") != 0)
    return;
  if (install_capture(stock_addr(base, SYM_stock_pad_press), reinterpret_cast<const void*>(trksel_pad_dispatch),
                      "trksel_pad") != 0)
    bkn_log("trksel: pad hook off -- SHIFT+PAD BANK+pad disabled\n");
  sequence_change = reinterpret_cast<decltype(sequence_change)>(stock_addr(base, SYM_stock_sequence_change));
  if (void* t = install_wrap(stock_addr(base, SYM_stock_sequence_change), reinterpret_cast<const void*>(sequence_changed),
                             "trksel_seq"))
    sequence_change = reinterpret_cast<decltype(sequence_change)>(t);
  // Must be set before the two light wraps below, whose bodies call through it.
  set_button_light = reinterpret_cast<decltype(set_button_light)>(stock_addr(base, SYM_stock_set_button_light));
  shift_light = reinterpret_cast<decltype(shift_light)>(stock_addr(base, SYM_stock_shift_light));
  if (void* t = install_wrap(stock_addr(base, SYM_stock_shift_light), reinterpret_cast<const void*>(shift_then_pad_bank),
                             "trksel_shiftled"))
    shift_light = reinterpret_cast<decltype(shift_light)>(t);
  // The returned continuation is not kept, because pad_bank_light sets the level itself and does
  // not call the stock's version.
  install_wrap(stock_addr(base, SYM_stock_padbank_light), reinterpret_cast<const void*>(pad_bank_light), "trksel_pbled");
}
