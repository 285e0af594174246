// Key roots in the stock: the root cell read and written (as a stock undo command built in
// place), the SHIFT knobs of the Sample screen and the label the Keys thread draws over them.
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/midimsg.h"
#include "core/context.h"
#include "core/patch.h"
#include "core/dispatch.h"
#include "core/gate.h"
#include "core/peek.h"
#include "core/regions.h"
#include "core/settings.h"
#include "core/safefile.h"
#include "core/synth.h"
#include "audio/tuner/tuner.h"
#include "core/thread.h"
#include "core/uipost.h"
#include "sample/eq/eq.h"
#include "sample/keys.h"
#include "sample/keyset.h"
#include "sample/probering.h"
#include "sample/scale.h"
#include "tracks/multisel.h"
#include "ui/dialog.h"
#include "ui/midilearn/midilearn.h"
#include "ui/overlay.h"

namespace L = stock_layout;

namespace {

uintptr_t base_addr;
std::atomic<bool> installed{false};
stock_post_fn post_fn;
void* (*op_new)(size_t);
void (*set_int)(uintptr_t cell, int32_t value);
void (*command_ctor)(uintptr_t command, const void* name, int flag_a, int flag_b);
void (*string_copy)(void* out, const void* in);
void (*string_make)(void* s, const char* text);
void (*string_free)(void* s);
int (*submit)(uintptr_t manager, uintptr_t command, uintptr_t control);
void (*release_ref)(uintptr_t control);

// What the knobs turned, shown and used as the next turn's base for a while.
std::atomic<int> pending_root{-1}, pending_key{-1};
std::atomic<uint32_t> pending_root_ms{0}, pending_key_ms{0};
// The writes waiting for the UI thread.
std::atomic<int> root_value{-1};
// Nonzero while a root write waits. root_write swaps it to 0, so when several turns are posted
// before the UI thread runs, the first run writes the newest value and the later runs find 0 and
// do nothing.
std::atomic<uintptr_t> root_instr{0};
// The key knob's waiting value, -1 for none. It doubles as the posted flag: turn_key posts
// key_write_run when it replaces a negative value, and otherwise leaves the newer value for the
// run already queued.
std::atomic<int> key_write{-1};
// Per knob: last controller value and its time.
std::atomic<int> knob_last[2] = {-1, -1};
std::atomic<uint32_t> knob_ms[2] = {0, 0};
// The selected pad's shift as the UI thread last read it in shift_refresh. shown_key_value works
// from this copy, so it can lag the pad by a refresh.
std::atomic<int> pad_shift{0};
std::atomic<bool> shift_in_flight{false};
std::atomic<int> shift_state{0};

// The MIDI keyboard: the stock calls it wraps, and what the mapping hands to the program's note
// call on the same thread.
int (*add_pad_event)(uintptr_t context, uint64_t a, uintptr_t event, int32_t source);
int (*program_note)(uintptr_t program, uintptr_t track, uintptr_t note);
void (*set_note_tune)(uintptr_t variation, int kind, int reserved, int semitones);
void (*set_note_variation)(uintptr_t variation, int kind, float value, int range);
// What map_event leaves for prognote_wrap further down the same call: the keyboard note, the pad
// it should play and that pad's program. A note of -1 means no mapping. It is thread-local, so a
// note mapped on one thread cannot redirect a note another thread is playing.
struct keys_context {
  int note = -1, pad = -1;
  uintptr_t program = 0;
};
thread_local keys_context context;

unsigned long ul(uint64_t v) { return static_cast<unsigned long>(v); }

// The key probe (verbose logging only).
enum probe_kind : uint32_t { kProbeInput = 1, kProbeOff = 2, kProbeMsg = 3, kProbeProgNote = 4, kProbeRec = 5 };
struct probe_input {
  int32_t port, type, channel, note;
  float velocity;
  int32_t pad, ui_pad, pad_note;
  uintptr_t seq, context, ui_context, program;
  unsigned char event[40];
};
struct probe_prognote {
  uintptr_t self, program;
  int32_t key, note, old, hit, pad, reserved;
};
struct probe_off {
  uint64_t note, port, channel;
  uintptr_t seq, context;
};
struct probe_msg {
  uint8_t bytes[4];
  int32_t size;
  uint64_t x2, x3, port;
};
// The record hook's entry: the call site, the record, the key, the event's tone and tag, the
// tick it had and got, how far it moved, the set it added to, its byte 31 and its length.
struct probe_rec {
  uintptr_t site, record;
  uint64_t key;
  uint32_t note, tune, slice;
  uint8_t mask[2], ev31, reserved;
  int64_t from, to, moved;
  uintptr_t adds;
  int32_t length;
};
// Entries are copied whole into a slot's data bytes and back out in probe_log, so an entry that
// outgrew the slot would not fit. Enlarging one of these structs may need a larger slot.
static_assert(sizeof(probe_input) <= sizeof(keys_probe_slot::data) && sizeof(probe_prognote) <= sizeof(keys_probe_slot::data) &&
              sizeof(probe_rec) <= sizeof(keys_probe_slot::data));
keys_probe_ring probe_ring;
std::atomic<bool> probe_on{false};
template <typename T>
void probe_put(probe_kind kind, const T& entry) {
  if (probe_on.load(std::memory_order_relaxed)) keys_probe_put(&probe_ring, kind, probering_tid(), &entry, sizeof entry);
}

uintptr_t cell_of(uintptr_t instr) { return instr ? instr + L::instr_key_root : 0; }
// The stored value, or `unreadable`.
int stored_value(uintptr_t instr, int unreadable) {
  // All ones is both the fallback for a failed peek and a possible cell content, so a cell holding
  // -1 also counts as unreadable. Callers pick the answer they need: -1 to notice the failure, 1
  // to carry on with a usable value.
  if (!instr) return unreadable;
  uint32_t v = peek_u32(cell_of(instr) + L::value_cell_value, 0xFFFFFFFFu);
  return v == 0xFFFFFFFFu ? unreadable : int32_t(v);
}
// The unsigned difference stays right when the millisecond counter wraps: set at 0xFFFFFFF0 and
// asked at 0x10 it gives 32 ms. A time of 0 means not set, which is why the writers of these times
// avoid storing 0.
bool young(uint32_t at_ms, uint32_t limit) { return at_ms && now_ms() - at_ms < limit; }

// A failed read gives -1, which page_shown does not take for view 0, so the knobs stay with the
// stock when the view is unknown.
int smode_knob_view(uintptr_t smode) { return int32_t(peek_u32(smode + L::smode_knob_view, 0xFFFFFFFFu)); }

bool page_shown() {
  uintptr_t smode = context_smode_object();
  return smode && context_sample_mode_active() && !context_other_screen_active(smode) &&
         !(context_question_active && context_question_active()) && !dialog_open() && smode_knob_view(smode) == 0;
}

// The setter's vtable is compared before its command field is read, so an object of another class
// is not misread. A result of 0 makes submit_command fail, and keys_root_set then writes the cell
// directly without an undo step.
uintptr_t command_manager() {
  uintptr_t setter = context_setter_object();
  if (!setter || peek_ptr(setter) != stock_vtable(base_addr, VT_AutomationParameterSetter)) return 0;
  return peek_ptr(setter + L::setter_commands);
}

// The command block: control block, then the command built by the stock's base constructor
// and made an integer value change of the cell, linked at the head of the cell's listeners.
bool submit_command(uintptr_t cell, int value, int old) {
  uintptr_t manager = command_manager();
  if (!manager || !op_new || !command_ctor || !string_copy || !string_make || !string_free || !submit || !release_ref)
    return false;
  // Allocated with the process's own operator new, because the block is handed to stock code and
  // given up through the stock's release_ref rather than freed here.
  auto* block = static_cast<unsigned char*>(op_new(L::intcmd_block_size));
  if (!block) return false;
  // Fields not filled in below must read as zero, since operator new returns uninitialised memory.
  memset(block, 0, L::intcmd_block_size);
  auto put = [&](size_t at, auto v) { memcpy(block + at, &v, sizeof v); };
  put(L::block_vtable, stock_addr(base_addr, SYM_stock_intcmd_control_vtable));
  put(L::block_uses, int32_t(1));
  put(L::block_weak, int32_t(1));
  uintptr_t command = uintptr_t(block) + L::intcmd_block_command;
  alignas(8) unsigned char name[L::stock_string_size], empty[L::stock_string_size];
  string_make(name, "Keys Root");
  string_make(empty, "");
  command_ctor(command, name, 1, 1);
  size_t c = L::intcmd_block_command;
  // The vtable words go in after the base constructor has run; written earlier, they could be
  // replaced by what the constructor stores at the start of the command.
  put(c, stock_addr(base_addr, SYM_stock_intcmd_vtable));
  put(c + L::intcmd_listener, stock_addr(base_addr, SYM_stock_intcmd_listener_vtable));
  put(c + L::intcmd_target, cell);
  put(c + L::intcmd_value, int32_t(value));
  put(c + L::intcmd_old, int32_t(old));
  string_copy(block + c + L::intcmd_second, empty);
  // the node's back pointer names the word that points to it: the cell's head
  uintptr_t node = command + L::intcmd_listener, head_word = cell + L::cell_listeners;
  uintptr_t old_head = peek_ptr(head_word);
  put(c + L::intcmd_listener + L::listener_back, head_word);
  put(c + L::intcmd_listener + L::listener_next, old_head);
  // The former first node now hangs off the new node, so its back pointer must name the new node's
  // next word instead of the cell's head. Leaving it would make a later unlink of that node
  // overwrite the head and drop the new node.
  if (old_head) *reinterpret_cast<uintptr_t*>(old_head + L::listener_back) = node + L::listener_next;
  *reinterpret_cast<uintptr_t*>(head_word) = node;
  string_free(name);
  string_free(empty);
  bool ok = submit(manager, command, uintptr_t(block)) == 0;
  if (!ok) {
    // the block goes with the reference below: the cell's list must not keep its node
    *reinterpret_cast<uintptr_t*>(head_word) = old_head;
    if (old_head) *reinterpret_cast<uintptr_t*>(old_head + L::listener_back) = head_word;
    put(c + L::intcmd_listener + L::listener_back, uintptr_t(0));
    put(c + L::intcmd_listener + L::listener_next, uintptr_t(0));
  }
  release_ref(uintptr_t(block));
  return ok;
}

// Runs on the UI thread. The instrument is compared with the current selection again, because the
// user may have changed pad between the turn and this call; the write is then dropped rather than
// applied to either pad.
void root_write(void*) {
  uintptr_t instr = root_instr.exchange(0);
  if (instr && instr == eq_current_instr()) keys_root_set(instr, root_value.load());
}

void post_root(int value) {
  uintptr_t instr = eq_current_instr();
  if (!instr || !post_fn) return;
  root_value.store(value);
  // Stored after the value: root_write takes the instrument first, so once it sees this one the
  // matching value, or a newer one, is already in place.
  root_instr.store(instr);
  ui_post(post_fn, root_write);
}

void key_write_run(void*) {
  // Taking the value also resets it to -1, so a turn that arrives from here on posts a new run
  // instead of counting on this one.
  int v = key_write.exchange(-1);
  if (v < 0) return;
  uintptr_t sample = keyset_pad_sample ? keyset_pad_sample(-1) : 0;
  int heard, mode, stored;
  int shift = keyset_pad_shift ? keyset_pad_shift(-1) : 0;
  // A value that stands for no key clears it, for the multi-selection if multisel_key accepts the
  // call, otherwise for the pad's sample. For a real key the multi-selection receives the heard
  // pitch, while the single sample receives the stored one, worked out with this pad's shift.
  if (!keys_key_of_value(v, shift, &heard, &mode, &stored)) {
    if (multisel_key(0, 0, 0)) return;
    if (sample && keyset_set) keyset_set(sample, 0, 0, 0);
    return;
  }
  if (multisel_key(heard, mode, 1)) return;
  if (sample && keyset_set) keyset_set(sample, stored, mode, 1);
}

void shift_refresh(void*) {
  pad_shift.store(keyset_pad_shift ? keyset_pad_shift(-1) : 0);
  shift_in_flight.store(false);
}

// A recent turn wins over the sample's own key, since the write may still be waiting for the UI
// thread; without this the label would jump back and the next turn would start from the old key.
int shown_key_value() {
  if (young(pending_key_ms.load(), kKeysPendingMs) && pending_key.load() >= 0) return pending_key.load();
  uintptr_t sample = keyset_pad_sample ? keyset_pad_sample(-1) : 0;
  int pitch = -1, mode = 0;
  int has = sample && keyset_get ? keyset_get(sample, &pitch, &mode) : 0;
  return keys_key_value(has, pitch, mode, pad_shift.load());
}

// Turns absolute controller values into steps. With 60 as the last value, 63 gives +3 if it comes
// within kKeysKnobMs; after a longer pause, or on the first movement, the step is 0 and 63 just
// becomes the new reference, so the setting does not jump.
int knob_step(int knob, int value) {
  uint32_t now = now_ms();
  int last = knob_last[knob].load();
  int step = last >= 0 && young(knob_ms[knob].load(), kKeysKnobMs) ? value - last : 0;
  knob_last[knob].store(value);
  knob_ms[knob].store(now ? now : 1);
  return step;
}

// Steps build on the pending root while it is young, so quick turns add up even though the cell
// has not been written yet. The new root goes to the multi-selection first and is posted for the
// current pad when that declines.
void turn_root(uintptr_t instr, int step) {
  int base = young(pending_root_ms.load(), kKeysPendingMs) && pending_root.load() >= 0 ? pending_root.load()
                                                                                      : stored_value(instr, 1);
  int next = keys_root_turn(base, step);
  if (next < 0) return;
  pending_root.store(next);
  pending_root_ms.store(now_ms() | 1);
  if (!multisel_root(next)) post_root(next);
}

void turn_key(int step) {
  uintptr_t sample = keyset_pad_sample ? keyset_pad_sample(-1) : 0;
  int next = keys_key_turn(shown_key_value(), step);
  if (next < 0 || !sample) return;
  pending_key.store(next);
  pending_key_ms.store(now_ms() | 1);
  if (key_write.exchange(next) < 0 && post_fn) ui_post(post_fn, key_write_run);
}

// The record hooks: tags are written only while "keys-evsetfind" consumes them; the writer the
// capture saw last; the stock find; the writer's three calls of it (return sites from the base).
std::atomic<bool> rec_hook{false};
std::atomic<uintptr_t> rec_writer{0};
uintptr_t (*evset_find)(uintptr_t set, uintptr_t event);
// Return addresses as offsets from the base, 0 for a call site this build lacks.
// install_record_hooks fills them and evsetfind_wrap compares against them.
uintptr_t rec_sites[3];
constexpr uint64_t kAddressBits = (uint64_t(1) << 48) - 1;  // above them: pointer-authentication bits
constexpr int32_t kSliceSource = 0x7FFFFFFA;

// The pad's note in the program, -1 unless 0 to 127.
int program_note_of(uintptr_t program, int pad) {
  if (!program || pad < 0 || pad > 127) return -1;
  int note = int32_t(peek_u32(program + L::program_pad_notes + 4 * size_t(pad), uint32_t(-1)));
  return note >= 0 && note <= 127 ? note : -1;
}

// A slice the pads played on the selected Poly pad is recorded under the pad's own note.
void tag_slice(uintptr_t event) {
  uint16_t mask = 0;
  if (peek_bytes(&mask, event + L::ev_varmask, sizeof mask) != 0 || !((mask >> L::var_slice) & 1)) return;
  int pad = eq_selected_pad();
  uintptr_t instr = pad >= 0 ? eq_pad_instr(pad) : 0;
  int note = program_note_of(eq_current_program(), pad);
  // The event must still carry the pad number as its note; a pad 5 slice has note byte 5 before it
  // is filed under the program's note. A failed read gives 255, which matches no pad from 0 to
  // 127, and an unreadable poly/mono setting reads as 1, so it is left untagged.
  if (!instr || note < 0 || int(peek_u32(event + L::ev_note, ~0u) & 0xFF) != pad ||
      int32_t(peek_u32(instr + L::instr_polymono, 1)) != 0)
    return;
  keys_rec_mark(event, note);
}

// A keyboard note plays the selected pad from its root: tuned, one of its slices, or silent.
void map_event(uintptr_t event, int32_t source) {
  // Cleared before the checks, so each early return leaves no mapping behind for prognote_wrap to
  // pick up.
  context.note = -1;
  if (!event || !program_note || !set_note_tune || !set_note_variation) return;
  uint8_t kind = 0;
  float velocity = 0;
  if (peek_bytes(&kind, event + L::ev_kind, 1) != 0 || kind != L::ev_kind_note) return;
  uint32_t bits = peek_u32(event + L::ev_velocity, 0);
  memcpy(&velocity, &bits, 4);
  // Written as a negated comparison so that NaN is turned away along with zero and negative
  // velocities.
  if (!(velocity > 0)) return;
  if (source == kSliceSource) return tag_slice(event);
  if (!keys_keyboard_source(source)) return;
  int note = int(peek_u32(event + L::ev_note, 0) & 0x7f), pad = eq_selected_pad();
  uintptr_t program = eq_current_program(), instr = pad >= 0 ? eq_pad_instr(pad) : 0;
  if (probe_on.load(std::memory_order_relaxed)) {
    probe_input in{source, kind, 0, note, velocity, pad, pad, -1, context_sequencer_object(), 0,
                   context_setter_object(), program, {}};
    peek_bytes(in.event, event, sizeof in.event);
    probe_put(kProbeInput, in);
  }
  if (!program || !instr) return;
  keys_mapping m = keys_map_note(note, stored_value(instr, -1), settings_keys_default(), settings_keys_chops(),
                                 keys_slice_count(instr));
  auto* e = reinterpret_cast<unsigned char*>(event);
  switch (m.action) {
    case kKeysKeep: return;
    // Silence is expressed as velocity 0 in the event itself. nrsend_hook sees the drop to 0 and
    // does not send the note, while evin_wrap still passes the event to the stock.
    case kKeysSilent: {
      float zero = 0;
      memcpy(e + L::ev_velocity, &zero, 4);
      return;
    }
    case kKeysSlice:
      e[L::ev_varkind] = uint8_t(L::var_slice);
      // The slice number is handed over as a fraction of 127, with 127 as the range: slice 0
      // becomes 0.0, and slice 64 about 0.504.
      set_note_variation(event + L::ev_varmask, L::var_slice, float(m.value) / 127.0f, 127);
      break;
    case kKeysTune:
      e[L::ev_varkind] = uint8_t(L::var_tune);
      set_note_tune(event + L::ev_varmask, L::var_tune, 0, m.value);
      break;
  }
  // The event keeps the keyboard's note for now; the tag carries the pad's own program note along,
  // and place_tone swaps it in when the writer stores the event. A pad without a valid note gives
  // -1 here.
  keys_rec_mark(event, program_note_of(program, pad));
  // Set last, and just for the slice and tune cases: from here until the caller clears it, a
  // program note call with this note and program is steered to the pad.
  context = {note, pad, program};
}

// Note Repeat's send: the note's source from the sender's table; a note the mapping silenced is
// not sent.
int (*nr_send)(uintptr_t sender, uint64_t a, uint64_t b, uint64_t c, uintptr_t event);
// The event is mapped in place, so the velocity is read before and after to find out whether the
// mapping silenced it. A note that came in with velocity 0 already is not held back: it goes on to
// Scale's link if there is one, otherwise to the stock.
int nrsend_hook(uintptr_t sender, uint64_t a, uint64_t b, uint64_t c, uintptr_t event) {
  int32_t source = keys_nr_source(sender, event);
  uint32_t bits = event ? peek_u32(event + L::ev_velocity, 0) : 0;
  float before, after;
  memcpy(&before, &bits, 4);
  map_event(event, source);
  bits = event ? peek_u32(event + L::ev_velocity, 0) : 0;
  memcpy(&after, &bits, 4);
  // the next link (Scale's chord tones) sends on to the stock itself
  scale_nr_send_fn next = scale_nr_link ? scale_nr_link() : nullptr;
  int r = before > 0 && !(after > 0) ? 0 : next ? next(sender, a, b, c, event) : nr_send(sender, a, b, c, event);
  context.note = -1;
  return r;
}

// "keys-recwriter": the writer the record path runs, for its map of pending sets.
uint64_t recwriter_capture(uintptr_t writer) {
  rec_writer.store(writer);
  return 0;
}

struct tick_probe {
  uintptr_t sets[2];
  int note;
  const uint8_t* tone;
};
int tick_taken(int64_t tick, void* arg) {
  auto* p = static_cast<tick_probe*>(arg);
  return keys_tick_collides(p->sets[0], tick, p->note, p->tone) || keys_tick_collides(p->sets[1], tick, p->note, p->tone);
}

// A tagged tone the writer stores: untagged, under its pad's note, at a tick where no other tone
// of that note lies in the list or in the pass's pending set.
void place_tone(uintptr_t site, uintptr_t set, uintptr_t event) {
  auto* e = reinterpret_cast<unsigned char*>(event);
  if (e[L::ev_kind] != L::ev_kind_note) return;
  int note = keys_rec_untag(e + L::ev_tag);
  if (note < 0) return;
  // The tag bytes are cleared before the event is stored, so the tag does not end up in the
  // recorded data and a second find of the same event leaves it alone.
  e[L::ev_tag] = e[L::ev_tag + 1] = 0;
  e[L::ev_note] = uint8_t(note);
  // The set's address is that of a header inside the list, less an offset, so the owner is found
  // by undoing both: owner + clip_evheader - evset_header gives back the set.
  const uintptr_t owner = set - (L::clip_evheader - L::evset_header);  // the list holding the set
  tick_probe p{{set, keys_pending_set(rec_writer.load(), owner)}, note, e + L::ev_varmask};
  int64_t from, bound = int64_t(peek_ptr(owner + L::clip_tick_bound));
  memcpy(&from, e + L::ev_tick, sizeof from);
  // Both sets are checked because a tone of the same pass may still be pending and not yet in the
  // list. The search starts at the event's own tick and is given the list's tick bound.
  int64_t to = keys_free_tick(from, bound, tick_taken, &p);
  memcpy(e + L::ev_tick, &to, sizeof to);
  if (probe_on.load(std::memory_order_relaxed)) {
    probe_rec r{site, rec_writer.load(), uint64_t(owner), uint32_t(note), e[L::ev_varbytes + L::var_tune],
                e[L::ev_varbytes + L::var_slice], {e[L::ev_varmask], e[L::ev_varmask + 1]}, e[31], 0, from, to,
                to - from, p.sets[1], 0};
    int64_t length;
    memcpy(&length, e + L::ev_length, sizeof length);
    r.length = int32_t(length);
    probe_put(kProbeRec, r);
  }
}

// "keys-evsetfind": only the writer's three finds place tones.
uintptr_t evsetfind_wrap(uintptr_t set, uintptr_t event) {
  // The return address identifies the caller: signature bits are masked off and the base
  // subtracted, which makes it comparable with rec_sites. Other callers go straight through to the
  // stock find.
  const uintptr_t ra = (uintptr_t(__builtin_return_address(0)) & kAddressBits) - base_addr;
  // The event is changed before the stock find runs, so the find already looks for the final note
  // and tick; the other way round it would return a position for the old ones.
  if (set && event && (ra == rec_sites[0] || ra == rec_sites[1] || ra == rec_sites[2])) place_tone(ra, set, event);
  return evset_find(set, event);
}

// The mapping lives for this one stock call. Clearing the context afterwards matters when the
// program note call was not reached, as a later note on this thread could otherwise match it.
int evin_wrap(uintptr_t ctx, uint64_t a, uintptr_t event, int32_t source) {
  map_event(event, source);
  int r = add_pad_event(ctx, a, event, source);
  context.note = -1;
  return r;
}

struct note_call {
  uintptr_t program, track, note;
};
int run_program_note(void* arg) {
  auto* c = static_cast<note_call*>(arg);
  return program_note(c->program, c->track, c->note);
}
// The mapped note plays the context's pad: its note table entry points there for this call.
int prognote_wrap(uintptr_t program, uintptr_t track, uintptr_t note) {
  // The note byte is read as signed, so 0x80 and above turn negative and cannot match a mapped
  // note; 0xFF, also the fallback for a failed read, becomes -1.
  int n = note ? int(int8_t(peek_u32(note + L::noteev_note, 0xFF) & 0xFF)) : -1;
  keys_context c = context;
  if (c.note < 0 || c.note > 127 || n != c.note || program != c.program)
    return program_note(program, track, note);
  // Used up before the stock call, so a further program note started from inside it plays normally
  // instead of being redirected too.
  context.note = -1;
  note_call call{program, track, note};
  auto* entry = reinterpret_cast<int32_t*>(program + L::program_note_table + L::notetable_pads + 4 * size_t(n));
  probe_put(kProbeProgNote, probe_prognote{program, c.program, c.note, n, __atomic_load_n(entry, __ATOMIC_RELAXED), 1, c.pad, 0});
  return keys_with_entry(entry, c.pad, run_program_note, &call);
}

void probe_log(const keys_probe_slot& s) {
  if (s.kind == kProbeOff) {
    probe_off o;
    memcpy(&o, s.data, sizeof o);
    bkn_log("keys: OFF tid=%ld note=%lu port=0x%lx ch=%lu seq=0x%lx ctx=0x%lx\n", long(s.tid), ul(o.note), ul(o.port),
            ul(o.channel), ul(o.seq), ul(o.context));
  } else if (s.kind == kProbeMsg) {
    probe_msg m;
    memcpy(&m, s.data, sizeof m);
    bkn_log("keys: MSG tid=%ld bytes=%02x %02x %02x size=%d x2=0x%lx x3=0x%lx port=0x%lx\n", long(s.tid), m.bytes[0],
            m.bytes[1], m.bytes[2], m.size, ul(m.x2), ul(m.x3), ul(m.port));
  } else if (s.kind == kProbeRec) {
    probe_rec r;
    memcpy(&r, s.data, sizeof r);
    bkn_log("keys: REC tid=%ld site=0x%lx rec=0x%lx key=%lu note=%u tune=%u slice=%u mask=%02x%02x t=%ld->%ld moved=%ld "
            "adds=0x%lx ev31=%02x len=%d\n",
            long(s.tid), ul(r.site), ul(r.record), ul(r.key), r.note, r.tune, r.slice, r.mask[0], r.mask[1], long(r.from),
            long(r.to), long(r.moved), ul(r.adds), r.ev31, r.length);
  } else if (s.kind == kProbeInput) {
    probe_input in;
    memcpy(&in, s.data, sizeof in);
    // Two digits a byte plus the terminator, 81 characters for the 40 event bytes. Each snprintf
    // writes its own terminator, which the next one overwrites.
    char hex[2 * sizeof in.event + 1];
    for (size_t i = 0; i < sizeof in.event; i++) snprintf(hex + 2 * i, 3, "%02x", in.event[i]);
    bkn_log("keys: tid=%ld port=0x%x type=%u ch=%u note=%u vel=%.3f seq=0x%lx seq3c0=0x%lx cur=0x%lx pad=%d uictx=0x%lx "
            "uipad=%d prog=0x%lx padnote=%d ev=%s\n",
            long(s.tid), unsigned(in.port), unsigned(in.type), unsigned(in.channel), unsigned(in.note), double(in.velocity),
            ul(in.seq), 0ul, ul(in.context), in.pad, ul(in.ui_context), in.ui_pad, ul(in.program), in.pad_note,
            hex);
  } else if (s.kind == kProbeProgNote) {
    probe_prognote p;
    memcpy(&p, s.data, sizeof p);
    bkn_log("keys: PROGNOTE tid=%ld self=0x%lx prog=0x%lx tls_key=%ld pn=%lu old=%ld hit=%lu pad=%d artic=%d id=%d trig=%d "
            "poly=%d mute=%d voices=%d evartic=%d\n",
            long(s.tid), ul(p.self), ul(p.program), long(p.key), ul(p.note), long(p.old), ul(p.hit), p.pad, -1,
            -1, -1, -1, -1, -1, -1);
  }
}

// The developer files, read only through the command file's safe take (no links, root's own).
void probe_files() {
  char buf[32];
  if (access("/tmp/brakmod.keyssmode", F_OK) == 0) {
    // A link or someone else's file is deleted without being obeyed.
    int fd = safefile_open("/tmp/brakmod.keyssmode", O_RDONLY, 0, kSafefileControl);
    // Removed whether or not it could be opened, so one file gives at most one log line instead of
    // a new one at each check.
    unlink("/tmp/brakmod.keyssmode");
    if (fd >= 0) {
      close(fd);
      bkn_log("keys: smode=0x%lx\n", ul(context_smode_object()));
    }
  }
  if (access("/tmp/brakmod.keysroot", F_OK) != 0) return;
  size_t n = synth_take("/tmp/brakmod.keysroot", buf, sizeof buf - 1);
  buf[n] = 0;
  // -2 marks text that is no number. It has to differ from -1, which is an accepted request and is
  // posted like 1 to 127.
  int root = -2;
  if (n == 0 || sscanf(buf, "%d", &root) != 1) root = -2;
  bkn_log("keys: dev root %d for the selected pad (now %d)\n", root, keys_current_root());
  if (root == -1 || (root >= 1 && root <= 127)) keys_set_root_post(root);
}

// "keysprobe-off": a note-off of the MIDI input path.
int on_probe_off(uintptr_t context, int note, int32_t port, int channel, uintptr_t seq) {
  // Each value goes through uint32_t before widening, so a negative one is not sign-extended: a
  // port of -1 is logged as 0xffffffff.
  probe_put(kProbeOff, probe_off{uint64_t(uint32_t(note)), uint64_t(uint32_t(port)), uint64_t(uint32_t(channel)), seq, context});
  return 0;
}

// "keysprobe-msg": the stock MIDI input message handler (handler, message, x2, x3, port).
int on_probe_msg(uintptr_t, uintptr_t message, uint64_t x2, uint64_t x3, int32_t port) {
  probe_msg m{};
  unsigned char record[L::midi_count + 4];
  int32_t n = 0;
  const uint8_t* bytes = peek_bytes(record, message, sizeof record) == 0 ? midimsg_bytes(record, &n) : nullptr;
  // The bytes may lie inside the message, and then the pointer leads into the local copy and can
  // be read directly. Otherwise it leads to memory elsewhere in the process and goes through
  // peek_bytes, for at most 3 bytes.
  if (bytes == record + L::midi_storage)
    memcpy(m.bytes, bytes, 3);
  else if (bytes)
    peek_bytes(m.bytes, uintptr_t(bytes), size_t(n < 3 ? n : 3));
  m.size = n, m.x2 = x2, m.x3 = x3, m.port = uint64_t(uint32_t(port));
  probe_put(kProbeMsg, m);
  return 0;
}

void* probe_thread(void*) {
  for (int idle = 0;;) {
    usleep(50 * 1000);
    keys_probe_slot s;
    bool any = false;
    while (keys_probe_take(&probe_ring, &s)) {
      probe_log(s);
      any = true;
    }
    // Read and reset in one atomic step, so events lost meanwhile are counted in the next report
    // rather than dropped or counted twice.
    if (uint32_t lost = __atomic_exchange_n(&probe_ring.lost, 0, __ATOMIC_RELAXED)) bkn_log("keys: %u events lost (ring full)\n", lost);
    if (!any && ++idle % 10 == 0) probe_files();  // every tenth idle cycle
  }
  return nullptr;
}

void* keys_thread(void*) {
  // Static to keep the picture off this thread's 256 KB stack. It is reused for each redraw by
  // this one thread.
  static uint32_t pixels[kKeysLabelW * kKeysLabelH];
  // The redraw key of the label on screen, -1 when it is hidden. The label is drawn again when the
  // key changes, and hidden once rather than on each 50 ms pass.
  int drawn = -1;
  for (;;) {
    usleep(50 * 1000);
    uintptr_t instr = installed.load() && shift_state.load() && page_shown() ? eq_current_instr() : 0;
    if (!instr) {
      if (drawn != -1) overlay_update(REGION_keys, nullptr, 0);
      drawn = -1;
      continue;
    }
    // The pad's shift is read on the UI thread, and the flag keeps a single refresh queued at a
    // time, so a busy UI thread does not gather one every 50 ms.
    if (!shift_in_flight.exchange(true) && post_fn) ui_post(post_fn, shift_refresh);
    int c = young(pending_root_ms.load(), kKeysPendingMs) && pending_root.load() >= 0 ? pending_root.load()
                                                                                    : stored_value(instr, -1);
    int d = shown_key_value(), e = context_smode_focus_slot(), def = settings_keys_default();
    int key = keys_redraw_key(c, d, e, def);
    if (key == drawn) continue;
    drawn = key;
    keys_draw_label(pixels, c, d, e, def);
    overlay_update(REGION_keys, pixels, 1);
  }
  return nullptr;
}

}  // namespace

