// Pad Mix's model: the levels and their focus, the strip each level resolves to, the view record
// the screen draws, and the queries other modules ask.
#include "mixer/padmix/padmix.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "core/settings.h"
#include "core/teardown.h"
#include "core/uithread.h"
#include "core/utf8.h"
#include "mixer/colorcomp.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/outroute.h"
#include "mixer/padmix/padmix_actions.h"
#include "mixer/padmix/padmix_state.h"
#include "mixer/padmix/padmix_texts.h"
#include "ui/ktake.h"

namespace {

namespace L = stock_layout;
// A strip_target with this target is a whole program; other targets are pad indexes, and the code
// picks its field offsets by that test.
constexpr int kProgramTarget = 257;
constexpr int kProgramFx = 0x6000, kPadFx = 0x2000;  // a slot's first effect parameter id
constexpr uint32_t kSampleMode = 8360, kSampleRecordMode = 8361, kPadFxMode = 8358, kFlexBeatTop = 12532,
                   kNoTop = 12416;
constexpr int64_t kOverrideMs = 1000;
// The model's texts in one table: the level names, the performance-effect labels of kinds 0..4
// as shown and in capitals, the Multi Select nouns of levels 0..2.
constexpr int kPerfKinds = 5, kNounLevels = 3;
// Each group starts where the one before ends, so these starts and the order of rows in kTexts
// must change together.
constexpr int kPerfText = PM_LEVELS, kPerfCapsText = kPerfText + kPerfKinds, kNounText = kPerfCapsText + kPerfKinds;
const char* const kTexts[kNounText + kNounLevels] = {
    "Pad", "Track", "Submix", "Master", "Ch. Mixer", "Pad Mixer", "Input",
    "", "Pad FX", "Flex Beat", "Color Comp.", "Knob FX",
    "", "PAD FX", "FLEX BEAT", "COLOR COMP.", "KNOB FX",
    "Pads", "Tracks", "Submixes"};
// The index is checked against its own group, so one past the end gives the fallback text instead
// of running into the next group.
const char* text_of(int first, int count, int i, const char* none) {
  return i >= 0 && i < count ? kTexts[first + i] : none;
}

const padmix_stock* S;
const padmix_neighbours* N;
// Guarded by padmix_view_mutex. A refresh replaces the whole record, while the flip, group and
// edit functions patch it between refreshes.
padmix_view shared_view;

// The hook may be null, which counts as not stopping.
bool stopping() { return teardown_stopping && teardown_stopping(); }

// Compares the object's first word with the class's vtable address. An unknown class, given as 0,
// matches nothing.
bool of_class(uintptr_t object, uintptr_t vtable) { return object && vtable && peek_ptr(object) == vtable; }

// The stock's insert functions, none once the system stops.
int insert_count(uintptr_t chain) {
  return chain && S && S->count_inserts && !stopping() ? S->count_inserts(chain) : 0;
}
uintptr_t insert_at(uintptr_t chain, int slot) {
  return chain && S && S->get_insert && !stopping() ? S->get_insert(chain, slot) : 0;
}
int insert_on(uintptr_t chain, int slot) {
  return chain && S && S->insert_enabled && !stopping() ? S->insert_enabled(chain, slot) & 1 : 0;
}

uintptr_t selection() {
  uintptr_t setter = S && S->setter ? S->setter() : 0;
  return setter ? peek_ptr(setter + L::setter_selection) : 0;
}

// The stock's current pad (edit field), -1 without one.
int current_pad() {
  uintptr_t sel = selection();
  if (!sel) return -1;
  // An unreadable field comes back as -1 and fails the range test below, so it looks the same as
  // having no pad.
  int pad = int(peek_u32(sel + L::selection_pad, uint32_t(-1)));
  return pad >= 0 && pad < 128 ? pad : -1;
}

uintptr_t current_program() { return N && N->current_program ? N->current_program() : 0; }

void post(void (*fn)(void*)) {
  if (S && S->post && !stopping()) ui_post(S->post, fn);
}

void refresh_closure(void*) { padmix_refresh_here(); }
// Set by the first off-thread refresh so that the log line appears once, not on each call.
std::atomic<int> off_thread_logged{0};

int64_t now() { return S && S->now_ms ? S->now_ms() : now_ms64(); }

// "Track " and one or more digits and nothing else.
bool default_track_name(const char* name) {
  if (strncmp(name, "Track ", 6)) return false;
  const char* d = name + 6;
  if (!*d) return false;
  for (; *d; d++)
    if (*d < '0' || *d > '9') return false;
  return true;
}

void cut_copy(char* out, size_t n, const char* text) { utf8_copy(out, n, text); }

}  // namespace

void padmix_use_stock(const padmix_stock* stock) { S = stock; }
void padmix_use_neighbours(const padmix_neighbours* neighbours) { N = neighbours; }
const padmix_stock* padmix_stock_used() { return S; }

