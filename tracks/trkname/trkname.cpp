/*
 * Borrows the stock's name entry screen to rename tracks, submixes, sequences and pads, or to ask
 * for free text. trkname_open records the object in R and opens the screen, trkname_on_show
 * dresses it, and trkname_note and trkname_cc turn keys and knobs into calls posted to the UI
 * thread. There commit checks the object again, stores the name and colour, and leaves the screen.
 * trkname_list_cycle draws the preset list and the colour swatch from shared atomics.
 * trkname_use_stock has to come first, since the key, knob, show and drawing calls return at once
 * without its table.
 */
#include "tracks/trkname/trkname.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/regions.h"
#include "core/settings.h"
#include "core/sidecar.h"
#include "core/utf8.h"
#include "mixer/knobfx/knobfx.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/undo.h"
#include "tracks/trkcolour.h"
#include "tracks/trkname/trkname_names.h"
#include "tracks/trksel/trksel.h"

namespace {

namespace L = stock_layout;
// kTopLayer also stands for an empty screen stack in top_screen.
constexpr int kNameEntry = 12540, kTopLayer = 12416;
// kTracksRead is the size of the arrays that project_tracks fills, so the two have to change
// together.
constexpr int kTracksRead = 64, kSequencesRead = 1024;
// Note numbers of the keys as trkname_note gets them; the line below holds the controller numbers
// for trkname_cc.
constexpr int kB1 = 12, kB2 = 13, kB3 = 14, kPlus = 54, kMinus = 55, kPush = 111;
constexpr int kK1 = 16, kK3 = 18, kEncoder = 100;
constexpr uint32_t kNoColour = 0x229ed0;  // the stock's mark of a pad without a colour
// Colour modes of a program: one colour shown on all its pads, or a colour for each pad.
constexpr int kUniversal = 0, kSinglePad = 1;
constexpr uint32_t kFactoryGreen = 0x00ff00;
constexpr int kSampleLook = 4;  // the colour mode a new track gets

// The release store pairs with the acquire load below, so a thread that sees the pointer also sees
// the filled table. Null until trkname_use_stock ran.
std::atomic<const trkname_stock*> bound;
const trkname_stock* stock() { return bound.load(std::memory_order_acquire); }

// The one rename. Written on the UI thread; the flags the parser thread reads are atomic.
struct rename_state {
  std::atomic<int> open{0};
  // Set only around the open_sub call, during which trkname_may_enter says yes without asking the
  // stock.
  std::atomic<int> opening{0};
  int kind = 0;
  // For a free text the object is just the number 1 and must not be read as an address.
  uintptr_t object = 0, manager = 0;
  int pad = -1;  // of a pad rename: object is its program
  std::atomic<int> colour{-1};  // picked index, -1 none
  uint32_t initial_colour = 0;
  bool ours = false;             // the name entry wears our look
  uint8_t buttons[2] = {};       // its buttons' stock states
  char initial[kNameMax] = "";   // the name when the screen opened
  char saved[kNameMax] = "";     // the field while covered by a sub-screen
  bool has_saved = false;
  char title[kNameMax] = "", text[kNameMax] = "";
  void (*on_done)(const char*) = nullptr;
  void (*on_cancel)() = nullptr;
  // Set before on_done is called, so that check_closed does not report a cancel as well.
  bool done = false;
};
rename_state R;

// The preset list over the name entry.
struct preset_list {
  std::atomic<int> open{0};
  // Maps a row to its preset: if only presets 1 and 3 are shown, row 1 is preset 3. Rows are what
  // selected counts.
  int visible[32] = {};
  std::atomic<int> count{0};
  std::atomic<int> selected{0};
  int kind = 0;
  // One entry per kind of name, -1 while nothing was picked.
  int last_pick[kNameKinds] = {-1, -1, -1, -1, -1};
  // Set by the key and cleared by pick_preset, so a second press before that runs posts nothing.
  std::atomic<int> picking{0};
} P;

// The last colour-only change, which the stock names cannot undo by themselves.
struct colour_step {
  // The history group is only compared with the one trkname_history gets; 0 means that there is no
  // step to undo.
  uintptr_t group = 0, track = 0;
  uint32_t before = 0, after = 0;
} step;

// Each track's name as last seen. Undo and redo change names without passing through commit_track,
// and the difference to this list shows which pad names have to move.
trkname_seen_entry seen[kSeenMax];
int seen_count;

uintptr_t seq_rename_screen;  // the main SEQ screen a sequence rename started from

// ---- stock objects ----

int project_tracks(uintptr_t* out) {
  // Null entries are skipped, so a position in the output can be lower than the one in the
  // project. The output must hold kTracksRead entries.
  uintptr_t project = padroute_project();
  uintptr_t begin = project ? peek_ptr(project + L::project_tracks) : 0;
  uintptr_t end = project ? peek_ptr(project + L::project_tracks + 8) : 0;
  if (!begin || end < begin) return 0;
  int n = 0;
  for (uintptr_t i = 0; i < (end - begin) / 8 && n < kTracksRead; i++)
    if (uintptr_t t = peek_ptr(begin + 8 * i)) out[n++] = t;
  return n;
}

// Compares pointers only and reads nothing from the track, so it can be asked about a track that
// may be gone.
bool in_project(uintptr_t track) {
  uintptr_t tracks[kTracksRead];
  int n = project_tracks(tracks);
  for (int i = 0; i < n; i++)
    if (tracks[i] == track) return true;
  return false;
}

bool sequence_valid(uintptr_t q) {
  if (!stock()) return false;
  uintptr_t s = stock()->sequencer();
  uintptr_t begin = s ? peek_ptr(s + L::seq_sequences) : 0, end = s ? peek_ptr(s + L::seq_sequences + 8) : 0;
  if (!begin || end < begin) return false;
  // As with tracks, the pointer is looked for in the list and never followed.
  for (uintptr_t i = 0; i < (end - begin) / 8 && i < kSequencesRead; i++)
    if (peek_ptr(begin + 8 * i) == q) return true;
  return false;
}

uintptr_t current_sequence() {
  if (!stock()) return 0;
  uintptr_t s = stock()->sequencer();
  if (!s) return 0;
  uintptr_t begin = peek_ptr(s + L::seq_sequences), end = peek_ptr(s + L::seq_sequences + 8);
  // An unreadable index becomes the largest number and fails the range test below, which gives 0.
  uint32_t i = peek_u32(s + L::seq_current, uint32_t(-1));
  return begin && end > begin && i < (end - begin) / 8 ? peek_ptr(begin + 8 * i) : 0;
}

uintptr_t current_track() {
  uintptr_t project = padroute_project();
  return project ? peek_ptr(project + L::project_current_track) : 0;
}

// A pad of a drum program that the current track plays, the track no bus.
bool pad_valid(uintptr_t program, int pad) {
  // The program has to be the one the current track plays, so moving to another track ends the
  // validity of a pad rename. Types 7 to 11 are the buses.
  uintptr_t t = current_track();
  return t && pad >= 0 && pad < 128 && peek_ptr(t + L::track_program) == program &&
         peek_ptr(program) == stock()->drum_program_vt && !(int(peek_u32(t + L::track_type, 0)) >= 7 &&
                                                           int(peek_u32(t + L::track_type, 0)) <= 11);
}

// Asked when a rename opens and again at each show, because the object can vanish while another
// screen covers the entry.
bool object_valid() {
  switch (R.kind) {
    case kNamePad: return pad_valid(R.object, R.pad);
    case kNameTrack:
    case kNameSubmix: return in_project(R.object);
    case kNameSequence: return sequence_valid(R.object);
    case kNameText: return true;
    default: return false;
  }
}

// The output is emptied first, so a failed read leaves an empty name. Tracks and submixes share
// the last branch.
void name_of(uintptr_t object, int kind, char* out, size_t size) {
  out[0] = 0;
  if (kind == kNameText) utf8_copy(out, size, R.text);
  else if (kind == kNamePad) trkname_pad_name(object, R.pad, out, int(size));
  else if (kind == kNameSequence) peek_string(object + L::sequence_name, out, size);
  else peek_string(object + L::track_name, out, size);
}

// Hands the text to a stock setter as a stock string of its own.
void set_text(void (*setter)(uintptr_t target, const void* text), uintptr_t target, const char* text) {
  const trkname_stock* s = stock();
  // The temporary is freed as soon as the setter returns, so only setters that take their own copy
  // of the text may be passed in.
  alignas(8) unsigned char tmp[L::stock_string_size];
  s->string_make(tmp, text);
  setter(target, tmp);
  s->string_free(tmp);
}
void set_cell(uintptr_t cell, const char* text) { set_text(stock()->set_string, cell, text); }
void set_track_name(uintptr_t track, const char* name) { set_text(stock()->set_track_name, track, name); }

// A depth of 3 reads entry 2. A depth of zero or less, or above the limit, counts as the top
// layer.
int top_screen(uintptr_t manager) {
  int depth = int(peek_u32(manager + L::mgr_depth, 0));
  if (depth <= 0 || depth > L::mgr_open_max) return kTopLayer;
  return int(peek_u32(manager + L::mgr_open + 4 * uintptr_t(depth - 1), 0));
}

// Searches the whole stack, so the entry also counts as open while a sub-screen covers it;
// entry_active is false in that case.
bool entry_open_in(uintptr_t manager) {
  int depth = int(peek_u32(manager + L::mgr_depth, 0));
  for (int i = 0; i < depth && i < L::mgr_open_max; i++)
    if (int(peek_u32(manager + L::mgr_open + 4 * uintptr_t(i), 0)) == kNameEntry) return true;
  return false;
}

uintptr_t name_entry() { return stock() ? stock()->screen_object(stock()->name_entry_vt) : 0; }

bool entry_active() {
  uintptr_t s = name_entry();
  return s && stock()->screen_shown(stock()->name_entry_vt) && !stock()->other_screen_active(s);
}

// True only when the main screen is shown and no other one is active over it; the SHIFT label and
// the sequence rename depend on it.
bool main_alone() {
  const trkname_stock* s = stock();
  uintptr_t main = s ? stock()->screen_object(s->main_vt) : 0;
  return main && stock()->screen_shown(s->main_vt) && !stock()->other_screen_active(main);
}

void post(void (*fn)(void*)) {
  if (const trkname_stock* s = stock()) ui_post(s->post, fn);
}

// ---- the rename's life ----

void end_rename() {
  // Only the flags are cleared. leave and check_closed still need the manager, the kind and the
  // callbacks afterwards, and R.ours stays set until the next show puts the stock look back.
  R.open.store(0);
  P.open.store(0);
}

void leave() {
  end_rename();
  stock()->leave_to(R.manager, kTopLayer);
}

std::atomic<int> shift_down;

// A free text has no presets, so its key keeps the stock label even with SHIFT held.
void relabel_b3(uintptr_t screen) {
  bool preset = shift_down.load() && R.kind != kNameText;
  set_cell(screen + L::ssave_b3, preset ? "Preset" : "Do It!");
}

void restore_stock_look(uintptr_t screen) {
  set_cell(screen + L::ssave_title, "Create name");
  set_cell(screen + L::ssave_b1, "Erase");
  set_cell(screen + L::ssave_b3, "Do It!");
  // Puts back the bytes that trkname_on_show saved. Clearing R.ours afterwards lets the next
  // rename save them afresh.
  for (int i = 0; i < 2; i++) *reinterpret_cast<volatile uint8_t*>(screen + L::ssave_buttons + i) = R.buttons[i];
  R.ours = false;
}

void check_closed(void*) {
  // The entry is also hidden when a sub-screen covers it; as long as it is still in the stack the
  // rename goes on.
  if (!R.open.load() || entry_open_in(R.manager)) return;
  end_rename();
  bkn_log("trkname: screen closed -- session ended\n");
  // Only a free text has a cancel callback, and it is skipped when the text was already delivered.
  if (R.kind == kNameText && !R.done && R.on_cancel) R.on_cancel();
}

// ---- commits ----

// The setter's command context (its file object), when it belongs to the current project.
uintptr_t file_object(bool* ours) {
  // The pointer and the answer are separate: callers only log the pointer, and a missing
  // controller or project makes the answer false.
  uintptr_t cf = stock()->controller ? stock()->controller() : 0;
  uintptr_t project = padroute_project();
  *ours = cf && project && peek_ptr(cf + L::controller_project) == project;
  return cf;
}

void commit_sequence(const char* name) {
  char current[kNameMax];
  name_of(R.object, kNameSequence, current, sizeof current);
  uintptr_t manager = stepscr_cmdmgr();
  bool ours;
  uintptr_t cf = file_object(&ours);
  // An empty or unchanged name must not leave a step in the history, so it ends here before a
  // group is opened.
  if (!name[0] || !strcmp(name, current) || !ours || !sequence_valid(R.object)) {
    bkn_log("trkname: no sequence rename (name \"%s\", old \"%s\", cf %p)\n", name, current,
            reinterpret_cast<void*>(cf));
    return;
  }
  uint32_t index = peek_u32(R.object + L::sequence_index, uint32_t(-1));
  char verb[16] = "Rename", group[96];
  // Index 0 reads "Rename S01". An unreadable index is too large for the test and leaves the plain
  // verb.
  if (index < 1024) snprintf(verb, sizeof verb, "Rename S%02u", index + 1);
  undo_name(group, sizeof group, verb, name);
  int opened = stepscr_group_begin(manager, group);
  set_text(stock()->set_sequence_name, R.object, name);
  // Only an answer of 0 means that the group was opened here; a group that somebody else holds
  // must not be closed.
  if (opened == 0) stepscr_group_end();
  bkn_log("trkname: sequence \"%s\" -> \"%s\"\n", current, name);
}

// A name no other track carries: the wanted one, or it with the first free "-N".
void free_track_name(uintptr_t track, const char* wanted, char* out, size_t size) {
  uintptr_t tracks[kTracksRead];
  // Static, as 64 names of 128 bytes would put 8 KB on the stack. The function therefore must not
  // run on two threads at once.
  static char names[kTracksRead][128];
  int n = project_tracks(tracks), self = -1;
  for (int i = 0; i < n; i++) {
    peek_string(tracks[i] + L::track_name, names[i], sizeof names[i]);
    // The track's own position is passed on, so that its present name does not count as taken.
    if (tracks[i] == track) self = i;
  }
  if (!trkname_free_name(wanted, names, n, self, out, size))
    bkn_log("trkname: every \"%s-N\" is taken -- \"%s\" kept\n", wanted, out);
  else if (strcmp(out, wanted))
    bkn_log("trkname: \"%s\" is another track's name -- \"%s\"\n", wanted, out);
}

void commit_track(const char* name) {
  uintptr_t t = R.object;
  char current[kNameMax];
  name_of(t, R.kind, current, sizeof current);
  // Submixes take a name but no colour, so a picked index is ignored for them.
  int picked = R.kind == kNameTrack ? R.colour.load() : -1;
  uint32_t before = track_colour(t), rgb = track_colour_rgb(picked);
  // rgb means something only when a colour was picked, hence the test of the index first. Picking
  // the colour the track already has is no change.
  bool recolour = picked >= 0 && rgb != before;
  bool rename = name[0] && strcmp(name, current);
  uintptr_t manager = stepscr_cmdmgr();
  bool ours;
  uintptr_t cf = file_object(&ours);
  if (!in_project(t) || (!rename && !recolour)) {
    bkn_log("trkname: no rename (name \"%s\", cf %p, project ok %d)\n", name, reinterpret_cast<void*>(cf),
            int(in_project(t) && ours));
    return;
  }
  char final_name[kNameMax] = "";
  if (rename) free_track_name(t, name, final_name, sizeof final_name);
  char verb[24], group[96];
  int number = undo_track_no(t);
  // Track 3 gives "Rename T03" or "Color T03". When name and colour both change, the step is named
  // after the rename.
  if (number) snprintf(verb, sizeof verb, "%s T%02d", rename ? "Rename" : "Color", number);
  else snprintf(verb, sizeof verb, "%s", rename ? "Rename" : "Track Color");
  undo_name(group, sizeof group, verb, rename ? final_name : nullptr);
  int opened = stepscr_group_begin(manager, group);
  char back[kNameMax];
  if (!rename) {
    // The colour cell is no undo step of its own: a name change and back makes the group one.
    char tilde[kNameMax];
    // The cut leaves room for the tilde and the closing zero, and utf8_cut keeps it from splitting
    // a character. The altered name has to differ from the current one, or the setter would have
    // no change to record.
    snprintf(tilde, sizeof tilde, "~%.*s", int(utf8_cut(current, sizeof tilde - 2)), current);
    set_track_name(t, tilde);
    set_track_name(t, current);
    peek_string(t + L::track_name, back, sizeof back);
    if (strcmp(back, current)) {
      bkn_log("trkname: colour step: name \"%s\" came back as \"%s\"\n", current, back);
      set_track_name(t, current);
    }
  } else {
    set_track_name(t, final_name);
    bkn_log("trkname: \"%s\" -> \"%s\"\n", current, final_name);
    peek_string(t + L::track_name, back, sizeof back);
    // Pad names are filed under the track's name. They move only if the track really reads the new
    // name; otherwise they would be filed under a name no track has.
    if (!strcmp(back, final_name)) sidecar_padname_rekey(current, final_name);
    else bkn_log("trkname: name reads \"%s\" -- pad names stay with \"%s\"\n", back, current);
    // Brings the seen list up to date, so the next trkname_seen_rekey does not take this rename
    // for a new one.
    trkname_seen_update();
  }
  if (recolour) {
    int ok = track_colour_set(t, rgb);
    bkn_log("trkname: colour %s 0x%06x%s\n", track_colour_name(picked), rgb, ok ? "" : " refused (track gone or a bus)");
  }
  if (opened == 0) stepscr_group_end();
  // Remembered only if the group was opened and closed here, since the last history group is then
  // this one. trkname_history needs both colours to go either way.
  if (recolour && opened == 0) {
    step = {knobfx_last_group(manager), t, before, rgb};
    bkn_log("trkname: colour step = history group %p (0x%06x -> 0x%06x)\n", reinterpret_cast<void*>(step.group),
            before, rgb);
  }
}

uint32_t colour_word(uintptr_t program, size_t field) {
  return peek_u32(program + L::program_colours + field, 0);
}

// Ignores the colour mode. Both 0 and the stock's mark for no colour come out as 0, and the top
// byte is masked off before the comparison.
uint32_t raw_own_colour(uintptr_t program, int pad) {
  uint32_t c = colour_word(program, L::colours_pad + 4 * size_t(pad)) & 0xffffff;
  return c == kNoColour ? 0 : c;
}

// The colour the pad shows: its own if the mode lets it have one, otherwise the program's common
// colour.
uint32_t pad_colour(uintptr_t program, int pad) {
  uint32_t own = trkname_pad_own_colour(program, pad);
  return own ? own : colour_word(program, L::colours_universal) & 0xffffff;
}

// The picked colour, one undo step: a program showing one colour on every pad first gives that
// colour to every pad without its own and turns to colours per pad, so only this pad changes.
void commit_pad_colour() {
  const trkname_stock* s = stock();
  uintptr_t program = R.object, block = program + L::program_colours, manager = stepscr_cmdmgr();
  int picked = R.colour.load();
  uint32_t rgb = picked >= 0 ? track_colour_rgb(picked) : 0;
  bool alive = pad_valid(program, R.pad);
  // Compared with the colour the pad shows, whether its own or the common one, so picking the
  // visible colour adds no history step.
  if (picked < 0 || !alive || rgb == pad_colour(program, R.pad) || !s->set_pad_colour) {
    if (picked >= 0)
      bkn_log("trkname: no pad colour (cf %p, alive %d, colour %d, 0x%06x)\n",
              reinterpret_cast<void*>(s->controller ? s->controller() : 0), int(alive), picked, rgb);
    return;
  }
  uint32_t before = pad_colour(program, R.pad);
  char object[8], group[48];
  // Pad 17 is "B02": 17 / 16 is bank 1 and 17 % 16 + 1 is 2. Pad 127 is "H16".
  snprintf(object, sizeof object, "%c%02d", 'A' + R.pad / 16, R.pad % 16 + 1);
  undo_name(group, sizeof group, "Pad Color", object);
  int opened = stepscr_group_begin(manager, group);
  uintptr_t controller = s->controller ? s->controller() : 0;
  const uintptr_t ctx[2] = {manager, controller ? peek_ptr(controller + L::controller_factories) : 0};
  bool universal = int(colour_word(program, L::colours_mode)) == kUniversal;
  int seeded = 0;
  if (universal) {
    uint32_t one = colour_word(program, L::colours_universal) & 0xffffff;
    bool any_own = false;
    // Read without regard to the mode, because trkname_pad_own_colour answers 0 for every pad in
    // the common mode and would hide colours stored earlier.
    for (int p = 0; p < 128 && !any_own; p++) any_own = raw_own_colour(program, p) != 0;
    if (!any_own) {
      s->pads_set_all(ctx, block, one);
      seeded = 128;
    } else {
      // Pads with a stored colour keep it and the others get the common one. The renamed pad is
      // left out, as it gets its own colour below.
      for (int p = 0; p < 128; p++)
        if (p != R.pad && !raw_own_colour(program, p)) s->set_pad_colour(ctx, block, p, one), seeded++;
    }
    // Switched only after the seeding, so that the pads already hold a colour when colours per pad
    // take effect.
    s->set_colour_mode(ctx, block, kSinglePad);
  }
  s->set_pad_colour(ctx, block, R.pad, rgb);
  if (opened == 0) stepscr_group_end();
  bkn_log("trkname: pad %d colour %s 0x%06x (was 0x%06x; Universal %d, %d pads seeded)\n", R.pad,
          track_colour_name(picked), rgb, before, int(universal), seeded);
}

void commit_pad(const char* name, bool changed) {
  // The colour is handled before the name and apart from it, so a rename that changes only the
  // colour still takes effect.
  commit_pad_colour();
  uintptr_t track = trkname_track_of_program(R.object);
  char track_name[kNameMax];
  if (!changed) return;
  if (!track || !pad_valid(R.object, R.pad) || !peek_string(track + L::track_name, track_name, sizeof track_name)) {
    bkn_log("trkname: pad gone -- name not stored\n");
    return;
  }
  char sample[kNameMax] = "";
  if (stock()->sample_name) {
    alignas(8) unsigned char text[L::stock_string_size];
    // sample_name builds a stock string in this buffer, which has to be freed once its text was
    // copied.
    stock()->sample_name(text, R.object, R.pad);
    peek_string(uintptr_t(text), sample, sizeof sample);
    stock()->string_free(text);
  }
  if (!strcmp(name, sample)) name = "";  // the sample's own name: the pad follows its sample
  // Stored under the track's name and the pad number, outside the stock's program; an empty name
  // removes the pad's own name.
  int stored = sidecar_set_padname(track_name, R.pad, name);
  bkn_log("trkname: pad %d of '%s': %s \"%s\"%s\n", R.pad, track_name, name[0] ? "named" : "follows its sample", name,
          stored ? "" : " -- not stored");
  trksel_refresh();
}

void commit(void*) {
  uintptr_t screen = name_entry();
  // The call was posted, so the rename may have ended or been covered since the key was pressed.
  if (!R.open.load() || !entry_active()) return;
  uintptr_t field = peek_ptr(screen + L::ssave_field);
  char raw[kNameMax], name[kNameMax];
  peek_string(field + L::editor_text, raw, sizeof raw);
  // The trimmed text is what counts, so a name of blanks arrives as an empty one.
  trkname_trim(raw, name, sizeof name);
  switch (R.kind) {
    case kNameSequence: commit_sequence(name); break;
    case kNamePad: commit_pad(name, strcmp(name, R.initial) != 0); break;
    case kNameText:
      R.done = true;
      if (R.on_done) R.on_done(name);
      break;
    default: commit_track(name); break;
  }
  // The screen is left even if the commit refused the name or the object was gone.
  leave();
}

// ---- SEQ: SHIFT + B3 ----

void seq_b3_quant(void*);

void open_sequence_rename(void*) {
  seq_b3_quant(nullptr);  // the SEQ screen is left
  uintptr_t main = stock()->screen_object(stock()->main_vt);
  uintptr_t manager = main ? peek_ptr(main + L::main_manager) : 0;
  uintptr_t q = current_sequence();
  // Either pointer may be 0 here; trkname_open refuses that and the log line tells which one it
  // was. The screen is remembered so that an undo can refresh the name it shows.
  if (trkname_open(manager, q, kNameSequence))
    seq_rename_screen = main;
  else
    bkn_log("trkname: SEQ rename: screen %p sequence %p -- not opened\n", reinterpret_cast<void*>(main),
            reinterpret_cast<void*>(q));
}

// The main SEQ screen's B3 cell says "Rename" while SHIFT is held; its two fields are kept.
struct seq_b3_look {
  // Not zero while the label is borrowed; it guards both functions below.
  uintptr_t cell = 0;
  uint64_t fields[2] = {};
} seq_b3;

void seq_b3_rename(void*) {
  uintptr_t main = stock()->screen_object(stock()->main_vt);
  // A second SHIFT must not get past this, or the fields cleared by the first would be saved over
  // the real ones.
  if (!main || seq_b3.cell || !main_alone()) return;
  seq_b3.cell = main + L::main_b3;
  peek_bytes(seq_b3.fields, seq_b3.cell + L::softkey_fields, sizeof seq_b3.fields);
  memset(reinterpret_cast<void*>(seq_b3.cell + L::softkey_fields), 0, sizeof seq_b3.fields);
  set_cell(seq_b3.cell, "Rename");
}

void seq_b3_quant(void*) {
  // Does nothing unless the label is borrowed, so it can be posted on every release of SHIFT.
  if (!seq_b3.cell) return;
  uintptr_t cell = seq_b3.cell;
  seq_b3.cell = 0;
  // If the cell's refresh function is no longer the stock's, the saved fields may not fit it any
  // more and are dropped.
  if (peek_ptr(cell + L::softkey_refresh) != stock()->softkey_refresh) {
    bkn_log("trkname: SEQ B3 slot 51 not stock -- Quant look not restored\n");
    return;
  }
  memcpy(reinterpret_cast<void*>(cell + L::softkey_fields), seq_b3.fields, sizeof seq_b3.fields);
  set_cell(cell, "Quant");
}

// ---- the preset list ----

int hidden(int kind, int n) { return settings_name_hidden(kind, n); }

void open_presets(void*) {
  if (R.kind == kNameText || !R.open.load()) return;
  int visible[32];
  int n = trkname_visible(R.kind, hidden, visible);
  if (!n) {
    bkn_log("trkname: every %s preset is Off in Settings\n", trkname_kind_label(R.kind));
    return;
  }
  // The rows are copied, so a settings change while the list is open does not shift them under the
  // cursor.
  memcpy(P.visible, visible, sizeof visible);
  P.kind = R.kind;
  P.count.store(n);
  P.selected.store(trkname_first_row(visible, n, P.last_pick[R.kind]));
  // Set last, so that the key, knob and drawing code finds the rows and the count in place once it
  // sees the list open.
  P.open.store(1);
  bkn_log("trkname: preset list (%s, %d presets)\n", trkname_kind_label(R.kind), n);
}

void pick_preset(void*) {
  // Cleared before the test below; otherwise a pick that came after the list was closed would
  // block all later ones.
  P.picking.store(0);
  // The exchange closes the list and also drops a pick posted before a cancel.
  if (!P.open.exchange(0)) return;
  int preset = P.visible[P.selected.load()];
  trkname_preset_list l = trkname_presets(P.kind);
  const char* name = settings_abbrev() ? l.abbreviated[preset] : l.full[preset];
  // Only the text field changes. The object gets the name when the entry itself is confirmed.
  if (uintptr_t screen = name_entry()) set_cell(peek_ptr(screen + L::ssave_field) + L::editor_text, name);
  P.last_pick[P.kind] = preset;
  bkn_log("trkname: preset \"%s\" picked\n", name);
}

// The list's keys; -1 passes the note on.
int preset_note(int note) {
  bool repeat = stock()->note_repeat_active();
  // While note repeat is active these three keys belong to it, even with the list open.
  if ((note == kB1 || note == kB2 || note == kB3) && repeat) return -1;
  if (note == kB1) {
    P.open.store(0);
    bkn_log("trkname: preset list cancelled\n");
  } else if (note == kB2) {
    // For sequences the key is taken without effect.
    if (P.kind != kNameSequence) {
      settings_set_abbrev(!settings_abbrev());
      bkn_log("trkname: Abbreviate %s\n", settings_abbrev() ? "on" : "off");
    }
  } else if (note == kB3 || note == kPush) {
    // B3 and the encoder push both pick; the work is posted because it writes to the screen.
    if (!P.picking.exchange(1)) post(pick_preset);
  } else if (note != kPlus && note != kMinus) {
    return -1;
  }
  return 1;
}

// ---- K1 colour steps ----

std::atomic<int> pending_steps;
std::atomic<int> step_posted;
trkname_k1_state k1;

void apply_steps(void*) {
  // Cleared before the steps are taken: a turn that comes in between posts again and at worst
  // finds nothing to do. In the other order its steps could stay behind without a call to apply
  // them.
  step_posted.store(0);
  int s = pending_steps.exchange(0);
  if (s) R.colour.store(trkname_colour_after(R.colour.load(), s));
}

std::atomic<uint64_t> marked[2];  // presses consumed, so their releases are too
// One bit per note in two words, so note 70 is bit 6 of word 1. The mark is read and cleared in
// one atomic operation, so a release is consumed once.
bool take_mark(int note) { return marked[note >> 6].fetch_and(~(1ull << (note & 63))) >> (note & 63) & 1; }
void mark(int note) { marked[note >> 6].fetch_or(1ull << (note & 63)); }

}  // namespace

