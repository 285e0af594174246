// The mixer model's install: the meter helpers checked by their first word, the stock functions,
// the channel fields of this build, the neighbours it asks, and the MIDI learn hooks.
#include "audio/inmon.h"
#include "core/a64.h"
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/context.h"
#include "core/gate.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "core/sidecar.h"
#include "core/uipost.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/mixmeter/mixmeter.h"
#include "mixer/outroute.h"
#include "mixer/padmix/padmix.h"
#include "mixer/padmix/padmix_texts.h"
#include "mixer/submix/submix.h"
#include "tracks/trkcolour.h"
#include "tracks/trkmute/trkmute.h"
#include "tracks/trkname/trkname.h"
#include "tracks/trkname/trkname_names.h"
#include "ui/midilearn/midilearn.h"

namespace {

namespace L = stock_layout;

// The stock's begin call returns this by value and its end call takes it back by address, so the
// 24 bytes are kept whole and never read here. The size is part of the call: on AArch64 a struct
// above 16 bytes comes back through a caller-supplied buffer, not in registers.
struct group_record {
  unsigned char bytes[24];
};
// At 16 bytes this comes back in a register pair, so both members must stay pointer-sized and in
// this order.
struct edit_answer {
  uintptr_t command, control;
};

// Null until mixmeter_init binds them; the wrappers below test what they need and do nothing, or
// answer 0, when it is missing.
void (*string_make)(void*, const char*);
void (*string_free)(void*);
group_record (*begin_fn)(uintptr_t, const void*, const void*);
void (*end_fn)(group_record*);
uintptr_t (*event_list_fn)(uintptr_t, uintptr_t, int);
edit_answer (*erase_fn)(uintptr_t, uintptr_t, const void*, const void*);
void (*release_fn)(uintptr_t);
void (*param_change_fn)(uintptr_t, uintptr_t, int, int, int, float, float);
// Meaningful only while g_open is 1. There is a single slot, so undo groups cannot nest.
group_record g_group;
int g_open;

// Compares the function's first instruction with two accepted words; a caller with just one passes
// it twice. An unreadable address reads as 0 and so matches neither.
bool first_word(uintptr_t base, stock_sym s, uint32_t a, uint32_t b) {
  if (!stock_has(s)) return false;
  uint32_t w = peek_u32(stock_addr(base, s), 0);
  return w == a || w == b;
}

uintptr_t controller_of(uintptr_t writer) { return writer ? peek_ptr(writer + L::setter_controller) : 0; }
uintptr_t manager_of(uintptr_t writer) {
  uintptr_t c = controller_of(writer);
  return c ? peek_ptr(c + L::controller_commands) : 0;
}

// Answers 0 with nothing opened when the command manager or a needed stock function is missing, or
// when a group is already open: a second begin would overwrite the record the first one still
// needs for its end.
int group_begin(uintptr_t writer, const char* name) {
  uintptr_t m = manager_of(writer);
  if (!m || !begin_fn || !end_fn || !string_make || !string_free || g_open) return 0;
  alignas(8) unsigned char text[L::stock_string_size], second[L::stock_string_size];
  string_make(text, name);
  string_make(second, "");
  g_group = begin_fn(m, text, second);
  // Both strings are temporaries of ours, released only after the begin call has returned.
  string_free(text);
  string_free(second);
  g_open = 1;
  return 1;
}
// Does nothing without an open group, so it is harmless after a begin that answered 0 and when
// called twice.
void group_end() {
  if (!g_open) return;
  g_open = 0;
  end_fn(&g_group);
}

// The stock erase works on the controller, not the writer, hence the lookup first. Without a
// controller nothing is erased and the caller is not told.
void erase_events(uintptr_t writer, uintptr_t clip, const ui_closure* filter, const char* name) {
  uintptr_t host = controller_of(writer);
  if (!host || !erase_fn || !string_make || !string_free) return;
  alignas(8) unsigned char text[L::stock_string_size];
  string_make(text, name);
  edit_answer a = erase_fn(host, clip, filter, text);
  string_free(text);
  // The answer carries a counted reference that is ours to drop; keeping it would leak the
  // command.
  if (a.control && release_fn) release_fn(a.control);
}

void param_change(uintptr_t writer, uintptr_t program, int index, int id, int how, float value, float before) {
  uintptr_t c = controller_of(writer);
  if (c && param_change_fn) param_change_fn(c, program, index, id, how, value, before);
}

uintptr_t event_list(uintptr_t sequence, uintptr_t track) {
  return event_list_fn && sequence && track ? event_list_fn(sequence, track, 0) : 0;
}

// A safe read, not the stock's lookup: the erase question and the control-input thread ask too.
uintptr_t current_sequence() {
  uintptr_t project = padroute_project();
  return project ? peek_ptr(project + L::project_current_sequence) : 0;
}
// An answer of 0 does not prove there is a sequence: a missing one, an unreadable field and a real
// index 0 look the same.
int sequence_index() {
  uintptr_t q = current_sequence();
  return q ? int(peek_u32(q + L::sequence_index, 0)) : 0;
}

uintptr_t current_track() {
  uintptr_t p = padroute_project();
  return p ? peek_ptr(p + L::project_current_track) : 0;
}
// The bus tracks are a begin/end pair of pointers, 8 bytes an entry. With three tracks the end is
// begin + 24: i = 2 reads at begin + 16, while i = 3 lands on the end and gives 0. Only the upper
// end is tested, so i must not be negative.
uintptr_t bus_track(int i) {
  uintptr_t p = padroute_project();
  uintptr_t b = p ? peek_ptr(p + L::project_bus_tracks) : 0, e = p ? peek_ptr(p + L::project_bus_tracks + 8) : 0;
  return b && b + 8 * uintptr_t(i) < e ? peek_ptr(b + 8 * uintptr_t(i)) : 0;
}
int selected_pad() {
  uintptr_t setter = context_setter_object();
  uintptr_t sel = setter ? peek_ptr(setter + L::setter_selection) : 0;
  // An unreadable selection falls back to all ones, which is -1 as a signed value; the range test
  // then turns every other value outside 0..127 into -1 too.
  int pad = sel ? int(int32_t(peek_u32(sel + L::selection_pad, uint32_t(-1)))) : -1;
  return pad >= 0 && pad < 128 ? pad : -1;
}
uintptr_t track_program(uintptr_t track) { return track ? peek_ptr(track + L::track_program) : 0; }
// The program's vector may hold fewer than 128 pads, so the index is checked against its end as
// well as against 127.
uintptr_t pad_instr(uintptr_t program, int pad) {
  if (!program || pad < 0 || pad > 127) return 0;
  uintptr_t b = peek_ptr(program + L::program_pads_begin), e = peek_ptr(program + L::program_pads_end);
  return b && b + 8 * uintptr_t(pad) < e ? peek_ptr(b + 8 * uintptr_t(pad)) : 0;
}
// Notes are 4 bytes each, so pad 5 is read 20 bytes into the table. The pad is not checked here;
// callers pass 0..127.
int pad_note(uintptr_t program, int pad) {
  int32_t n = int32_t(peek_u32(program + L::program_pad_notes + 4 * size_t(pad), uint32_t(-1)));
  return n >= 0 && n < 128 ? n : -1;
}
// The raw entry is not a pad yet: notetable_pad decodes it, and how depends on a trait of the
// running build. The note must already be in range.
int note_pad(uintptr_t program, int note) {
  uint32_t entry = peek_u32(program + L::program_note_table + L::notetable_pads + 4 * size_t(note), uint32_t(-1));
  return L::notetable_pad(entry, this_build.traits.note_258_no_pad);
}
int track_name(uintptr_t track, char* out, size_t n) { return int(peek_string(track + L::track_name, out, n)); }
void pad_label(uintptr_t track, uintptr_t instr, int pad, char* out, size_t n) {
  trkname_pad_label(track, instr, pad, out, int(n));
}
uint32_t pad_colour(uintptr_t program, int pad) { return trkname_pad_own_colour(program, pad); }
// The header passes options as void* to stay free of outroute.h; the cast restores the type, and
// max counts records, not bytes.
int out_options(int kind, void* options, int max) {
  return outroute_options(kind, static_cast<outroute_option*>(options), max);
}
int out_index(const void* options, int count, uintptr_t strip) {
  return outroute_index(static_cast<const outroute_option*>(options), count, strip);
}
int out_write(uintptr_t route, const void* option) {
  return outroute_write(route, static_cast<const outroute_option*>(option));
}
int submixgrp(int number) { return sidecar_submixgrp(number); }
int submix_live_of(int bus) { return submix_live(bus); }
// Skipped when submix_touch is null.
void submix_touch_of(uintptr_t program) {
  if (submix_touch) submix_touch(program);
}

}  // namespace