int padmix_pad_group(uintptr_t program, int pad) {
  if (!program || pad < 0 || pad > 127 || !S || !S->param_value) return 0;
  float v = S->param_value(program, pad, kPadmixGroupParam);
  if (!(v >= 0)) return 0;  // unreadable or NaN: no group
  // The parameter is a 0 to 1 fraction of the group count, rounded to the nearest group. Values
  // above 1 are replaced before lroundf, so infinity does not reach it.
  long g = lroundf(v > 1 ? kPadmixPadGroups : v * kPadmixPadGroups);
  return int(g > kPadmixPadGroups ? kPadmixPadGroups : g);
}

int padmix_takeover_mode() { return S && S->takeover_mode ? S->takeover_mode() : kTakePickup; }

int padmix_fx_param_id(int target, int slot, int n) {
  // The target picks the base and each slot takes a block of kPadmixSlotParamIds ids. Parameter 3
  // of a pad's slot 0 is 0x2003.
  return (target == kProgramTarget ? kProgramFx : kPadFx) + slot * kPadmixSlotParamIds + n;
}
const padmix_neighbours* padmix_neighbours_used() { return N; }

padmix_shared& padmix_st() {
  static padmix_shared st;
  return st;
}

std::mutex& padmix_view_mutex() {
  static std::mutex m;
  return m;
}

const char* padmix_level_name(int level) { return text_of(0, PM_LEVELS, level, "?"); }
const char* padmix_perf_label(int kind) { return text_of(kPerfText, kPerfKinds, kind, ""); }
const char* padmix_perf_caps(int kind) { return text_of(kPerfCapsText, kPerfKinds, kind, ""); }
const char* padmix_msel_noun(int level) { return text_of(kNounText, kNounLevels, level, ""); }

int padmix_open() { return padmix_st().open.load(); }
int padmix_editing() { return padmix_st().editing.load(); }
void padmix_force() { padmix_st().force_open.store(1); }
void padmix_force_mode(int mode) { padmix_st().force_mode.store(mode); }

int padmix_padfx_used_last() { return padmix_st().padfx_used_last.load(); }

void padmix_inputs_override(int on) {
  // The time and the state share one word, so a reader cannot pair one toggle's time with
  // another's state. The low two bits hold 1 for off or 2 for on, the milliseconds sit above them,
  // and 0 means no override. Switching on at 1000 ms stores 4002.
  uint64_t word = on < 0 ? 0 : (uint64_t(now()) << 2) | uint64_t(on ? 2 : 1);
  padmix_st().inputs_override_word.store(word);
}

// Returns the one-based position among the drum tracks. With 0 the track may still be set, namely
// when the current track is not in that list.
int padmix_current_track(uintptr_t* track) {
  uintptr_t project = padroute_project(), tracks[16];
  *track = project ? peek_ptr(project + L::project_current_track) : 0;
  int n = padroute_drum_tracks(tracks);
  for (int i = 0; i < n && *track; i++)
    if (tracks[i] == *track) return i + 1;
  return 0;
}

uintptr_t padmix_drum_program() {
  uintptr_t program = current_program();
  return of_class(program, S ? S->drum_class : 0) ? program : 0;
}

int padmix_submix_focus() {
  // The stored focus can lie outside the present submix count, so it is checked on each read and
  // falls back to the first submix.
  int f = padmix_st().submix_focus.load();
  return f >= 0 && f < knobfx_submix_count() ? f : 0;
}

uintptr_t padmix_setter() {
  uintptr_t setter = S && S->setter ? S->setter() : 0;
  if (!of_class(setter, S ? S->setter_class : 0)) return 0;
  uintptr_t cf = peek_ptr(setter + L::setter_controller);
  uintptr_t commands = cf ? peek_ptr(cf + L::controller_commands) : 0;
  // The setter is accepted only when it holds the same command object as its controller; a
  // mismatch or a missing link gives 0.
  return commands && peek_ptr(setter + L::setter_commands) == commands ? setter : 0;
}

uintptr_t padmix_controller() {
  uintptr_t setter = padmix_setter();
  return setter ? peek_ptr(setter + L::setter_controller) : 0;
}

// Follows controller, sequencer, play states and record state one pointer at a time; a null at any
// step reads as not armed.
int padmix_rec_armed(uintptr_t controller) {
  uintptr_t seq = controller ? peek_ptr(controller + L::controller_sequencer) : 0;
  uintptr_t states = seq ? peek_ptr(seq + L::seq_playstates) : 0;
  uintptr_t record = states ? peek_ptr(states + L::playstates_record) : 0;
  return record && peek_u32(record + L::record_armed, 0) ? 1 : 0;
}