int keys_pad_root(int pad) {
  if (pad < 0 || pad > 127) return -1;
  uintptr_t instr = eq_pad_instr(pad);
  return instr ? keys_root_of(stored_value(instr, 1), settings_keys_default()) : -1;
}

int keys_current_root() {
  uintptr_t instr = eq_current_instr();
  return instr ? keys_root_of(stored_value(instr, 1), settings_keys_default()) : -1;
}

// Takes the stored form, 0 to 128, not a root note. It tries an undoable stock command first and
// falls back to a plain cell write, then marks the project modified. The log line shows the value
// read back, not the one asked for.
void keys_root_set(uintptr_t instr, int value) {
  if (value < 0 || value > 128 || !instr || !set_int) return;
  uintptr_t cell = cell_of(instr);
  int old = stored_value(instr, -1);
  if (old < 0) return;  // no layer to write
  const char* undo = "";
  if (!submit_command(cell, value, old)) {
    set_int(cell, value);
    undo = " (no undo step)";
  }
  uintptr_t fm = context_filemgmt_object();
  bool marked = fm && peek_ptr(fm) == stock_vtable(base_addr, VT_AC50FileManagement);
  // The flag is written just when the object's vtable matches, since a byte stored into some other
  // class would corrupt it.
  if (marked) *reinterpret_cast<volatile uint8_t*>(fm + L::filemgmt_modified) = 1;
  int now = stored_value(instr, -1);
  bkn_log("keys: pad value set to %d (root %d)%s%s\n", now, keys_root_of(now, settings_keys_default()), undo,
          marked ? "" : " (not saved: no FileManagement)");
}