void mixmeter_init(uintptr_t base) {
  static bool done;
  if (done) return;
  // Set before the checks, so a failed install is not tried again.
  done = true;
  // All three helpers must match, since a held meter has to be released as well as taken.
  // Returning here leaves the model and the MIDI learn hooks unfilled.
  if (!first_word(base, SYM_stock_meter_take, A64_BTI_C, A64_BTI_C) ||
      !first_word(base, SYM_stock_meter_release, A64_BTI_C, A64_BTI_C) ||
      !first_word(base, SYM_stock_meter_reset, A64_BTI_C, A64_BTI_C)) {
    bkn_log("mixmeter: meter helpers not found -- mixer views off\n");
    return;
  }
  // Static, so the address given to mixmeter_use outlives this call, and zeroed, so an entry left
  // unfilled is null.
  static mixmeter_stock s{};
  s.post = uipost_fn();
  stock_bind(s.meter_take, base, SYM_stock_meter_take);
  stock_bind(s.meter_release, base, SYM_stock_meter_release);
  stock_bind(s.meter_reset, base, SYM_stock_meter_reset);
  stock_bind(s.set_param, base, SYM_stock_set_param);
  stock_bind(s.pad_in_use, base, SYM_stock_pad_in_use);
  stock_bind(s.set_output_route, base, SYM_stock_set_output_route);
  stock_bind(event_list_fn, base, SYM_stock_event_list);
  stock_bind(string_make, base, SYM_stock_string_make);
  stock_bind(string_free, base, SYM_stock_string_free);
  stock_bind(begin_fn, base, SYM_stock_undo_group_begin);
  stock_bind(end_fn, base, SYM_stock_undo_group_end);
  stock_bind(erase_fn, base, SYM_stock_erase_events);
  stock_bind(release_fn, base, SYM_stock_release_ref);
  stock_bind(param_change_fn, base, SYM_stock_param_change);
  // Either of two first words is accepted; otherwise the pointer stays null, which the header
  // defines as not accepted.
  if (first_word(base, SYM_stock_erase_filter_match, A64_PACIASP, A64_BTI_C))
    stock_bind(s.erase_filter_match, base, SYM_stock_erase_filter_match);
  stock_bind(s.write_param, base, SYM_stock_write_param);
  s.event_list = event_list;
  s.group_begin = group_begin;
  s.group_end = group_end;
  s.erase_events = erase_events;
  s.param_change = param_change;
  s.id_alone = this_build.traits.erase_id_alone;
  s.drum_vtable = stock_vtable(base, VT_DrumProgram);
  // The bus part sits at a different offset per build; a program's solo, silent, meter and pan
  // offsets move with it, the others do not.
  size_t bus = this_build.traits.program_bus;
  // Filled by position, so the values must follow the order of mixchan_fields. Every member is a
  // size_t, and a swapped pair would compile unnoticed.
  s.program = {L::mix_mute, bus + L::bus_solo, bus + L::chan_after_bus + L::chan_silent,
               bus + L::chan_after_bus + L::chan_meter, bus + L::bus_pan, L::program_owner + L::owner_gain,
               L::program_owner + L::owner_volume, L::program_strip + L::strip_route, L::program_strip};
  // The strip offset is worked back from the route: adding strip_route to it lands on instr_out,
  // the same distance between strip and route as in a program.
  s.pad = {L::mix_mute, L::instr_chan + L::chan_solo, L::instr_chan + L::chan_silent, L::instr_chan + L::chan_meter,
           L::instr_chan + L::chan_pan, L::instr_gain, L::instr_volume, L::instr_out, L::instr_out - L::strip_route};
  s.program_channel = 0;
  s.project = padroute_project;
  s.sequence = current_sequence;
  s.sequence_index = sequence_index;
  s.current_track = current_track;
  s.drum_tracks = padroute_drum_tracks;
  s.master = knobfx_master;
  s.input = knobfx_input;
  s.submix = knobfx_submix;
  s.submix_count = knobfx_submix_count;
  s.bus_track = bus_track;
  s.writer = padmix_setter;
  s.controller = controller_of;
  s.selected_pad = selected_pad;
  s.track_program = track_program;
  s.pad_instr = pad_instr;
  s.pad_note = pad_note;
  s.note_pad = note_pad;
  s.track_name = track_name;
  s.track_colour = track_colour;
  s.track_short = track_short;
  s.track_of_program = trkname_track_of_program;
  s.pad_own_colour = pad_colour;
  s.pad_label = pad_label;
  s.track_muted = trkmute_muted;
  s.track_mute_write = trkmute_write;
  s.track_mute_link = trkmute_link;
  s.submixgrp = submixgrp;
  s.strip_grp = padmix_strip_grp;
  s.strip_midich = padmix_strip_midich;
  s.submix_live = submix_live_of;
  s.submix_touch = submix_touch_of;
  s.input_meter = inmon_meter;
  s.monitor_on = inmon_monitor_on;
  s.rec_armed = padmix_rec_armed;
  s.param_takeover = context_param_takeover;
  s.fader_takeover = context_fader_takeover;
  s.out_options = out_options;
  s.out_index = out_index;
  s.out_zone = outroute_zone;
  s.out_write = out_write;
  s.out_name = outroute_name;
  s.debug = debug_on();
  // Comes once the table is complete, and before the hooks below, so a MIDI learn call cannot
  // reach the model without its stock table.
  mixmeter_use(&s);
  midilearn_up().mixmeter_action.fill(mixmeter_action);
  midilearn_up().mixmeter_ctl.fill(mixmeter_ctl);
  midilearn_up().mixmeter_ctl_end.fill(mixmeter_ctl_end);
  bkn_log("mixmeter: init\n");
}