// Only the pointer is kept, so the table has to outlive every later call here.
void trkname_use_stock(const trkname_stock* s) { bound.store(s, std::memory_order_release); }

int trkname_open(uintptr_t manager, uintptr_t object, int kind) {
  // One rename at a time: a second is refused while the first is open.
  if (!stock() || kind < 0 || kind > kNameText || !object || !manager || R.open.load()) return 0;
  R.kind = kind;
  R.object = object;
  R.pad = kind == kNamePad ? stock()->current_pad() : -1;
  // Kind, object and pad have to be in R by now, because the check reads them there.
  if (!object_valid()) return 0;
  R.manager = manager;
  R.has_saved = R.done = false;
  R.initial_colour = kind == kNameTrack ? track_colour(object) : kind == kNamePad ? pad_colour(object, R.pad) : 0;
  // The pick starts at the index of the present colour, so the knob steps on from what is shown.
  R.colour.store(kind == kNameTrack || kind == kNamePad ? track_colour_index(R.initial_colour) : -1);
  // Set before the screen opens, so that a show arriving inside the call already finds the rename.
  R.open.store(1);
  R.opening.store(1);
  stock()->open_sub(manager, kNameEntry);
  R.opening.store(0);
  char name[kNameMax];
  name_of(object, kind, name, sizeof name);
  // Whether it worked is read from the screen stack. If the entry is not on top, the rename is
  // ended so that it does not block the next one.
  if (top_screen(manager) == kNameEntry) {
    bkn_log("trkname: rename %s \"%s\" (%p)\n", trkname_kind_label(kind), name, reinterpret_cast<void*>(object));
    return 1;
  }
  end_rename();
  bkn_log("trkname: Save Sample screen did not open -- rename cancelled\n");
  bkn_log("trkname: guard for 0x%x: node %p obj %p (top 0x%x)\n", kNameEntry, reinterpret_cast<void*>(manager),
          reinterpret_cast<void*>(object), top_screen(manager));
  return 0;
}

