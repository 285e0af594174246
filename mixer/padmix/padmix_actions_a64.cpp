// Pad Mix actions' stock calls.
#include <cstddef>
#include <cstring>

#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/bklog.h"
#include "core/context.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/padmix/padmix.h"
#include "mixer/padmix/padmix_actions.h"
#include "mixer/padmix/padmix_actions_run.h"
#include "sequencer/stepscr/stepscr.h"
#include "tracks/trkname/trkname.h"
#include "ui/overlay.h"

namespace L = stock_layout;

namespace {

// Connects Pad Mix's actions to the stock program: padmix_actions_init binds stock functions from
// the base address, wraps them in small adapters and hands the finished table to the action code.
// Adapters that need the controller or its command manager reach them from the parameter setter by
// peek reads, and give 0, null or -1 when a link is missing. The undo group is shared state, so
// one can be open at a time. Before init runs, the function pointers are null and no table is in
// use.
struct group_record {
  unsigned char bytes[24];
};
struct cmd_ref {
  uintptr_t command, control;
};
// Has the shape of a libstdc++ std::function on a 64-bit build: 16 bytes of inline storage, then
// the manager, then the invoker. The field order and sizes must stay as they are, because erase_fn
// receives the raw address.
struct filter_closure {
  unsigned char payload[16];
  int (*manager)(void* dst, const void* src, int op);
  int (*invoker)(const void* payload, uintptr_t event);
};

void (*set_param_fn)(uintptr_t, uintptr_t, int, int, float);
int (*count_fn)(uintptr_t);
uintptr_t (*get_fn)(uintptr_t, int);
int (*enabled_fn)(uintptr_t, int);
void (*string_make)(void*, const char*);
void (*string_free)(void*);
// A 24-byte result is over 16 bytes, so AArch64 returns it through a buffer the caller supplies.
// The size of group_record therefore decides how much room the stock has to write into.
group_record (*begin_fn)(uintptr_t, const void*, const void*);
void (*end_fn)(group_record*);
uintptr_t (*event_list_fn)(uintptr_t, uintptr_t, int);
uintptr_t (*sequence_at_fn)(uintptr_t, int);
cmd_ref (*erase_fn)(uintptr_t, uintptr_t, const filter_closure*, const void*);
void (*release_fn)(uintptr_t);
void (*open_sub_fn)(uintptr_t, int);
void (*switch_fn)(uintptr_t, int);
void (*select_track_fn)(uintptr_t, uintptr_t);
void (*select_pad_fn)(uintptr_t, int);
void (*move_fn)(uintptr_t, const void*, int);
int (*undo_fn)(uintptr_t);

uintptr_t host_of(uintptr_t setter) { return setter ? peek_ptr(setter + L::setter_controller) : 0; }
// Two hops: setter to controller, then controller to command manager. A zero at either hop ends as
// 0, which group_begin takes as a refusal.
uintptr_t manager(uintptr_t setter) {
  uintptr_t host = host_of(setter);
  return host ? peek_ptr(host + L::controller_commands) : 0;
}
int qlink(uintptr_t setter) { return padmix_qlink_ok(host_of(setter)); }
int question() { return context_question_active ? context_question_active() : 0; }

void set_param(uintptr_t cf, uintptr_t program, int target, int id, float value) {
  if (set_param_fn) set_param_fn(cf, program, target, id, value);
}

// Storage for the one open group. group_begin hands out its address, so a second begin before the
// end would overwrite the record that end_fn still needs.
group_record g_group;
int g_group_open;

// Checks end_fn and the string calls before opening, so a group that could not be closed is not
// begun. A nested call gets null; its caller then skips group_end and the outer group stays open
// for its own end.
void* group_begin(uintptr_t cf, const char* name) {
  uintptr_t m = manager(cf);
  if (!m || !begin_fn || !end_fn || !string_make || !string_free || g_group_open) return nullptr;
  alignas(8) unsigned char text[L::stock_string_size], second[L::stock_string_size];
  string_make(text, name);
  string_make(second, "");
  g_group = begin_fn(m, text, second);
  // Both strings are freed after begin_fn returns, since it reads them through the pointers passed
  // in.
  string_free(text);
  string_free(second);
  g_group_open = 1;
  return &g_group;
}
void group_end(void* g) {
  if (!g_group_open || !end_fn) return;
  g_group_open = 0;
  end_fn(static_cast<group_record*>(g));
}

int padmix_filter_manager(void*, const void*, int) { return 0; }
// Reads the same three fields, with the same defaults, as the counting loop in padmix_erase_onoff
// and asks the same predicate, so the count and the erase select alike. Change both together.
int padmix_onoff_filter(const void* payload, uintptr_t ev) {
  const padmix_onoff_want* w;
  memcpy(&w, payload, sizeof w);
  int type = int(peek_u32(ev + L::ev_kind, 0) & 0xff);
  int param = int(peek_u32(ev + L::ev_param, 0));
  int target = int(peek_u32(ev + L::ev_target, 0));
  return padmix_onoff_accept(w, type, param, target);
}

void erase_events(uintptr_t cf, uintptr_t list, const void* want, const char* name) {
  uintptr_t host = host_of(cf);
  if (!host || !erase_fn || !string_make || !string_free) return;
  filter_closure f{};
  // Stores the address of the want record, not its contents. The record must stay alive until
  // erase_fn returns; padmix_erase_onoff keeps it on its stack for that long.
  memcpy(f.payload, &want, sizeof want);
  f.manager = padmix_filter_manager;
  f.invoker = padmix_onoff_filter;
  alignas(8) unsigned char text[L::stock_string_size];
  string_make(text, name);
  cmd_ref r = erase_fn(host, list, &f, text);
  string_free(text);
  // Nothing here keeps the returned command, so its control reference is given back at once; a
  // zero control means there is nothing to release.
  if (r.control && release_fn) release_fn(r.control);
}

// An effect's location record as the stock keeps it: {owner, target, slot}.
struct stock_location {
  uintptr_t owner;
  int32_t target, slot;
};
// The struct is read from and passed to the stock as raw memory, so a moved field must stop the
// build instead of mixing up owner, target and slot.
static_assert(offsetof(stock_location, owner) == L::location_owner &&
              offsetof(stock_location, target) == L::location_target &&
              offsetof(stock_location, slot) == L::location_slot);

// Returns 0 and leaves out untouched when fx is null or the read fails.
int fx_location(uintptr_t fx, padmix_fx_loc* out) {
  stock_location l;
  if (!fx || peek_bytes(&l, fx + L::effect_location, sizeof l) != 0) return 0;
  *out = {l.owner, l.target, l.slot};
  return 1;
}
// One undoable stock command that swaps the two slots.
void move_insert(uintptr_t cf, const padmix_fx_loc* from, const padmix_fx_loc* to) {
  uintptr_t host = host_of(cf);
  if (!host || !move_fn) return;
  // The stock call takes the two locations as one adjacent array, source first.
  const stock_location where[2] = {{from->owner, from->target, from->slot}, {to->owner, to->target, to->slot}};
  move_fn(host, where, 1);
}
int fx_count(uintptr_t fx) { return knobfx_fx_count(fx); }
void fx_set(uintptr_t fx, int index, float value) { knobfx_fx_set(fx, index, value); }

uintptr_t event_list(uintptr_t seq, uintptr_t track) { return event_list_fn ? event_list_fn(seq, track, 0) : 0; }
uintptr_t sequence_at(uintptr_t project, int i) { return sequence_at_fn ? sequence_at_fn(project, i) : 0; }
uintptr_t track_of(uintptr_t program) { return trkname_track_of_program(program); }
// A missing project or a failed read gives -1, which differs from a project with 0 sequences;
// padmix_erase_onoff stops on a negative count.
int sequence_count(uintptr_t project) {
  return project ? int(peek_u32(project + L::project_sequence_count, uint32_t(-1))) : -1;
}

uintptr_t selection() {
  uintptr_t setter = context_setter_object();
  return setter ? peek_ptr(setter + L::setter_selection) : 0;
}
// Requires a program in the selection before believing the pad number, then accepts 0 to 127; a
// stored 128 or a failed read comes back as -1.
int current_pad() {
  uintptr_t s = selection();
  if (!s || !peek_ptr(s + L::selection_program)) return -1;
  int pad = int(peek_u32(s + L::selection_pad, uint32_t(-1)));
  return pad >= 0 && pad <= 127 ? pad : -1;
}
void select_pad(int pad) {
  if (uintptr_t s = selection(); s && select_pad_fn) select_pad_fn(s, pad);
}
uintptr_t current_track() {
  uintptr_t p = padroute_project();
  return p ? peek_ptr(p + L::project_current_track) : 0;
}
void select_track(uintptr_t t) {
  if (uintptr_t p = padroute_project(); p && select_track_fn) select_track_fn(p, t);
}
void open_subscreen(uintptr_t mm, int mode) {
  if (mm && open_sub_fn) open_sub_fn(mm, mode);
}
void switch_mode(uintptr_t mm, int mode) {
  if (mm && switch_fn) switch_fn(mm, mode);
}
// The program's note-to-pad map in one read; 255 for a note that plays no pad.
const uint8_t* note_map(uintptr_t program) {
  // One static buffer serves every call, so a returned map is valid until the next call, whichever
  // program that is for. Copy it to hold on to it.
  static uint8_t map[128];
  uint32_t pads[128];
  if (!program || peek_bytes(pads, program + L::program_note_table + L::notetable_pads, sizeof pads) != 0)
    return nullptr;
  for (int n = 0; n < 128; n++) {
    // The build's trait goes into the conversion because the stored word for a note without a pad
    // depends on it. A negative pad becomes 255, outside the 0 to 127 pads.
    int pad = L::notetable_pad(pads[n], this_build.traits.note_258_no_pad);
    map[n] = pad < 0 ? 255 : uint8_t(pad);
  }
  return map;
}

int pad_bank() {
  uintptr_t controls = context_padbank_object ? context_padbank_object() : 0;
  uintptr_t bank = controls ? peek_ptr(controls + L::padbank_bank) : 0;
  return bank ? int(peek_u32(bank + L::bank_index, uint32_t(-1))) : -1;
}
void hold_flips(int ms) { overlay_hold_flips(ms); }

uintptr_t g_base;
uintptr_t stock_base() { return g_base; }

// The sequencer's play-state object, recognised by its class entry, says it plays.
int playing() { return stepscr_play_state(padmix_controller()) == 1; }

}  // namespace