void keys_set_root_post(int root) {
  if (!installed.load() || !(root == -1 || (root >= 1 && root <= 127))) return;
  // The stored form is the root plus one, with 1 for no root of the pad's own: -1 becomes 1, 60
  // becomes 61 and 127 becomes 128, the upper limit of keys_root_set.
  post_root((root > 0 ? root : 0) + 1);
}

// Returns 1 if the event was tagged. Without the record hooks nothing would take the tag out
// again, so the event is then left as it is.
int keys_rec_mark(uintptr_t event, int note) {
  uint8_t tag[2];
  if (!event || !rec_hook.load() || !keys_rec_tag(note, tag)) return 0;
  memcpy(reinterpret_cast<unsigned char*>(event) + L::ev_tag, tag, sizeof tag);
  return 1;
}

void keys_log_roots(int first, int last) {
  char line[400];
  keys_roots_line(line, sizeof line, stored_value(eq_current_instr(), -1), first, last,
                  [](int pad) { return stored_value(eq_pad_instr(pad), -1); });
  bkn_log("%s\n", line);
}

void keys_ui_shift(int state) { shift_state.store(state ? 1 : 0); }

// Returns 1 when the control was used, which includes a knob movement of step 0, and 0 to leave it
// alone. Controllers 16 and 17 turn root and key directly; 100 turns whichever of the two has the
// focus, and is left alone on slot 2.
int keys_ui_cc(int controller, int value, int shift) {
  if (!shift || !installed.load() || (controller != 16 && controller != 17 && controller != 100) || !page_shown())
    return 0;
  uintptr_t instr = eq_current_instr();
  if (!instr) return 0;
  if (controller == 100) {
    int slot = context_smode_focus_slot();
    if (slot == 2) return 0;
    if (slot == 0) turn_root(instr, keys_encoder_step(value));
    if (slot == 1) turn_key(keys_encoder_step(value));
    return 1;
  }
  int step = knob_step(controller - 16, value);
  if (controller == 16) turn_root(instr, step);
  else turn_key(step);
  return 1;
}