// Returns 1 only for a usable strip, but fills fields as it goes. After a 0 the caller may find
// program or owner set, and follow_sound relies on that by ignoring the result.
int padmix_strip_resolve(int level, strip_target* out) {
  if (!out) return 0;
  *out = strip_target{};
  out->target = -1;
  uintptr_t program = 0;
  if (level == PM_SUBMIX || level == PM_MASTER || level == PM_INPUT) {
    if (level == PM_SUBMIX) program = knobfx_submix(padmix_submix_focus());
    else if (level == PM_INPUT || padmix_st().dev_input.load()) program = knobfx_input();
    else program = knobfx_master();
  } else {
    program = padmix_drum_program();
    if (!program) return 0;
  }
  out->program = program;
  if (!program) return 0;
  if (level != PM_PAD) {
    out->target = kProgramTarget;
    out->owner = program + L::program_owner;
    out->chain = padmix_program_chain(program);
    // These are the ids for slot 0 and the slot index is added, so slot 2 is selected through 322
    // and enabled through 328.
    out->select_base = 320;
    out->enable_base = 326;
    out->volume_param = 7;
    return out->chain != 0;
  }
  // May be -1 here; the range test in the return rejects it after the other fields are filled.
  out->target = current_pad();
  out->owner = N && N->current_instr ? N->current_instr() : 0;
  out->chain = out->owner ? out->owner + L::instr_inserts : 0;
  out->select_base = 1105;
  out->enable_base = 1146;
  out->volume_param = 518;
  return out->target >= 0 && out->target < 128 && out->chain;
}

int padmix_strip_title(int level, const strip_target* t, char* out, size_t n) {
  if (!out || !n) return 0;
  out[0] = 0;
  if (level == PM_PAD) {
    int pad = t ? t->target : -1;
    if (pad < 0 || pad > 127) return 0;
    char name[48] = "";
    if (N && N->pad_name && t->program) N->pad_name(t->program, pad, name, sizeof name);
    if (name[0])
      snprintf(out, n, "%c%02d %s", 'A' + pad / 16, pad % 16 + 1, name);
    else
      snprintf(out, n, "Pad %c%02d", 'A' + pad / 16, pad % 16 + 1);
  } else if (level == PM_TRACK) {
    uintptr_t track;
    int pos = padmix_current_track(&track);
    if (!pos) return 0;
    padmix_track_title(pos, track, out, n);
  } else if (level == PM_SUBMIX) {
    int f = padmix_st().submix_focus.load(), k = f >= 0 && f < knobfx_submix_count() ? f + 1 : 1;
    char plain[24], name[40] = "";
    snprintf(plain, sizeof plain, "Submix %d", k);
    uintptr_t bus = t && t->program && N && N->track_of_program ? N->track_of_program(t->program) : 0;
    if (bus) padmix_name_of(bus, name, sizeof name);
    // A bus whose name is just its plain "Submix 2" keeps that title; one named Drums becomes
    // "Sub2 Drums".
    if (name[0] && strcmp(name, plain)) {
      char text[64];
      snprintf(text, sizeof text, "Sub%d %s", k, name);
      cut_copy(out, n, text);
    } else {
      snprintf(out, n, "%s", plain);
    }
  } else {
    snprintf(out, n, "%s", level == PM_INPUT ? "Input" : "Master");
  }
  return int(strlen(out));
}

int padmix_track_title(int position, uintptr_t track, char* out, size_t n) {
  if (!out || !n) return 0;
  char name[40];
  padmix_name_of(track, name, sizeof name);
  // An unnamed or default-named track is titled by its position, so a track called "Track 7"
  // standing third shows as "Track 03".
  if (!name[0] || default_track_name(name)) {
    snprintf(out, n, "Track %02d", position);
  } else {
    char shrt[16] = "";
    if (N && N->track_short) N->track_short(position, shrt, sizeof shrt);
    char text[64];
    snprintf(text, sizeof text, "%s %s", shrt, name);
    cut_copy(out, n, text);
  }
  return int(strlen(out));
}

int padmix_slot_label(int level, const strip_target* t, int slot, char* out, size_t n) {
  if (!out || !n) return 0;
  char what[24];
  int f = padmix_st().submix_focus.load(), k = f >= 0 && f < knobfx_submix_count() ? f + 1 : 1;
  int pad = t ? t->target : -1;
  if (level == PM_PAD) {
    // A pad outside 0 to 127 is labelled as pad 0, A01, which keeps the letter and number in
    // range.
    snprintf(what, sizeof what, "%c%02d", 'A' + (pad >= 0 && pad < 128 ? pad : 0) / 16,
             (pad >= 0 && pad < 128 ? pad : 0) % 16 + 1);
  } else if (level == PM_SUBMIX) {
    snprintf(what, sizeof what, "Submix %d", k);
  } else if (level == PM_MASTER || level == PM_INPUT) {
    snprintf(what, sizeof what, "%s", level == PM_MASTER ? "Master" : "Input");
  } else {
    uintptr_t track;
    snprintf(what, sizeof what, "T%02d", padmix_current_track(&track));
  }
  // The Input page prints the index unshifted: index 2 reads "Slot 2" there and "Slot 3" on the
  // other levels.
  snprintf(out, n, "Slot %d %s", level == PM_INPUT ? slot : slot + 1, what);
  return int(strlen(out));
}