int trkname_open_text(const char* title, const char* initial, void (*on_done)(const char*), void (*on_cancel)()) {
  uintptr_t screen = name_entry();
  uintptr_t manager = screen ? peek_ptr(screen + L::ssave_manager) : 0;
  utf8_copy(R.title, sizeof R.title, title ? title : "");
  utf8_copy(R.text, sizeof R.text, initial ? initial : "");
  R.on_done = on_done;
  R.on_cancel = on_cancel;
  // trkname_open refuses an object of zero, hence the 1; name_of takes the text from R for this
  // kind.
  int opened = trkname_open(manager, 1, kNameText);
  if (!opened)
    bkn_log("trkname: %s: mgr %p session %d -- not opened\n", R.title, reinterpret_cast<void*>(manager),
            R.open.load());
  return opened;
}

void trkname_open_folder(void (*on_done)(const char*)) { trkname_open_text("Folder Name", "", on_done, nullptr); }

void trkname_pad_post() {
  // All objects are looked up when the call runs on the UI thread, not when it is posted. Without
  // a current track the program is 0 and trkname_open refuses it.
  post([](void*) {
    uintptr_t screen = name_entry();
    uintptr_t manager = screen ? peek_ptr(screen + L::ssave_manager) : 0;
    uintptr_t t = current_track();
    trkname_open(manager, t ? peek_ptr(t + L::track_program) : 0, kNamePad);
  });
}