namespace {
// "keys-recwriter", then "keys-evsetfind" over the writer's three finds; tags only with both.
void install_record_hooks(uintptr_t base) {
  const stock_call finds[3] = {CALL_keys_recfind1, CALL_keys_recfind2, CALL_keys_recfind3};
  // The return address is the instruction after the call, and A64 instructions are 4 bytes long,
  // hence site + 4. All three sites must exist: with one missing, tones stored through it would
  // keep their tags.
  for (int i = 0; i < 3; i++) rec_sites[i] = stock_has_call(finds[i]) ? this_build.call[finds[i]].site + 4 : 0;
  if (!stock_has(SYM_stock_rec_writer) || !stock_has(SYM_stock_evset_find) || !rec_sites[0] || !rec_sites[1] ||
      !rec_sites[2] ||
      install_capture(stock_addr(base, SYM_stock_rec_writer), reinterpret_cast<const void*>(recwriter_capture),
                      "keys-recwriter") != 0)
    return;
  evset_find = stock_wrap(base, SYM_stock_evset_find, evsetfind_wrap, "keys-evsetfind");
  rec_hook.store(evset_find != nullptr);
}
}  // namespace

void keys_init(uintptr_t base, int verbose) {
  static bool done;
  if (done) return;
  done = true;
  base_addr = base;
  post_fn = uipost_fn();
  set_int = stock_fn<decltype(set_int)>(base, SYM_stock_set_int);
  // _Znwm is the mangled name of operator new(size_t). If the lookup fails, submit_command gives
  // up and roots are written without an undo step.
  op_new = reinterpret_cast<void* (*)(size_t)>(dlsym(RTLD_DEFAULT, "_Znwm"));
  stock_bind(command_ctor, base, SYM_stock_command_ctor);
  stock_bind(string_copy, base, SYM_stock_string_copy);
  stock_bind(string_make, base, SYM_stock_string_make);
  stock_bind(string_free, base, SYM_stock_string_free);
  stock_bind(submit, base, SYM_stock_submit_command);
  stock_bind(release_ref, base, SYM_stock_release_ref);
  dispatch_join(cc_row::keys_ui_cc, [](const cc_event& e) { return e.e ? 0 : keys_ui_cc(e.k, e.v, e.s); });
  dispatch_join(shift_row::keys_ui_shift, [](const note_event&) {
    keys_ui_shift(shift_held());
    return 0;
  });
  stock_bind(set_note_tune, base, SYM_stock_set_note_tune);
  stock_bind(set_note_variation, base, SYM_stock_set_note_variation);
  install_record_hooks(base);
  // Wrapped before the event hooks below, because map_event refuses to map while program_note is
  // null, and a mapped note needs prognote_wrap to reach its pad.
  program_note = stock_wrap(base, SYM_stock_program_note, prognote_wrap, "keys-prognote");
  installed.store(true);
  tuner_use_roots(keys_current_root, keys_set_root_post);
  if (thread_start_detached(keys_thread, nullptr, 256 * 1024) != 0) bkn_log("keys: UI thread failed -- no Keys label\n");
  if (verbose) {
    // The probe is switched on once its log thread is running, so without that thread nothing is
    // put into a ring that would not be emptied.
    if (thread_start_detached(probe_thread, nullptr, 256 * 1024) != 0) bkn_log("keys: log thread failed -- probe off\n");
    else probe_on.store(true);
    if (probe_on.load()) {
      if (stock_has(SYM_stock_midi_in_note_off))
        install_capture(stock_addr(base, SYM_stock_midi_in_note_off), reinterpret_cast<const void*>(on_probe_off),
                        "keysprobe-off");
      if (midilearn_owns_ingress())
        bkn_log("keysprobe-msg: skipped (midilearn-in wraps the MIDI-in dispatch)\n");
      else
        install_capture(stock_addr(base, SYM_stock_midi_in_dispatch), reinterpret_cast<const void*>(on_probe_msg),
                        "keysprobe-msg");
    }
  }
  add_pad_event = stock_wrap(base, SYM_stock_add_pad_event, evin_wrap, "keys-evin");
  if (keys_nrsend_planned()) {
    // Bound before the call is redirected, as nrsend_hook may need the stock send for the first
    // note that arrives. If the redirect fails, scale_nr_alone is called when present.
    stock_bind(nr_send, base, SYM_stock_note_repeat_send);
    if (install_call_redirect(base + this_build.call[CALL_keys_nrsend].site,
                              stock_addr(base, SYM_stock_note_repeat_send), reinterpret_cast<const void*>(nrsend_hook),
                              "keys-nrsend") != 0 &&
        scale_nr_alone)
      scale_nr_alone();
  }
}

// Tells whether keys_init will try to redirect the Note Repeat send: the module must be listed,
// and this build must have both the call site and its target. It reports the plan, not whether the
// redirect succeeded.
int keys_nrsend_planned() {
  return module_listed("keys") && stock_has_call(CALL_keys_nrsend) && stock_has(SYM_stock_note_repeat_send);
}