int padmix_name_of(uintptr_t track, char* out, size_t n) {
  if (!out || !n) return 0;
  out[0] = 0;
  if (!track) return 0;
  peek_string(track + L::track_name, out, n);
  out[utf8_cut(out, n - 1)] = 0;  // a cut name ends on a whole character
  return int(strlen(out));
}

namespace {

// Step 2 of the refresh: the Submix page follows the current pad's route.
void follow_sound(padmix_shared& st) {
  strip_target pad;
  // The result is ignored on purpose of the fallback: without a pad owner both route fields stay
  // -1 and the program's route is used.
  padmix_strip_resolve(PM_PAD, &pad);
  uintptr_t program = padmix_drum_program();
  if (!program) return;
  int type = -1, index = -1;
  if (pad.owner) {
    type = int(peek_u32(pad.owner + L::instr_out + L::route_type, uint32_t(-1)));
    index = int(peek_u32(pad.owner + L::instr_out + L::route_index, uint32_t(-1)));
  }
  // Neither a type nor an index above 0 means the pad sets no route of its own, so the program
  // strip's route decides.
  if (type <= 0 && index <= 0) {
    uintptr_t route = program + L::program_strip + L::strip_route;
    type = int(peek_u32(route + L::route_type, uint32_t(-1)));
    index = int(peek_u32(route + L::route_index, uint32_t(-1)));
  }
  // Only a type 1 route with an existing submix moves the focus; for other routes the page stays
  // where it was.
  if (type == 1 && index >= 0 && index < knobfx_submix_count() && index != padmix_submix_focus()) {
    st.submix_focus.store(index);
    bkn_log("padmix: Submix page follows the sound -> submix %d\n", index + 1);
  }
}

float read_float(uintptr_t at, float dflt) {
  float v;
  return at && peek_bytes(&v, at, sizeof v) == 0 ? v : dflt;
}

}  // namespace

// Program owners and pad instruments keep their volume at different offsets, so the target
// chooses. Returns -1 without an owner or when the read fails.
float padmix_owner_volume(const strip_target& t) {
  bool pad = t.target != kProgramTarget;
  return read_float(t.owner ? t.owner + (pad ? L::instr_volume : L::owner_volume) : 0, -1);
}