int trkname_session() { return R.open.load(); }
// Needs our look on the screen as well, so it is false between the start of the rename and the
// first show.
int trkname_active() { return R.open.load() && R.ours && entry_active(); }

int trkname_may_enter(uintptr_t mode) {
  if (R.opening.load()) return 1;
  const trkname_stock* s = stock();
  return s && s->may_enter ? s->may_enter(mode) : 0;
}

void trkname_on_show(uintptr_t screen, int shown) {
  if (!stock() || !screen) return;
  if (!shown) {
    if (R.ours && R.open.load()) {
      // A sub-screen may be covering the entry, so the typed text is kept for the next show.
      peek_string(peek_ptr(screen + L::ssave_field) + L::editor_text, R.saved, sizeof R.saved);
      R.has_saved = true;
      // Posted so that the stack is examined after this hide has returned; check_closed then tells
      // a covered entry from a closed one.
      post(check_closed);
    }
    return;
  }
  if (R.open.load() && object_valid()) {
    // The button states are saved at the first show only; a later one would save the zeros written
    // below.
    if (!R.ours) {
      for (int i = 0; i < 2; i++) R.buttons[i] = uint8_t(peek_u32(screen + L::ssave_buttons + i, 0) & 0xff);
      R.ours = true;
    }
    char title[kNameMax];
    trkname_title(R.kind, R.pad, R.title, title, sizeof title);
    set_cell(screen + L::ssave_title, title);
    for (int i = 0; i < 2; i++) *reinterpret_cast<volatile uint8_t*>(screen + L::ssave_buttons + i) = 0;
    set_cell(screen + L::ssave_b1, "Erase");
    relabel_b3(screen);
    uintptr_t field = peek_ptr(screen + L::ssave_field);
    // Coming back from a sub-screen restores the typed text. The first show fills in the present
    // name and keeps it in R.initial, which commit compares to see if a pad name changed.
    if (R.has_saved) {
      set_cell(field + L::editor_text, R.saved);
    } else {
      name_of(R.object, R.kind, R.initial, sizeof R.initial);
      set_cell(field + L::editor_text, R.initial);
    }
  } else if (R.open.load()) {
    // The object vanished while the screen was hidden, so the rename ends now and leaving the
    // screen is posted.
    end_rename();
    post([](void*) { stock()->leave_to(R.manager, kTopLayer); });
    bkn_log("trkname: track gone -- screen closed\n");
  } else if (R.ours) {
    // The stock opened the entry for its own use and finds our labels from the last rename on it.
    restore_stock_look(screen);
  }
}