void padmix_actions_init(uintptr_t base) {
  g_base = base;
  stock_bind(set_param_fn, base, SYM_stock_set_param);
  stock_bind(count_fn, base, SYM_stock_count_inserts);
  stock_bind(get_fn, base, SYM_stock_get_insert);
  stock_bind(enabled_fn, base, SYM_stock_insert_enabled);
  stock_bind(string_make, base, SYM_stock_string_make);
  stock_bind(string_free, base, SYM_stock_string_free);
  stock_bind(begin_fn, base, SYM_stock_undo_group_begin);
  stock_bind(end_fn, base, SYM_stock_undo_group_end);
  stock_bind(event_list_fn, base, SYM_stock_event_list);
  stock_bind(sequence_at_fn, base, SYM_stock_sequence_at);
  stock_bind(erase_fn, base, SYM_stock_erase_events);
  stock_bind(release_fn, base, SYM_stock_release_ref);
  stock_bind(open_sub_fn, base, SYM_stock_open_subscreen);
  stock_bind(switch_fn, base, SYM_stock_switch_mode);
  stock_bind(select_track_fn, base, SYM_stock_select_track);
  stock_bind(select_pad_fn, base, SYM_stock_select_pad);
  stock_bind(move_fn, base, SYM_stock_move_insert);
  stock_bind(undo_fn, base, SYM_stock_undo);
  // Static because padmix_actions_use keeps the pointer, not a copy. Entries not set below stay
  // null, and the action code then uses the library's own answer, as for resolve or uid.
  static padmix_act_stock s{};
  s.controller = padmix_setter;
  s.manager = manager;
  s.host = host_of;
  s.qlink = qlink;
  s.question = question;
  s.set_param = set_param;
  // Copied by value, like get_fn, enabled_fn and undo_fn, so the binds above must come first. The
  // adapters read their pointers when called, and a failed bind leaves these entries null for the
  // action code to test.
  s.count_inserts = count_fn;
  s.get_insert = get_fn;
  s.insert_enabled = enabled_fn;
  s.group_begin = group_begin;
  s.group_end = group_end;
  s.fx_count = fx_count;
  s.fx_set = fx_set;
  s.fx_location = fx_location;
  s.move_insert = move_insert;
  s.project = padroute_project;
  s.sequence_at = sequence_at;
  s.sequence_count = sequence_count;
  s.track_of = track_of;
  s.event_list = event_list;
  s.erase_events = erase_events;
  s.kfx = context_knobfx_object;
  s.plugins = stock_base;
  s.open_subscreen = open_subscreen;
  s.hold_flips = hold_flips;
  s.switch_mode = switch_mode;
  s.drum_tracks = padroute_drum_tracks;
  s.current_track = current_track;
  s.select_track = select_track;
  s.current_pad = current_pad;
  s.select_pad = select_pad;
  s.pad_bank = pad_bank;
  s.note_map = note_map;
  s.playing = playing;
  s.name_entry = trkname_open;
  s.undo = undo_fn;
  padmix_actions_use(&s);
  // The poster ignores its argument: it only schedules the slot action, and padmix_slot_action
  // fetches the pending action itself with padmix_action_take.
  padmix_action_use_poster([](const padmix_action*) { padmix_post_fn(padmix_slot_action); });
}