// The record is reset and its unknown values set to -1 first, so the early returns below leave a
// page that shows blanks and not leftovers of the previous level.
void padmix_build_view(padmix_view* v) {
  padmix_shared& st = padmix_st();
  int level = st.level.load();
  *v = padmix_view{};
  v->level = level;
  v->gain = -1;
  v->volume = -1;
  v->out_zone = -1;
  v->midi_channel = -1;
  v->group = -1;
  v->inputs_on = -1;
  strip_target t;
  uintptr_t track = 0;
  if (stopping()) return;
  if (level == PM_TRACK && st.new_track_pending.load()) {
    uintptr_t tracks[16];
    // The title announces the track still to be made: with three drum tracks it reads "Track 04+".
    snprintf(v->title, sizeof v->title, "Track %02d+", padroute_drum_tracks(tracks) + 1);
    return;
  }
  if (!padmix_strip_resolve(level, &t)) return;
  padmix_strip_title(level, &t, v->title, sizeof v->title);
  v->program = t.program;
  v->target = t.target;
  bool pad = t.target != kProgramTarget;
  float gain = read_float(t.owner ? t.owner + (pad ? L::instr_gain : L::owner_gain) : 0, -1);
  float volume = padmix_owner_volume(t);
  v->gain = gain;
  // A value outside 0 to 1 becomes -1, and so does NaN, since both comparisons fail for it.
  v->volume = volume >= 0 && volume <= 1 ? volume : -1;
  // For a pad the strip offset is subtracted so that adding strip_route again lands on the
  // instrument's route. The outroute calls can then take a pad and a program strip in the same
  // form.
  uintptr_t strip = pad ? (t.owner ? t.owner + L::instr_out - L::strip_route : 0) : t.program + L::program_strip;
  int pos = padmix_current_track(&track);
  outroute_name(strip, level == PM_PAD ? pos : 0, v->out_name, sizeof v->out_name);
  if (level <= PM_SUBMIX) v->out_zone = outroute_zone(level, strip);
  if (level == PM_PAD) {
    v->group = padmix_strip_grp(PMK_PAD, t.target, t.program, 0, &v->group_count);
  } else if (level == PM_SUBMIX) {
    v->group = padmix_strip_grp(PMK_SUBMIX, padmix_submix_focus() + 1, t.program, 0, &v->group_count);
  } else if (level == PM_TRACK) {
    v->midi_channel = padmix_strip_midich(PMK_TRACK, track);
    v->group = padmix_strip_grp(PMK_TRACK, 0, t.program, track, &v->group_count);
  }
  int raw = insert_count(t.chain);
  // The page has four slots at most, but raw is kept because the EQ row and the hidden list need
  // the true count.
  int count = raw < 0 ? 0 : raw > 4 ? 4 : raw;
  v->eq_row = level == PM_PAD && raw >= 4 && settings_pad_eq() == 1;
  if (level == PM_INPUT) {
    v->title[0] = 0;
    int on = int(peek_u32(t.chain + L::inserts_on, 0) & 1);
    uint64_t word = st.inputs_override_word.load();
    // Turns the stored 1 or 2 into 0 or 1, and a missing override into -1.
    int over = word ? int(word & 3) - 1 : -1;
    if (word && now() - int64_t(word >> 2) >= kOverrideMs) {
      st.inputs_override_word.compare_exchange_strong(word, 0);  // a newer toggle stays
      over = -1;
    }
    // A live override wins over the chain's own switch, so the page shows a toggle before the
    // chain reports it.
    v->inputs_on = over >= 0 && over != on ? over : on;
    // The Input page needs exactly four slots for the reordering below; any other count is shown
    // as no slots.
    if (count != 4) count = 0;
  }
  for (int i = 0; i < count; i++) {
    padmix_slot_view& s = v->slots[i];
    uintptr_t fx = insert_at(t.chain, i);
    s.present = fx != 0;
    s.enabled = insert_on(t.chain, i);
    if (!fx) continue;
    char name[32];
    padmix_fx_name(fx, name, sizeof name, &s.uid);
    if (s.enabled && knobfx_perf_of(s.uid) == 3) {
      float bypass = 0;
      // For this kind the slot switch is not enough: parameter 5 must also be readable and under
      // 0.5, or the slot shows as off.
      s.enabled = knobfx_fx_value(fx, 5, &bypass) == 0 && bypass < 0.5f;
    }
    if (level == PM_MASTER && i == knobfx_slot()) {
      char text[48];
      snprintf(text, sizeof text, "(Knob FX) %s", name);
      cut_copy(s.name, sizeof s.name, text);
    } else {
      cut_copy(s.name, sizeof s.name, name);
    }
  }
  v->slot_count = count;
  if (level == PM_INPUT && count == 4) {
    padmix_slot_view first = v->slots[0];
    // Moves slots 1, 2 and 3 up and puts the first one last. The count of 3 then leaves it out of
    // the list while its data stays in slots[3].
    for (int i = 0; i < 3; i++) v->slots[i] = v->slots[i + 1];
    v->slots[3] = first;
    v->slot_count = 3;
  }
  if (level == PM_MASTER && count == 4 && raw > 4) {
    char text[160] = "";
    size_t used = 0;
    // Slots 4 to 7 have no row on the page, so their names are joined into one line.
    for (int i = 4; i < 8 && i < raw; i++) {
      uintptr_t fx = insert_at(t.chain, i);
      if (!fx) continue;
      char name[32];
      padmix_fx_name(fx, name, sizeof name, nullptr);
      int w = snprintf(text + used, sizeof text - used, "%s%s%s", used ? ", " : "Hidden: ",
                       i == knobfx_slot() ? "(Knob FX) " : "", name);
      // snprintf returns the length it wanted, not what fitted. From used 150, a 20-character
      // entry gives 170, which is pinned to 159, so the remaining size stays at least 1 and cannot
      // wrap around.
      if (w > 0) used = used + size_t(w) < sizeof text ? used + size_t(w) : sizeof text - 1;
    }
    cut_copy(v->hidden, sizeof v->hidden, text);
  }
}

// A caller off the stock UI thread gets its refresh posted, never run beside the UI thread's.
void padmix_refresh() {
  if (ui_thread_here()) return padmix_refresh_here();
  if (!off_thread_logged.exchange(1)) bkn_log("padmix: refresh off the UI thread -- posted\n");
  padmix_post_refresh();
}

void padmix_refresh_here() {
  padmix_shared& st = padmix_st();
  // Cleared before the view is built, so a change that arrives during the build can post another
  // refresh.
  st.refresh_posted.store(0);
  if (stopping()) return;
  // The exchange uses up the request even on another level, so it does not take effect later when
  // the Submix page opens.
  if (st.follow_sound.exchange(0) && st.level.load() == PM_SUBMIX) follow_sound(st);
  // Built in a local record outside the lock, so readers wait only for the copy and not for the
  // reads of the stock's objects.
  padmix_view v;
  padmix_build_view(&v);
  {
    std::lock_guard<std::mutex> g(padmix_view_mutex());
    shared_view = v;
  }
  // Raised after the view is stored, so a count that has reached valid_from means a refresh
  // finished since the page opened.
  st.refresh_count.fetch_add(1);
}

void padmix_post_refresh() {
  // The first caller sets the flag and posts; later callers find it set and leave, so a burst of
  // changes costs one refresh.
  if (stopping() || padmix_st().refresh_posted.exchange(1)) return;
  if (!S || !S->post) {
    // Nothing will run the closure to clear the flag, and left set it would block later refreshes.
    padmix_st().refresh_posted.store(0);
    return;
  }
  post(refresh_closure);
}