int trkname_note(int note, int pressed, int shift) {
  if (!stock() || note < 0 || note > 127) return 0;
  // A release is consumed only if its press was, so that the stock never sees half of a key
  // stroke.
  if (!pressed) return take_mark(note);
  // Outside a rename only this combination is taken, and only with nothing over the main screen.
  if (note == kB3 && shift && !R.open.load() && main_alone()) {
    mark(note);
    post(open_sequence_rename);
    return 1;
  }
  if (!R.open.load() || !entry_active() || stock()->question_active()) return 0;
  if (P.open.load()) {
    int r = preset_note(note);
    if (r > 0) mark(note);
    // The list's -1 becomes 0 here, and the stock gets the key.
    return r > 0;
  }
  if (note == kB3 && !stock()->note_repeat_active()) {
    mark(note);
    // Runs later on the UI thread, where both functions check the rename again.
    post(shift ? open_presets : commit);
    return 1;
  }
  return 0;
}

void trkname_shift(int held) {
  if (!stock()) return;
  // Stored before anything is posted, so relabel_b3 reads the new state.
  shift_down.store(held);
  if (R.open.load() && entry_active())
    post([](void*) {
      if (uintptr_t s = name_entry()) relabel_b3(s);
    });
  else if (held && main_alone())
    post(seq_b3_rename);
  // Posted on every release, even if the main screen is covered by then, so the borrowed label
  // does not stay.
  if (!held) post(seq_b3_quant);
}

