// Extract in Chop mode: the dialogs, the pick of the first pad with its lights, and the runs.
// The dialog's callbacks and the pad handler only read and set module state and post; every
// stock edit, dialog and popup runs on the stock UI thread.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "mixer/padmix/padmix.h"
#include "sample/chop.h"
#include "sample/extract.h"
#include "sequencer/undo.h"
#include "tracks/newtrack/newtrack.h"
#include "tracks/trksel/trksel.h"
#include "ui/dialog.h"
#include "ui/ktake.h"
#include "ui/padled.h"

namespace {

namespace L = stock_layout;
// kOneChop is a value of the view's slice index, not a parameter id. FX slot k of a pad is
// parameter kPadFxSlot + k, with k from 0 to kMaxSlots - 1.
constexpr int kOneChop = 129, kMuteGroupParam = 1097, kSliceParam = 1118, kPadFxSlot = 1105, kMaxSlots = 8;
// Both lie above 127, so pick_value can tell an encoder step from a knob position of 0..127 in the
// same argument.
constexpr int kEncoderForward = 200, kEncoderBack = 201;
constexpr uint32_t kWhite = 0xFFFFFF, kOrange = 0xFF7600, kRed = 0xFF0000, kDimGreen = 0x061E28;

const extract_stock& S() { return extract_stock_calls(); }

// ---- the extract state (set on the UI thread, read by the callbacks) ----

std::atomic<uintptr_t> src_screen, src_instr, src_program, sel_slice;
// -1 in start_pad and mute_group means "not chosen yet": open_pick then works out a default, and
// otherwise keeps what the user set. mode is 0 for Pad and 1 for Track.
std::atomic<int> src_pad{-1}, sel_index, mode, start_pad{-1}, mute_group{-1}, events{1};
std::atomic<int> pick_open, light_held, shown_bank_seen{-1}, fx_to_track;
// Bit i is set while pad i's press was consumed by the pick, so that its release is consumed too.
std::atomic<uint32_t> swallowed;
// The dialog is given pointers to these buffers, so the text must outlive the local extract_status
// that fill_status copies it from.
char lines[3][40];
// Index 0 belongs to the mute group knob and index 1 to the events knob, in both arrays.
ktake_state takes[2];
kphys_state phys[2];

// Without a stock post function the work is dropped, not run on the calling thread.
void post(void (*fn)(void*)) {
  if (S().post) ui_post(S().post, fn);
}

// ---- stock reads ----

uintptr_t chop_mode_of(uintptr_t screen) { return screen ? peek_ptr(screen + L::smode_chop) : 0; }
uintptr_t view_of(uintptr_t screen) {
  uintptr_t m = chop_mode_of(screen);
  return m ? peek_ptr(m + L::chopm_view) : 0;
}
// Only bit 0 of the flag word counts; a missing screen or chop object reads as not in Chop mode.
bool chop_on(uintptr_t screen) {
  uintptr_t m = chop_mode_of(screen);
  return m && (peek_u32(m + L::chopm_flag, 0) & 1);
}
uintptr_t selection() {
  uintptr_t setter = context_setter_object();
  return setter ? peek_ptr(setter + L::setter_selection) : 0;
}
uintptr_t selection_program() {
  uintptr_t sel = selection();
  return sel ? peek_ptr(sel + L::selection_program) : 0;
}
uintptr_t controller() {
  uintptr_t setter = context_setter_object();
  return setter ? peek_ptr(setter + L::setter_controller) : 0;
}
// The program holds an array of 8-byte pointers, one per pad, and the end pointer bounds the read:
// pad 5 is read at begin + 40 only when that lies below end. A bad pad number, or one past the
// array, gives 0.
uintptr_t pad_instr(uintptr_t program, int pad) {
  if (!program || pad < 0 || pad > 127) return 0;
  uintptr_t begin = peek_ptr(program + L::program_pads_begin), end = peek_ptr(program + L::program_pads_end);
  return begin && begin + 8 * uintptr_t(pad) < end ? peek_ptr(begin + 8 * uintptr_t(pad)) : 0;
}
bool shown_alone(uintptr_t screen) { return context_sample_mode_active() && !context_visible_screen(screen); }
// -1 when the bank cannot be read. Callers accept only 0..7 before they turn it into a pad number.
int shown_bank() {
  uintptr_t pb = context_padbank_object ? context_padbank_object() : 0;
  uintptr_t bank = pb ? peek_ptr(pb + L::padbank_bank) : 0;
  return bank ? int32_t(peek_u32(bank + L::bank_index, uint32_t(-1))) : -1;
}
void pad_name(int pad, char out[4]) { extract_pad_name(pad, out); }

// Algorithms 5: nothing the extract started from has changed.
bool valid() {
  // Every step that comes later by post or from a dialog calls this again, because the user may
  // have changed the screen, program, pad or slice in between. It compares the live objects with
  // the src_ and sel_ values kept by extract_pressed.
  uintptr_t screen = context_smode_object();
  if (!screen || screen != src_screen.load() || !shown_alone(screen) || !chop_on(screen)) return false;
  uintptr_t view = view_of(screen), instr = src_instr.load(), program = src_program.load();
  if (!view || peek_ptr(view + L::chopview_instr) != instr || selection_program() != program) return false;
  if (pad_instr(program, src_pad.load()) != instr) return false;
  int index = int32_t(peek_u32(view + L::chopview_slice_index, uint32_t(-1)));
  if (index != sel_index.load() || peek_ptr(view + L::chopview_slice) != sel_slice.load()) return false;
  // The slice's address is worked out afresh from the table: index 3 must sit at first + 3 *
  // slice_size. If the table moved or shrank, the kept pointer no longer matches and is not used.
  uintptr_t first;
  int n = extract_slices(instr, &first);
  return index >= 0 && index < n && first + L::slice_size * uintptr_t(index) == sel_slice.load();
}

// The slices to extract, in order.
int chop_list(uintptr_t out[128]) {
  // Pad mode gives just the selected slice, Track mode the whole table.
  if (mode.load() == 0) {
    out[0] = sel_slice.load();
    return out[0] ? 1 : 0;
  }
  uintptr_t first;
  int n = extract_slices(src_instr.load(), &first);
  // More than 128 slices gives 0 rather than a cut list: the callers' arrays hold 128, and they
  // take 0 as nothing to do.
  if (n < 1 || n > 128) return 0;
  for (int k = 0; k < n; k++) out[k] = first + L::slice_size * uintptr_t(k);
  return n;
}

void in_use_of(uintptr_t program, uint8_t out[128]) {
  for (int pad = 0; pad < 128; pad++) out[pad] = S().pad_in_use && S().pad_in_use(program, pad) ? 1 : 0;
}

// While padmix has the pad lights, update_lights neither sets nor clears the override.
bool padmix_lights() { return padmix_leds_on && padmix_leds_on(); }

// Algorithms 3.7.
void update_lights(void* = nullptr) {
  // Works out everything from the present state, so the same call serves the opening, a new start
  // pad, a bank change and the closing of the pick.
  int bank = shown_bank();
  uintptr_t program = src_program.load();
  if (pick_open.load() && valid() && bank >= 0 && bank <= 7 && !padmix_lights() && padled_override) {
    uintptr_t list[128];
    int n = chop_list(list), s = start_pad.load();
    uint32_t colours[16];
    for (int i = 0; i < 16; i++) {
      int pad = bank * 16 + i;
      bool used = S().pad_in_use && S().pad_in_use(program, pad);
      // The range may run over the bank's edge: start 14 with 4 chops marks pads 14 and 15 on bank
      // 0, then 16 and 17 once bank 1 is shown.
      bool target = s >= 0 && pad >= s && pad < s + n;
      // The source pad stays white even inside the range. Among the targets, red marks a pad
      // already in use and orange an empty one.
      colours[i] = pad == src_pad.load() ? kWhite : target ? (used ? kRed : kOrange) : used ? kDimGreen : 0;
    }
    light_held.store(padled_override(colours) ? 1 : 0);
    shown_bank_seen.store(bank);
    return;
  }
  // Gives the lights back only if we held them and padmix has not taken them since; otherwise this
  // would wipe its colours.
  if (light_held.load() && !padmix_lights() && padled_override) padled_override(nullptr);
  light_held.store(0);
  // -1 differs from any real bank, so if the pick is still open, still_valid posts another update.
  // That brings the colours back once padmix lets go.
  shown_bank_seen.store(-1);
}

// ---- the dialogs ----

int still_valid() {
  if (!valid()) return 0;
  // This is how a bank change reaches the lights: the dialog's check notices that the shown bank
  // differs from the one last lit and posts a repaint.
  if (pick_open.load() && shown_bank() != shown_bank_seen.load()) post(update_lights);
  return 1;
}

void open_pick(void*);
void open_question(void*);

// Rates the present start pad against the pads in use now, leaves the texts in the shared lines
// and the B3 state in st.
void fill_status(int n, extract_status* st) {
  uint8_t used[128];
  in_use_of(src_program.load(), used);
  extract_status_of(start_pad.load(), n, src_pad.load(), mode.load(), used, st);
  for (int i = 0; i < 3; i++) snprintf(lines[i], sizeof lines[i], "%s", st->lines[i]);
}

int mute_group_now() {
  float v = S().param_value ? S().param_value(src_program.load(), src_pad.load(), kMuteGroupParam) : 0;
  // The parameter is normalized to 0..1 over groups 0..32, so 0.25 is group 8. Rounding keeps a
  // float just under a step from falling to the group below.
  int g = int(std::lround(32 * double(v)));
  return g < 0 ? 0 : g > 32 ? 32 : g;
}

int takeover_mode() {
  int m = context_param_takeover();
  return m < 0 ? 0 : m;
}

// Called with a knob or encoder value, or with one outside both ranges, which changes nothing and
// only gives the current text and level.
void pick_value(int row, int value, char* text, int size, int* level) {
  if (row == 1) {
    int g = mute_group.load();
    if (value == kEncoderForward || value == kEncoderBack) {
      g += value == kEncoderForward ? 1 : -1;
    } else if (value >= 0 && value <= 127) {
      kphys_cc(&phys[0], 1);
      // 33 positions stand for groups 0..32. A negative answer means the knob has not taken over,
      // so the group stays as it was.
      int i = ktake_index(&takes[0], takeover_mode(), &phys[0], value, g, 33);
      if (i >= 0) g = i;
    }
    // Encoder steps can leave the range by one at either end; clamping makes the value stop at Off
    // and at 32. The level is then in percent: group 8 gives 25.
    g = g < 0 ? 0 : g > 32 ? 32 : g;
    mute_group.store(g);
    if (g == 0) snprintf(text, size_t(size), "Off");
    else snprintf(text, size_t(size), "%d", g);
    *level = g * 100 / 32;
  } else if (row == 2) {
    int e = events.load();
    if (value == kEncoderForward || value == kEncoderBack) {
      // The direction itself picks the answer, so a second step forward stays on Yes instead of
      // toggling.
      e = value == kEncoderForward ? 1 : 0;
    } else if (value >= 0 && value <= 127) {
      kphys_cc(&phys[1], 2);
      int i = ktake_index(&takes[1], takeover_mode(), &phys[1], value, e, 2);
      if (i >= 0) e = i;
    }
    events.store(e);
    snprintf(text, size_t(size), "%s", e ? "Yes" : "No");
    *level = 1000 + 100 * 2 + e;
  }
}

void run_do_it(void*);
void run_fx_question(void*);

void pick_answer(int answer) {
  // Cleared before the post, so update_lights takes its release branch and extract_pick_pad stops
  // taking new presses.
  pick_open.store(0);
  post(update_lights);
  bkn_log("extract: pick answer %d, start %d\n", answer, start_pad.load());
  // B2 has a meaning only in Track mode. In Pad mode it falls through to the last post, like a
  // cancel, and leads back to the first question.
  if (answer == kAnswerB2 && mode.load() == 1) return post(run_fx_question);
  // B3 also answers where its label was taken away; the run reopens the pick in those cases
  if (answer == kAnswerB3) return post(run_do_it);
  post([](void*) {
    if (valid()) return open_question(nullptr);
    bkn_log("extract: the pad or slice changed (src %d) -- nothing done\n", src_pad.load());
  });
}

void open_pick(void*) {
  uintptr_t list[128];
  int n = chop_list(list);
  if (n == 0 || !valid()) {
    bkn_log("extract: pick: %d chops or the pad changed -- nothing done\n", n);
    return;
  }
  // Only an unset start is worked out, so coming back from the FX question or from a refused run
  // keeps the pad the user picked.
  if (start_pad.load() < 0) {
    uint8_t used[128];
    in_use_of(src_program.load(), used);
    int free_pad = S().first_free_pad ? S().first_free_pad(src_program.load()) : -1;
    start_pad.store(extract_start_pad(mode.load(), n, used, free_pad));
  }
  if (mute_group.load() < 0) mute_group.store(mute_group_now());
  extract_status st;
  fill_status(n, &st);
  dialog_spec d{};
  d.title = mode.load() ? "Extract Track" : "Extract Pad";
  for (int i = 0; i < 3; i++) d.lines[i] = lines[i];
  d.b2_label = mode.load() ? "New Track" : nullptr;
  d.b3_label = st.b3 ? st.b3 : "";
  d.b3_highlight = st.b3_lit ? 1 : 0;
  d.still_valid = still_valid;
  d.answer = pick_answer;
  d.knob_labels[1] = "Mute Grp";
  d.knob_labels[2] = "Events";
  d.value = pick_value;
  d.encoder_turns = 1;
  // Nonzero means the dialog was not opened. pick_open is set only after this, so pads are not
  // consumed for somebody else's dialog.
  if (dialog_ask(&d) != 0) {
    bkn_log("extract: another dialog is open -- nothing done\n");
    return;
  }
  // Must come before update_lights, which paints the pick's colours only while this is 1.
  pick_open.store(1);
  update_lights();
}

void question_answer(int answer) {
  const char* word = answer == kAnswerB2 ? "Pad" : answer == kAnswerB3 ? "Track" : "Cancel";
  bkn_log("extract: answer %s\n", word);
  if (answer != kAnswerB2 && answer != kAnswerB3) return;
  mode.store(answer == kAnswerB3 ? 1 : 0);
  // Pad and Track choose their first pad by different rules, so the default is worked out again
  // after each answer. The mute group and events choices are kept.
  start_pad.store(-1);
  ktake_reset(&takes[0], kMuteGroupParam);
  ktake_reset(&takes[1], 1);
  post(open_pick);
}

void open_question(void*) {
  // The question can be opened by post from the pick's cancel, so the source is tested again here
  // and not only in the caller.
  if (!valid()) {
    bkn_log("extract: the pad or slice changed (src %d) -- nothing done\n", src_pad.load());
    return;
  }
  dialog_spec d{};
  d.title = "Extract";
  d.lines[0] = "Selected slice";
  d.lines[1] = "to pad or all chops";
  d.lines[2] = "to track?";
  d.b2_label = "Pad";
  d.b3_label = "Track";
  d.still_valid = still_valid;
  d.answer = question_answer;
  if (dialog_ask(&d) != 0) bkn_log("extract: another dialog is open -- nothing done\n");
}

// Notice while the screen holds; the one-chop case has no slice to test.
int notice_valid() {
  // Compares just the screen and the instrument, both of which extract_pressed stores before it
  // opens the notice.
  uintptr_t screen = context_smode_object();
  uintptr_t view = view_of(screen);
  return screen == src_screen.load() && shown_alone(screen) && chop_on(screen) && view &&
         peek_ptr(view + L::chopview_instr) == src_instr.load();
}
void notice_answer(int) {}

void open_notice(void*) {
  dialog_spec d = dialog_notice_spec(0, "Extract: 1 chop", "This pad plays one chop.", "UNDO gives all chops back.");
  d.still_valid = notice_valid;
  d.answer = notice_answer;
  dialog_ask(&d);
}

// ---- the runs ----

void popup(const char* title, const char* text) {
  if (context_popup) context_popup(title, text);
}

uintptr_t manager_of(uintptr_t c) { return c ? peek_ptr(c + L::controller_commands) : 0; }

// Algorithms 6.1: 0 when the run may go on.
bool run_check(const char* what, uintptr_t* c) {
  *c = controller();
  // Time has passed since the dialog's answer, so the source is tested again, and no stock
  // question may be open either.
  if (!*c || !valid() || (context_question_active && context_question_active())) {
    bkn_log("extract: %s, but the pad or slice changed -- nothing done\n", what);
    return false;
  }
  int playing = 0;
  int64_t at = context_playhead ? context_playhead(&playing) : -1;
  // An unreadable playhead (-1) blocks the run just as playback does, since the sequence's events
  // may be edited next.
  if (at < 0 || playing) {
    popup("Extract Failed", "Disabled During Playback");
    bkn_log("extract: %s, but the sequence plays -- nothing done\n", what);
    return false;
  }
  bkn_log("extract: %s from pad %d (sliceIndex %d)\n", what, src_pad.load(), sel_index.load());
  return true;
}

// open tells whether group_begin really ran. group_close relies on it, so closing an unopened or
// already closed group does nothing.
struct undo_group {
  extract_group record{};
  bool open = false;
  void* names[2] = {};
};

void group_open(undo_group* g, uintptr_t c, const char* prefix, int s, int n) {
  char src[4], verb[16], object[40], name[64];
  pad_name(src_pad.load(), src);
  // The step's verb names the source pad and its object the target pads, for example "Extract A03"
  // with "to B01-B08".
  snprintf(verb, sizeof verb, "Extract %s", src);
  extract_step_object(prefix, s, n, object, sizeof object);
  undo_name(name, sizeof name, verb, object);
  uintptr_t m = manager_of(c);
  // Returning here leaves open at false, so group_close will not end a group that never began.
  if (!m || !S().group_begin || !S().string_make) return;
  alignas(8) unsigned char text[L::stock_string_size], empty[L::stock_string_size];
  S().string_make(text, name);
  S().string_make(empty, "");
  g->record = S().group_begin(m, text, empty);
  g->open = true;
  S().string_free(text);
  S().string_free(empty);
}
void group_close(undo_group* g) {
  if (g->open && S().group_end) S().group_end(&g->record);
  g->open = false;
}

// Algorithms 8: the chops into pads s.. of the destination program, in one undo group.
int extraction(uintptr_t c, uintptr_t dst, const char* prefix, int s, const uintptr_t* list, int n) {
  // For a new track, run_new_track already has its own group open; this one then opens inside it
  // and is closed first.
  undo_group g;
  group_open(&g, c, prefix, s, n);
  const uintptr_t program = src_program.load();
  const int source = src_pad.load(), group = mute_group.load();
  const bool same = dst == program;
  uint8_t used_before[128] = {};
  // Must be read before the first copy_pad, since copying puts the pads in use. Only the source
  // program can have such pads, and the source pad itself is left out; extract_move_events uses
  // the flags to drop the old events of overwritten pads.
  for (int k = 0; k < n && k < 128 && s + k <= 127; k++)
    used_before[s + k] = same && s + k != source && S().pad_in_use && S().pad_in_use(program, s + k);
  bool done[128] = {};
  int made = 0;
  alignas(8) unsigned char slice_name[L::stock_string_size], empty[L::stock_string_size];
  S().string_make(slice_name, "Set Pad Slice");
  S().string_make(empty, "");
  // The source pad is the template for every copy, so it is changed last. With source 2, start 0
  // and 4 chops, the first pass makes pads 0, 1 and 3, and the second sets pad 2 in place without
  // a copy.
  for (int pass = 0; pass < 2; pass++)
    for (int k = 0; k < n; k++) {
      int p = s + k;
      bool is_source = same && p == source;
      if (!list[k] || p > 127 || is_source != (pass == 1)) continue;
      if (!is_source) S().copy_pad(c, program, dst, source, p);
      // the slice goes only to a readable layer with a region: the stock writes through it
      uintptr_t instr = pad_instr(dst, p), word;
      // The word read is thrown away: the peek only proves that the layer's memory can be read
      // before layer_region is given its address.
      uintptr_t layer =
          instr && peek_bytes(&word, instr + L::instr_layer1, sizeof word) == 0 ? instr + L::instr_layer1 : 0;
      uintptr_t region = layer && S().layer_region ? S().layer_region(layer) : 0;
      // The chop stays out of done and made, so its notes are not moved to a pad that did not get
      // the slice.
      if (!region) {
        bkn_log("extract:   pad %d: no layer region -- no slice\n", p);
        continue;
      }
      S().set_param(context_setter_object(), dst, p, kSliceParam, 0.0f);
      S().set_pad_slice(c, region, list[k], slice_name, empty);
      float was = S().param_value ? S().param_value(dst, p, kMuteGroupParam) : 0;
      int cur = int(std::lround(32 * double(was)));
      cur = cur < 0 ? 0 : cur > 32 ? 32 : cur;
      // Compared as whole groups and written only when different, so an unchanged group adds no
      // edit. Group 8 is written as 0.25; a group of -1 leaves the copied value alone.
      if (group >= 0 && group != cur) S().set_param(context_setter_object(), dst, p, kMuteGroupParam, float(group) / 32);
      bkn_log("extract:   mute grp %d -> %d\n", cur, group);
      int32_t from = int32_t(peek_u32(list[k] + L::slice_start, 0)), to = int32_t(peek_u32(list[k] + L::slice_end, 0));
      int32_t own_a = int32_t(peek_u32(region, 0)), own_b = int32_t(peek_u32(region + 8, 0));
      bkn_log("extract:   slice [%lld..%lld] -> pad %d own [%lld..%lld] sliceIndex %d\n", (long long)from, (long long)to, p,
              (long long)own_a, (long long)own_b, mode.load() ? k : sel_index.load());
      done[k] = true;
      made++;
    }
  S().string_free(slice_name);
  S().string_free(empty);
  int failed = 0;
  if (made && events.load()) {
    int16_t map[128];
    // -1 means the chop has no new pad, so its notes stay where they are.
    for (int i = 0; i < 128; i++) map[i] = -1;
    // in Pad mode the selected chop moves; one past the map's 128 chops maps nothing
    for (int k = 0; k < n && k < 128; k++) {
      int chop = mode.load() ? k : sel_index.load();
      // In Pad mode slice 5 sent to pad 20 gives map[5] = 20 and nothing else; in Track mode,
      // where k is the chop itself, chop 5 from start 8 gives map[5] = 13.
      if (done[k] && chop >= 0 && chop < 128) map[chop] = int16_t(s + k);
    }
    // Runs before the group closes, so one undo takes back the pads and the moved notes together.
    failed = extract_move_events(c, program, source, dst, map, used_before);
  }
  group_close(&g);
  for (int k = 0; k < n && k < 128; k++)
    if (done[k] && chop_set_manual) chop_set_manual(pad_instr(dst, s + k));
  char name[48];
  extract_done_name(prefix, s, n, name, sizeof name);
  bkn_log("extract: %d of %d chops done (%s)\n", made, n, name);
  // The pads are made but some sequences kept their old notes, so the user is told to undo the
  // whole step instead of being shown success.
  if (failed) popup("Extract", "Events Failed: Press Undo");
  else if (made) popup("Extracted to:", name);
  return made;
}

void run_do_it(void*) {
  uintptr_t c;
  if (!run_check("Do It", &c)) return;
  uintptr_t list[128];
  int n = chop_list(list), s = start_pad.load();
  if (!n) return;
  int source = src_pad.load();
  // The start may no longer fit, so it is tested again and the pick reopened: 8 chops fit from pad
  // 120 but not from 121. Pad mode also refuses the source pad as a target, while Track mode
  // allows it and extraction handles it in its second pass.
  if (s < 0 || s + n > 128 || (mode.load() == 0 && source >= s && source < s + n)) return open_pick(nullptr);
  extraction(c, src_program.load(), "", s, list, n);
}

// One bit per occupied insert slot: slots 0 and 2 give 0x5. No instrument, no inserts or a missing
// stock function gives 0, which callers read as no FX.
unsigned filled_slots(uintptr_t instr) {
  uintptr_t chain = instr ? instr + L::instr_inserts : 0;
  if (!chain || !S().count_inserts || S().count_inserts(chain) <= 0 || !S().get_insert) return 0;
  unsigned mask = 0;
  for (int k = 0; k < kMaxSlots; k++)
    if (S().get_insert(chain, k)) mask |= 1u << k;
  return mask;
}

void run_new_track(void*);

void fx_answer(int answer) {
  bkn_log("extract: FX answer %d\n", answer);
  if (answer == kAnswerB2 || answer == kAnswerB3) {
    // Only carries the choice to the posted run_new_track, which takes it and sets it back to 0.
    fx_to_track.store(answer == kAnswerB3 ? 1 : 0);
    post(run_new_track);
  } else {
    post(open_pick);
  }
}

void run_fx_question(void*) {
  uintptr_t list[128];
  int n = valid() ? chop_list(list) : 0;
  unsigned mask = n ? filled_slots(src_instr.load()) : 0;
  // With no FX there is nothing to ask. A source that is no longer valid comes this way too, and
  // run_check in run_new_track then reports it.
  if (!mask || !n) return run_new_track(nullptr);
  bkn_log("extract: FX question: pad %d slots 0x%x, %d chops\n", src_pad.load(), mask, n);
  // Static because the dialog outlives this call and is given pointers to the text.
  static char title[32], line0[40];
  char name[4];
  pad_name(src_pad.load(), name);
  snprintf(title, sizeof title, "PAD %s HAS %d FX", name, __builtin_popcount(mask));
  snprintf(line0, sizeof line0, "%d chop%s: %d x the FX.", n, n == 1 ? "" : "s", n);
  dialog_spec d{};
  d.title = title;
  d.lines[0] = line0;
  d.lines[1] = "To Track: FX once on the";
  d.lines[2] = "new track.";
  d.b2_label = "Copy FX";
  d.b3_label = "To Track";
  d.b3_highlight = 1;
  d.still_valid = still_valid;
  d.answer = fx_answer;
  if (dialog_ask(&d) != 0) bkn_log("extract: another dialog is open -- nothing done\n");
}

void run_new_track(void*) {
  // Taken and cleared before any early return, so a refused run cannot pass the To Track choice on
  // to the next one.
  const bool to_track = fx_to_track.exchange(0) != 0;
  uintptr_t c;
  if (!run_check("New Track", &c)) return;
  uintptr_t list[128];
  int n = chop_list(list);
  if (n < 1) return;
  const uintptr_t source_instr = src_instr.load();
  const unsigned mask = filled_slots(source_instr);
  uintptr_t source_chain = source_instr + L::instr_inserts;
  // Both tests come before the first edit, so a pad whose FX cannot be copied leaves no half-made
  // track behind.
  if (to_track) {
    if (!padmix_qlink_ok(c)) return popup("Extract Failed", "Not Done");
    if (!padmix_slot_copy_ok(source_chain, mask, 0)) {
      bkn_log("extract: To Track: the pad FX cannot be copied -- nothing done\n");
      return popup("Extract Failed", "FX Cannot Be Copied");
    }
  }
  uintptr_t tracks[16];
  // The source track is found by its program. If several tracks use that program, the last one
  // wins and the new track goes after it.
  int count = padroute_drum_tracks(tracks), src = -1;
  for (int i = 0; i < count; i++)
    if (peek_ptr(tracks[i] + L::track_program) == src_program.load()) src = i;
  // The track arrays hold 16 and the new track needs a free place, so 16 existing tracks are
  // refused.
  if (count <= 0 || count >= 16 || src < 0) {
    popup("Extract Failed", count >= 16 ? "16 Tracks Max" : "No Track");
    bkn_log("extract: new track: source track %d of %d -- nothing done\n", src + 1, count);
    return;
  }
  char prefix[8];
  // src counts from 0 and the new track comes right after it, so its number counted from 1 is src
  // + 2: src 2 gives "T04 ".
  snprintf(prefix, sizeof prefix, "T%02d ", (src + 2) % 100);
  undo_group g;
  // Opened before the track is inserted, so that the new track, its pads, the moved notes and the
  // FX all belong to one undo step.
  group_open(&g, c, prefix, 0, n);
  int made = newtrack_insert_after(src);
  uintptr_t after[16];
  // The list is read again because the insert changed it; made is an index into the new list, not
  // into tracks.
  int now = made >= 0 ? padroute_drum_tracks(after) : 0;
  uintptr_t program = made >= 0 && made < now ? peek_ptr(after[made] + L::track_program) : 0;
  if (!program) {
    bkn_log("extract: new track failed (%d)\n", made);
    popup("Extract Failed", "No New Track");
    // The failure path also closes the group and then calls newtrack_redo_done, in the same order
    // as the normal end.
    group_close(&g);
    newtrack_redo_done(manager_of(c));
    return;
  }
  extraction(c, program, prefix, 0, list, n);
  if (to_track) {
    int cleared = 0;
    for (int j = 0; j < n && j < 128; j++) {
      // copy_pad brought the source's FX to every chop pad. Each pad's own slots are read and
      // emptied here, so the FX end up once on the track instead of once per chop.
      unsigned own = filled_slots(pad_instr(program, j));
      for (int k = 0; k < kMaxSlots; k++)
        if (own >> k & 1) S().set_param(context_setter_object(), program, j, kPadFxSlot + k, 0.0f);
      cleared += own != 0;
    }
    bool ok = true;
    // Stops at the first slot that fails; the pad copies are already cleared by then, hence the
    // popup's call to undo.
    for (int k = 0; k < kMaxSlots && ok; k++)
      if (mask >> k & 1) ok = padmix_slot_copy(source_chain, k, program, 1) == 0;
    if (!ok) popup("Extract", "FX Failed: Press Undo");
    else bkn_log("extract: To Track: %d chop pads cleared, slots 0x%x on the track\n", cleared, mask);
  }
  // Posted so that the selection and bank are looked up after this run has ended. Pad 0 of bank 0
  // is where the new track's chops begin.
  post([](void*) {
    if (S().select_pad && selection()) S().select_pad(selection(), 0);
    uintptr_t pb = context_padbank_object ? context_padbank_object() : 0;
    uintptr_t bank = pb ? peek_ptr(pb + L::padbank_bank) : 0;
    if (bank && S().set_pad_bank) S().set_pad_bank(bank, 0);
    padled_sample_repaint();
  });
  group_close(&g);
  newtrack_redo_done(manager_of(c));
}

}  // namespace