void padmix_view_copy(padmix_view* out) {
  if (!out) return;
  std::lock_guard<std::mutex> g(padmix_view_mutex());
  *out = shared_view;
}

// edit runs with the view mutex held. The mutex is not recursive, so edit must not call the other
// padmix_view functions or run a refresh.
void padmix_view_edit(void (*edit)(padmix_view* v, const void* arg), const void* arg) {
  std::lock_guard<std::mutex> g(padmix_view_mutex());
  edit(&shared_view, arg);
}

// Changes just the displayed state and returns the new one, or -1 when the shared view is not the
// Input page or its state is unknown.
int padmix_view_flip_inputs() {
  std::lock_guard<std::mutex> g(padmix_view_mutex());
  if (shared_view.level != PM_INPUT || shared_view.inputs_on < 0) return -1;
  shared_view.inputs_on = !shared_view.inputs_on;
  return shared_view.inputs_on;
}

void padmix_view_set_group(int level, int group) {
  std::lock_guard<std::mutex> g(padmix_view_mutex());
  // A group meant for one level is dropped when the view has moved to another, where it would
  // label the wrong strip.
  if (shared_view.level == level) shared_view.group = group;
}

void padmix_pick(int level, int index) {
  padmix_shared& st = padmix_st();
  if (level == PM_TRACK) {
    uintptr_t tracks[16], project = padroute_project(), current = 0;
    int n = padroute_drum_tracks(tracks);
    padmix_current_track(&current);
    // Picking the track that is already current is skipped, so the stock gets no needless
    // selection.
    if (index >= 0 && index < n && tracks[index] != current && project && S && S->select_track && !stopping()) {
      S->select_track(project, tracks[index]);
      bkn_log("padmix: pick track %d\n", index + 1);
    }
  } else if (level == PM_PAD) {
    uintptr_t sel = selection();
    if (sel && current_program() && index >= 0 && index < 128 && S && S->select_pad && !stopping()) {
      S->select_pad(sel, index);
      bkn_log("padmix: pick pad %c%02d\n", 'A' + index / 16, index % 16 + 1);
    }
  } else if (level == PM_SUBMIX) {
    if (index >= 0 && index < knobfx_submix_count()) {
      st.submix_focus.store(index);
      bkn_log("padmix: pick submix %d\n", index + 1);
    }
  }
  // Reached even when the pick was refused, which brings the lights and the page back in line with
  // the real selection.
  padmix_track_leds();
  padmix_post_refresh();
}

uintptr_t padmix_mode_manager() {
  uintptr_t mm = padmix_st().mode_manager.load();
  if (mm) return mm;
  uintptr_t beh = S && S->behaviour ? S->behaviour() : 0;
  // The behaviour holds the manager at a per-build offset; an offset of 0 means it cannot be found
  // this way.
  mm = beh && S->beh_mode_manager ? uintptr_t(peek_ptr(beh + S->beh_mode_manager)) : 0;
  uintptr_t none = 0;
  // Stores the pointer only if no other thread has done so meanwhile, and the winner alone logs.
  if (mm && padmix_st().mode_manager.compare_exchange_strong(none, mm))
    bkn_log("padmix: mode manager %p from the surface behaviour (mode 0x%x)\n", reinterpret_cast<void*>(mm),
            padmix_mode_base(mm));
  return mm;
}

// The base mode is the mode manager's first word on both builds.
uint32_t padmix_mode_base(uintptr_t mm) { return mm && S ? peek_u32(mm + S->mm_base, 0) : 0; }
// An mm_top of 0 means no top word is known, and the mode then reads as 0.
uint32_t padmix_mode_top(uintptr_t mm) { return mm && S && S->mm_top ? peek_u32(mm + S->mm_top, 0) : 0; }

void padmix_open_level(uintptr_t mm, int level) {
  padmix_shared& st = padmix_st();
  if (!st.up.load()) return;
  if (!mm) mm = st.mode_manager.load();
  if (!mm) {
    bkn_log("padmix: no mode manager yet -- not opened\n");
    return;
  }
  st.mode_manager.store(mm);
  if (!st.open.load()) {
    uint32_t base = padmix_mode_base(mm), top = padmix_mode_top(mm);
    // The switch is also needed when the base is already right but Flex Beat lies on top of it.
    if ((base != kSampleMode || top == kFlexBeatTop) && S && S->open_subscreen && !stopping())
      S->open_subscreen(mm, int(kSampleMode));
    // Both words are read again, because the request may not have taken effect; opening goes on
    // only once the Sample screen is really there.
    if (padmix_mode_base(mm) != kSampleMode || padmix_mode_top(mm) == kFlexBeatTop) {
      bkn_log("padmix: mode 0x%x did not switch to the Sample screen -- not opened\n", base);
      return;
    }
    st.opened_by_padfx.store(0);
    st.fx_page_open.store(0);
    padmix_list_close();
    st.editing.store(0);
    // base was read before the switch, so this keeps the mode the user came from.
    st.mode_before_open.store(int(base));
    st.came_from_other.store(base != kSampleMode);
  }
  st.fx_page_open.store(0);
  padmix_list_close();
  st.level.store(level);
  st.row.store(0);
  // Asks for a refresh newer than the present ones: at count 7 the page becomes valid at 8. The
  // view still held for the former level is thus not taken for this one. Set before the post,
  // which could otherwise finish first and push the mark one refresh too far.
  st.valid_from.store(st.refresh_count.load() + 1);
  padmix_post_refresh();
  // Set after the level, row and valid_from, so a thread that sees the page open also sees which
  // page it is.
  st.open.store(1);
  bkn_log("padmix: opened on the %s level (FULL)\n", padmix_level_name(level));
}