int trkname_cc(int controller, int value) {
  if (!stock() || !R.open.load() || !entry_active() || stock()->question_active()) return 0;
  if (P.open.load()) {
    if (controller == kEncoder) {
      int n = P.count.load(), at = P.selected.load();
      // Values above 64 step back, others forward, and both wrap: with 5 rows, row 0 goes back to
      // 4 and row 4 on to 0. The count cannot be zero, as open_presets shows no empty list.
      P.selected.store(value > 64 ? (at + n - 1) % n : (at + 1) % n);
      return 1;
    }
    // The first three knobs are swallowed while the list is open, unless the knob effects are
    // using them.
    return controller >= kK1 && controller <= kK3 && !stock()->knob_fx_active();
  }
  if (controller != kK1 || !R.open.load() || (R.kind != kNameTrack && R.kind != kNamePad) || !entry_active() ||
      stock()->knob_fx_active())
    return 0;
  int d = trkname_k1_step(&k1, value, now_ms());
  // A turn too small for a step is still consumed. Several steps before the UI thread gets to them
  // add up in one posted call.
  if (d) {
    pending_steps.fetch_add(d);
    if (!step_posted.exchange(1)) post(apply_steps);
  }
  return 1;
}

namespace {

constexpr int kKeysRegion = REGION_trkname_keys, kRowsRegion = REGION_trkname_rows,
              kRowsLowRegion = REGION_trkname_rows_low, kSwatchRegion = REGION_trkname_swatch;
constexpr int kRowsTopH = 160;  // region 34's part of the rows surface

// What the list thread drew last; only it touches these.
struct drawn_look {
  bool list = false, swatch = false;
  int selected = -1, abbreviate = -1, count = -1;
  uint32_t colour = 0;
  // The regions are given pointers into these buffers, so they have to stay in place after the
  // drawing function returns.
  uint32_t keys[320 * kListKeysH], rows[320 * kListRowsH], cell[kSwatchW * kSwatchH];
} D;

void hide_list() {
  // The regions are cleared once, when the list goes away, not on every cycle.
  if (!D.list) return;
  D.list = false;
  for (int id : {kKeysRegion, kRowsRegion, kRowsLowRegion}) stock()->region(id, nullptr, 0);
}

void draw_list() {
  int selected = P.selected.load(), abbreviate = settings_abbrev(), n = P.count.load();
  // Painting is skipped while the selection, the abbreviation and the count are as last drawn.
  if (D.list && selected == D.selected && abbreviate == D.abbreviate && n == D.count) return;
  D.list = true, D.selected = selected, D.abbreviate = abbreviate, D.count = n;
  trkname_preset_list l = trkname_presets(P.kind);
  const char* names[32];
  for (int i = 0; i < n; i++) names[i] = abbreviate ? l.abbreviated[P.visible[i]] : l.full[P.visible[i]];
  trkname_paint_keys(D.keys, P.kind, abbreviate);
  trkname_paint_rows(D.rows, names, n, selected);
  stock()->region(kKeysRegion, D.keys, !stock()->note_repeat_active());
  stock()->region(kRowsRegion, D.rows, 1);
  // The lower region shows the same picture from row 160 on, so its pointer starts 160 * 320 =
  // 51200 pixels in.
  stock()->region(kRowsLowRegion, D.rows + 320 * kRowsTopH, !stock()->knob_fx_active());
}

}  // namespace