// ---- the module's entries ----

int extract_chop_active(uintptr_t screen) { return chop_on(screen ? screen : context_smode_object()) ? 1 : 0; }

void extract_pressed(uintptr_t screen) {
  if (!chop_on(screen)) {
    if (S().stock_extract) S().stock_extract(screen);
    return;
  }
  uintptr_t view = view_of(screen), instr = view ? peek_ptr(view + L::chopview_instr) : 0;
  uintptr_t program = selection_program();
  uintptr_t sample = instr ? peek_ptr(instr + L::instr_layer_samples) : 0;
  uintptr_t first;
  int n = extract_slices(instr, &first);
  int index = view ? int32_t(peek_u32(view + L::chopview_slice_index, uint32_t(-1))) : -1;
  uintptr_t slice = view ? peek_ptr(view + L::chopview_slice) : 0;
  // The view knows only its instrument, so the first pad holding that instrument is taken as the
  // source; -1 when none does.
  int source = -1;
  for (int pad = 0; pad < 128 && source < 0; pad++)
    if (instr && pad_instr(program, pad) == instr) source = pad;
  int free_pad = S().first_free_pad && program ? S().first_free_pad(program) : -1;
  uintptr_t region = instr && S().layer_region ? S().layer_region(instr + L::instr_layer1) : 0;
  int32_t sa = slice ? int32_t(peek_u32(slice + L::slice_start, 0)) : -1, sb = slice ? int32_t(peek_u32(slice + L::slice_end, 0)) : -1;
  int32_t oa = region ? int32_t(peek_u32(region, 0)) : -1, ob = region ? int32_t(peek_u32(region + 8, 0)) : -1;
  int32_t loop = region ? int32_t(peek_u32(region + 4, 0)) : -1;
  bkn_log("extract: instr %p prog %p (vt +%lx) layer0 %p sample %p meta %p slices %d sel idx %d obj %p [%lld..%lld] own "
          "[%lld..%lld] loop %lld sliceIndex %d first empty pad %d\n",
          reinterpret_cast<void*>(instr), reinterpret_cast<void*>(program),
          (unsigned long)(program ? peek_ptr(program) - S().base : 0), reinterpret_cast<void*>(instr + L::instr_layer1),
          reinterpret_cast<void*>(sample), reinterpret_cast<void*>(first), n, index, reinterpret_cast<void*>(slice),
          (long long)sa, (long long)sb, (long long)oa, (long long)ob, (long long)loop, index, free_pad);
  int playing = 0;
  // Only logged here: the dialogs may open during playback, and run_check refuses the edit itself.
  if (context_playhead) context_playhead(&playing);
  bkn_log("extract: play gate %d\n", playing);
  for (int k = 0; k < n && k < 8; k++)
    bkn_log("extract:   slice %d %p [%lld..%lld]\n", k, reinterpret_cast<void*>(first + L::slice_size * uintptr_t(k)),
            (long long)int32_t(peek_u32(first + L::slice_size * uintptr_t(k) + L::slice_start, 0)),
            (long long)int32_t(peek_u32(first + L::slice_size * uintptr_t(k) + L::slice_end, 0)));
  // Must come before the stores below: an open extract dialog still works from the kept state, and
  // a second press would change it underneath.
  if (dialog_open()) {
    bkn_log("extract: another dialog is open -- nothing done\n");
    return;
  }
  // Each press starts from the pad's own mute group and with events on, not from the choices of
  // the last run.
  mute_group.store(-1);
  events.store(1);
  src_screen.store(screen);
  src_instr.store(instr);
  src_program.store(program);
  sel_slice.store(slice);
  sel_index.store(index);
  src_pad.store(source);
  // Tested before valid(), which wants an index inside the slice table, and after the stores,
  // because notice_valid compares against them.
  if (index == kOneChop) {
    bkn_log("extract: pad %d plays its own chop -- notice %d, nothing done\n", source, 1);
    return open_notice(nullptr);
  }
  if (!valid()) {
    bkn_log("extract: the pad or slice changed (src %d) -- nothing done\n", source);
    return;
  }
  open_question(nullptr);
}