void padmix_show_master(uintptr_t mm) { padmix_open_level(mm, PM_MASTER); }

void padmix_input_open() {
  padmix_shared& st = padmix_st();
  if (!st.up.load()) return;
  if (!(S && S->sample_record_shown && S->sample_record_shown())) {
    bkn_log("padmix: Input page: SAMPLE RECORD is gone -- not opened\n");
    return;
  }
  if (!knobfx_input()) {
    bkn_log("padmix: Input page: no input program -- not opened\n");
    return;
  }
  // Opening the Input page while it is already the level must not overwrite the level to return
  // to.
  if (st.level.load() != PM_INPUT) st.level_before_input.store(st.level.load());
  st.new_track_pending.store(0);
  st.fx_page_open.store(0);
  padmix_list_close();
  st.editing.store(0);
  st.opened_by_padfx.store(0);
  st.came_from_other.store(0);
  padmix_mode_manager();
  st.deferred_close.store(0);
  // Drops a toggle left from an earlier visit, so the page starts from the chain's real state.
  padmix_inputs_override(-1);
  st.level.store(PM_INPUT);
  st.row.store(0);
  st.valid_from.store(st.refresh_count.load() + 1);
  padmix_post_refresh();
  st.open.store(1);
  bkn_log("padmix: Input page opened (SAMPLE RECORD)\n");
}

namespace {
void input_open_closure(void*) { padmix_input_open(); }
}  // namespace

void padmix_show_input() {
  if (!S || !S->post || !padmix_st().up.load()) return;
  padmix_st().input_from_chmixer.store(0);
  // Opening changes page state and reads stock objects, so it is posted to run on the UI thread
  // whatever thread asks.
  post(input_open_closure);
}

void padmix_post_fn(void (*fn)()) {
  if (!S || !S->post || !fn || stopping()) return;
  // The lambda captures nothing, so it converts to a plain function pointer. The target function
  // travels as the 64-bit payload and is copied back out of the captured bytes.
  ui_post(S->post, [](void* captured) {
    void (*f)();
    memcpy(&f, captured, sizeof f);
    f();
  }, reinterpret_cast<uint64_t>(fn));
}

// The order decides when several apply: a question or Note Repeat hides them all, then Flex Beat
// gives 1, the pad effect screen 2, or 4 while editing from the Input page, and Color Comp. gives
// 3.
int padmix_fx_screen() {
  if (S && S->question_shown && S->question_shown()) return 0;
  if (S && S->note_repeat_shown && S->note_repeat_shown()) return 0;
  uintptr_t mm = padmix_st().mode_manager.load();
  uint32_t base = padmix_mode_base(mm), top = padmix_mode_top(mm);
  if (mm && top == kFlexBeatTop) return 1;
  if (mm && base == kPadFxMode && top == kNoTop)
    return padmix_st().level.load() == PM_INPUT && padmix_st().editing.load() ? 4 : 2;
  return colorcomp_gate && colorcomp_gate() ? 3 : 0;
}

int padmix_cover() {
  if (S && S->question_shown && S->question_shown()) return 3;
  uintptr_t mm = padmix_st().mode_manager.load();
  bool input = padmix_st().level.load() == PM_INPUT;
  if (!mm) return 0;
  if (padmix_mode_base(mm) != (input ? kSampleRecordMode : kSampleMode) || padmix_mode_top(mm) != kNoTop) return 3;
  int c = S && S->covering ? S->covering(input) : 0;
  // An answer outside 0 to 3 is treated as fully covered.
  return c >= 0 && c <= 3 ? c : 3;
}

int padmix_padfx_shown() {
  int s = padmix_fx_screen();
  return s == 2 || s == 4;
}

// Looks at the modes alone, so it stays 1 under a question or Note Repeat, where
// padmix_padfx_shown gives 0.
int padmix_padfx_mode() {
  uintptr_t mm = padmix_st().mode_manager.load();
  return mm && padmix_mode_base(mm) == kPadFxMode && padmix_mode_top(mm) == kNoTop;
}

int padmix_padfx_held() {
  padmix_shared& st = padmix_st();
  int level = st.level.load();
  // Holding counts only on an open, uncovered page, and the comparison relies on Pad, Track and
  // Submix being the lowest levels.
  return st.padfx_held.load() && st.open.load() && level <= PM_SUBMIX && padmix_cover() == 0;
}