void trkname_list_cycle() {
  if (!stock()) return;
  bool usable = R.open.load() && entry_active() && !stock()->question_active();
  if (usable && P.open.load()) draw_list();
  else hide_list();
  // The swatch belongs to the kinds that have a colour and gives way to the preset list and the
  // knob effects.
  bool swatch = usable && !P.open.load() && (R.kind == kNameTrack || R.kind == kNamePad) && !stock()->knob_fx_active();
  int picked = R.colour.load();
  // Without a pick the swatch shows the colour from when the rename opened.
  uint32_t colour = picked >= 0 ? track_colour_rgb(picked) : R.initial_colour;
  if (swatch && (!D.swatch || colour != D.colour)) {
    trkname_paint_swatch(D.cell, colour);
    stock()->region(kSwatchRegion, D.cell, 1);
  } else if (!swatch && D.swatch) {
    stock()->region(kSwatchRegion, nullptr, 0);
  }
  D.swatch = swatch, D.colour = colour;
}

void trkname_seen_update() {
  uintptr_t tracks[kTracksRead];
  int n = project_tracks(tracks);
  for (int i = 0; i < n && i < kSeenMax; i++) {
    seen[i].track = tracks[i];
    seen[i].program = peek_ptr(tracks[i] + L::track_program);
    peek_string(tracks[i] + L::track_name, seen[i].name, sizeof seen[i].name);
  }
  seen_count = n;
}

void trkname_seen_rekey() {
  uintptr_t tracks[kTracksRead];
  // Static to keep the entries off the stack.
  static trkname_seen_entry now[kSeenMax];
  int n = project_tracks(tracks);
  for (int i = 0; i < n; i++) {
    now[i].track = tracks[i];
    now[i].program = peek_ptr(tracks[i] + L::track_program);
    peek_string(tracks[i] + L::track_name, now[i].name, sizeof now[i].name);
  }
  // Compares the last seen names with the present ones and has the pad names moved for each track
  // whose name changed. The update below then makes the present names the base for the next
  // comparison.
  int moved = trkname_rekey(seen, seen_count, now, n, sidecar_padname_rekey);
  if (moved) bkn_log("trkname: pad names of %d renamed track(s) moved\n", moved);
  trkname_seen_update();
}