int extract_pick_pad(int pad, int press, int release) {
  if (pad < 0 || pad > 15) return 0;
  const uint32_t bit = 1u << pad;
  if (pick_open.load() && dialog_open()) {
    // Consumes a release only if its press was consumed, so a pad already held when the pick
    // opened still gets its release through.
    if (release) return (swallowed.fetch_and(~bit) & bit) ? 1 : 0;
    if (!press) return 1;
    // While track select is held the pad is left to it. No bit is set, so the release goes through
    // as well.
    if (trksel_held && trksel_held()) return 0;
    swallowed.fetch_or(bit);
    int b = shown_bank();
    if (b >= 0 && b <= 7) {
      // pad is the place within the bank: pad 3 on bank 2 is program pad 35. With no readable bank
      // the press is still consumed, but the start stays.
      start_pad.store(b * 16 + pad);
      post([](void*) {
        uintptr_t list[128];
        int n = chop_list(list);
        // The pick may have closed or the source changed before the post runs. The start is read
        // here, not captured, so quick presses all end on the latest one.
        if (!pick_open.load() || !n || !valid()) return;
        extract_status st;
        fill_status(n, &st);
        bkn_log("extract: pick start %d: %s / %s\n", start_pad.load(), lines[1], lines[2]);
        const char* shown[3] = {lines[0], lines[1], lines[2]};
        dialog_set_lines(shown, nullptr);
        dialog_set(nullptr, st.b3 ? st.b3 : "", st.b3_lit ? 1 : 0);
        update_lights();
      });
    }
    return 1;
  }
  // The pick may close while a pad is still down; its release is consumed here, so later handlers
  // do not see a release without a press.
  if (release && (swallowed.fetch_and(~bit) & bit)) return 1;
  return 0;
}