// The level where Multi Select can work, or -1 while the page is closed, an insert list, effect
// page or edit screen is up, or the level lies above Submix.
int padmix_msel_level() {
  padmix_shared& st = padmix_st();
  int level = st.level.load();
  if (!st.open.load() || level > PM_SUBMIX || st.insert_list_open.load() || st.fx_page_open.load() ||
      st.editing.load())
    return -1;
  return level;
}

int padmix_msel_focus(int level) {
  if (level == PM_SUBMIX) return padmix_submix_focus();
  if (level == PM_TRACK) {
    uintptr_t track;
    // Positions start at 1 and indexes at 0, so having no current track turns into -1.
    return padmix_current_track(&track) - 1;
  }
  if (level == PM_PAD) return current_pad();
  return -1;
}

uintptr_t padmix_msel_owner(int level, int* count) {
  uintptr_t project = padroute_project(), tracks[16];
  int n = 0;
  uintptr_t owner = 0;
  if (level == PM_TRACK) n = padroute_drum_tracks(tracks), owner = project;
  else if (level == PM_SUBMIX) n = knobfx_submix_count(), owner = project;
  else if (level == PM_PAD && padmix_drum_program()) n = 128, owner = padmix_drum_program();
  // Count and owner stand or fall together, so a caller does not get items without an owner or the
  // reverse.
  if (!project || n <= 0 || !owner) n = 0, owner = 0;
  if (count) *count = n;
  return owner;
}

void padmix_msel_pick(int level, int index) {
  // A pick for a level that has meanwhile left the screen is dropped.
  if (level == padmix_msel_level()) padmix_pick(level, index);
}

// Gives the object, target and parameter id of an item's volume, the same ids that
// padmix_strip_resolve puts in volume_param. The outputs are written only on success, and each may
// be null.
int padmix_msel_address(int level, int index, uintptr_t* object, int* target, int* param) {
  uintptr_t o = 0;
  int t = kProgramTarget, p = 7;
  if (level == PM_PAD) {
    o = index >= 0 && index < 128 ? padmix_drum_program() : 0;
    t = index;
    p = 518;
  } else if (level == PM_TRACK) {
    uintptr_t tracks[16];
    int n = padroute_drum_tracks(tracks);
    o = index >= 0 && index < n ? peek_ptr(tracks[index] + L::track_program) : 0;
  } else if (level == PM_SUBMIX) {
    o = knobfx_submix(index);
  }
  if (!o) return 0;
  if (object) *object = o;
  if (target) *target = t;
  if (param) *param = p;
  return 1;
}

int padmix_msel_objects(int level, int index, uintptr_t* holder, uintptr_t* owner) {
  uintptr_t h = 0, o = 0;
  if (level == PM_TRACK) {
    uintptr_t tracks[16];
    int n = padroute_drum_tracks(tracks);
    h = index >= 0 && index < n ? tracks[index] : 0;
    uintptr_t program = h ? peek_ptr(h + L::track_program) : 0;
    o = program ? program + L::program_owner : 0;
  } else if (level == PM_SUBMIX) {
    h = knobfx_submix(index);
    o = h ? h + L::program_owner : 0;
  } else if (level == PM_PAD) {
    h = padmix_drum_program();
    o = h && N && N->pad_instr && index >= 0 && index < 128 ? N->pad_instr(index) : 0;
  }
  // Unlike padmix_msel_address, this writes the outputs on failure too, so one may be set while
  // the result is 0.
  if (holder) *holder = h;
  if (owner) *owner = o;
  return h && o;
}

namespace {
kphys_state knobs[4];
}  // namespace

kphys_state* padmix_kphys(int i) { return i >= 0 && i < 4 ? &knobs[i] : nullptr; }

void padmix_kshow(int i, ktake_state* state) {
  // Keeps the pointer and not a copy, so the state must outlive its time on show; null clears the
  // entry.
  if (i >= 0 && i < 3) padmix_st().shown_take[i].store(reinterpret_cast<uintptr_t>(state));
}

namespace {
ktake_state* shown_state(int i) { return reinterpret_cast<ktake_state*>(padmix_st().shown_take[i].load()); }
}  // namespace

float padmix_pickup(int i) {
  ktake_state* s = i >= 0 && i < 3 ? shown_state(i) : nullptr;
  return s ? ktake_indicator(s) : 0;
}

int padmix_arrow_key() {
  // Entries may be null for knobs with nothing on show, and their order is the knob order.
  ktake_state* states[3] = {shown_state(0), shown_state(1), shown_state(2)};
  return ktake_arrow_key(states);
}

// The inserts offset comes from the stock table; while it is 0 or no table is set, the chain is 0
// and the strip does not resolve.
uintptr_t padmix_program_chain(uintptr_t program) {
  return program && S && S->program_inserts ? program + S->program_inserts : 0;
}