void trkname_history(uintptr_t group, int how) {
  // A negative value means that the history is gone: the colour step, the seen names and the
  // remembered screen are dropped and the names are read anew. Otherwise 0 is an undo and anything
  // else a redo.
  if (how < 0) {
    step = {};
    seen_count = 0;
    seq_rename_screen = 0;
    trkname_seen_update();
    return;
  }
  trkname_seen_rekey();
  const trkname_stock* s = stock();
  // Refreshed only if the main screen is still the same object as when the rename began.
  if (s && seq_rename_screen && s->main_update && s->screen_object(s->main_vt) == seq_rename_screen)
    s->main_update(seq_rename_screen);
  if (!step.group || group != step.group) return;
  uint32_t now = track_colour(step.track);
  // For a change from red to blue, an undo expects blue and sets red, a redo the reverse.
  uint32_t from = how == 0 ? step.after : step.before, to = how == 0 ? step.before : step.after;
  // A colour that is neither of the two was set by something else since, and an undo must not
  // overwrite it.
  if (!in_project(step.track) || (now != step.before && now != step.after)) {
    bkn_log("trkname: group %p is not the colour step any more -- forgotten\n", reinterpret_cast<void*>(group));
    step = {};
    return;
  }
  // The track already has the wanted colour, so there is nothing to set.
  if (now != from) return;
  int ok = track_colour_set(step.track, to);
  bkn_log("trkname: %s of the colour step -> 0x%06x%s\n", how == 0 ? "undo" : "redo", to,
          ok ? "" : " refused (track gone or a bus)");
}

namespace {

bool factory_pad_colours(uintptr_t program) {
  // A single deviation, be it in the mode, the common colour, the option or one pad's own colour,
  // means that the colours were chosen and have to stay.
  if (int(colour_word(program, L::colours_mode)) != kUniversal ||
      (colour_word(program, L::colours_universal) & 0xffffff) != kFactoryGreen ||
      colour_word(program, L::colours_option_b) != 0)
    return false;
  for (int pad = 0; pad < 128; pad++)
    if (raw_own_colour(program, pad)) return false;
  return true;
}

void put_colour_word(uintptr_t program, size_t field, uint32_t value) {
  // An atomic store, so a reader on another thread never sees half a word. It does not order the
  // words among each other.
  __atomic_store_n(reinterpret_cast<uint32_t*>(program + L::program_colours + field), value, __ATOMIC_RELAXED);
}

}  // namespace

int trkname_load_pad_colours(uintptr_t current_program) {
  const trkname_stock* s = stock();
  if (!s) return 1;
  uintptr_t tracks[kTracksRead];
  int n = project_tracks(tracks);
  for (int i = 0; i < n; i++) {
    uintptr_t program = peek_ptr(tracks[i] + L::track_program);
    // The current program is left out, as the result tells the caller how to treat it. Programs
    // that are not drum programs have no pad colours to change.
    if (!program || program == current_program || peek_ptr(program) != s->drum_program_vt ||
        !factory_pad_colours(program))
      continue;
    put_colour_word(program, L::colours_universal, kNoColour);
    put_colour_word(program, L::colours_mode, kSampleLook);
    put_colour_word(program, L::colours_option_b, 0);
    // Asked for only after all three words are written, so the repaint works from the complete new
    // look.
    if (s->repaint_pads) s->repaint_pads(program + L::program_colours);
    bkn_log("trkname: load gives track %d the Sample pad colours (was factory green)\n", i + 1);
  }
  if (current_program && int(colour_word(current_program, L::colours_mode)) == kSinglePad) {
    bkn_log("trkname: load keeps the pad colours of program %p (Single Pad)\n",
            reinterpret_cast<void*>(current_program));
    // 0 means that the current program has colours per pad that must be kept; every other case
    // answers 1.
    return 0;
  }
  return 1;
}

uintptr_t trkname_track_of_program(uintptr_t program) {
  uintptr_t tracks[kTracksRead];
  // A program of 0 skips the search, since it would match a track that has none.
  int n = program ? project_tracks(tracks) : 0;
  for (int i = 0; i < n; i++)
    if (peek_ptr(tracks[i] + L::track_program) == program) return tracks[i];
  return 0;
}

int trkname_pad_label(uintptr_t track, uintptr_t, int index, char* out, int size) {
  if (!out || size <= 0) return 0;
  out[0] = 0;
  char name[kNameMax];
  // Needs a readable track name, because stored pad names are found by it.
  if (!track || index < 0 || index > 127 || !peek_string(track + L::track_name, name, sizeof name)) return 0;
  const sidecar_padname_entry* e = sidecar_padname(name, index);
  if (e && e->name[0]) {
    utf8_copy(out, size_t(size), e->name);
    return 1;
  }
  const trkname_stock* s = stock();
  uintptr_t program = peek_ptr(track + L::track_program);
  if (s && s->sample_name && program) {
    alignas(8) unsigned char text[L::stock_string_size];
    s->sample_name(text, program, index);
    char sample[kNameMax];
    if (peek_string(uintptr_t(text), sample, sizeof sample)) utf8_copy(out, size_t(size), sample);
    s->string_free(text);
  }
  // Still 0 when the sample's name was copied out: the result says whether the pad has a name of
  // its own, not whether there is text.
  return 0;
}

uint32_t trkname_pad_own_colour(uintptr_t program, int pad) {
  // With one common colour no pad shows its own, so a colour stored for it is not reported.
  if (!program || pad < 0 || pad > 127 || int(colour_word(program, L::colours_mode)) == kUniversal) return 0;
  return raw_own_colour(program, pad);
}

int trkname_pad_name(uintptr_t program, int index, char* out, int size) {
  // A program that no track plays gives track 0, which leaves the output empty.
  return trkname_pad_label(trkname_track_of_program(program), 0, index, out, size);
}
