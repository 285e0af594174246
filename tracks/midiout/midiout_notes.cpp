// The MIDI notes of drum tracks. Tuned notes (their MIDI note differs from the pad's) are kept
// as open entries, plain notes as counters per program and source note, so that every note-off,
// mute, STOP and removal ends exactly the MIDI note that was sent, once. Everything shared is
// atomic: the paths run on the stock MIDI, audio and UI threads at once.
#include <atomic>
#include <cstring>

#include "core/builds/layout.h"
#include "sample/keyschord.h"
#include "tracks/midiout/midiout.h"

namespace {

namespace L = stock_layout;
constexpr int kEntries = 64, kSlots = 16, kPadMuteParam = 526, kEventMute = 1;
// An entry goes free, busy, open, busy, free. Whoever wins the exchange to busy owns the fields
// until it stores the next state, so two threads cannot fill or end the same entry.
constexpr int kFree = 0, kBusy = 1, kOpen = 2;

const midiout_stock* stock;

// Keeps the arguments of the note-on, so that a later note-off can be made with the same table,
// output, value and source note even after the pad's tuning has changed.
struct open_note {
  std::atomic<int> state;
  std::atomic<int> order;
  std::atomic<uintptr_t> table;
  std::atomic<uint64_t> output;
  std::atomic<uint32_t> value;
  std::atomic<int> source, chord, pad;
  std::atomic<uint64_t> sent;  // the sent note (low word) and the mapping word (high word)
};
open_note entries[kEntries];
std::atomic<int> open_count, order_counter;

// One slot belongs to one note table. count is the number of note-ons still without a note-off;
// skip is the number of coming stock note-offs to swallow because they were already sent from
// here. output, value and pad are those of the latest note-on.
struct counter_slot {
  std::atomic<uintptr_t> table;
  std::atomic<uint8_t> count[128], skip[128];
  std::atomic<uint64_t> output[128];
  std::atomic<uint32_t> value[128];
  std::atomic<int16_t> pad[128];
};
counter_slot slots[kSlots];
std::atomic<int> counted;  // counters above 0
std::atomic<int> slots_full;

// Carries facts across the stock call in between: midiout_note_on sets tune, the stock asks
// midiout_map on the same thread, and the map reports back through mark_open, untuned and sent.
// Being per thread, notes on other threads cannot mix in.
struct thread_state {
  int alloff = 0;
  bool replay = false;
  uint64_t replay_value = 0;
  bool in_note_on = false;
  int tune = kMidioutNoTune;
  uint32_t value = 0;
  bool mark_open = false, untuned = false;
  uint64_t sent = 0;
  int chord = -1;
};
thread_local thread_state ts;

// The note table lies inside the program at a fixed offset, so either address gives the other. A
// zero table stays zero instead of becoming a bogus address.
uintptr_t program_of(uintptr_t table) { return table ? table - L::program_note_table : 0; }

// The note paths read only the program, note table and event the stock hands them for the call
// it is making, so those are live: plain loads, no system call on the audio path.
template <typename T>
T load(uintptr_t at) {
  T v;
  memcpy(&v, reinterpret_cast<const void*>(at), sizeof v);
  return v;
}

bool sends(uintptr_t program) {
  return midiout_current_program(program) && midiout_row_channel(program) != kMidioutOff;
}
bool has_own_channel(uintptr_t program) {
  int c = midiout_row_channel(program);
  return c >= 1 && c <= 16;
}

// The vector holds 8-byte pointers: a span of 1024 bytes has 128 pads, so pad 127 is read and pad
// 128 gives 0. An empty or reversed span gives 0 too.
uintptr_t pad_instr(uintptr_t table, int pad) {
  if (pad < 0) return 0;
  uintptr_t begin = load<uintptr_t>(table + L::notetable_pads_begin), end = load<uintptr_t>(table + L::notetable_pads_end);
  if (!begin || end <= begin || uintptr_t(pad) >= (end - begin) / 8) return 0;
  return load<uintptr_t>(begin + 8 * uintptr_t(pad));
}

// The stored root is one above the note: 61 means note 60. A stored 0 asks the setting for its
// default, and a missing pad, a stored 1 or a value above 128 falls back to 60.
int key_root(uintptr_t table, int pad) {
  uintptr_t instr = pad_instr(table, pad);
  if (!instr) return 60;
  uint32_t r = load<uint32_t>(instr + L::instr_key_root);
  if (r >= 2 && r <= 128) return int(r) - 1;
  if (r == 0 && stock->keys_default) {
    int d = stock->keys_default();
    if (d >= 0) return d;
  }
  return 60;
}

// The parameters are 4-byte floats, so index 526 is read at byte 2104. A pad without an instrument
// or parameters counts as unmuted.
bool pad_muted(uintptr_t table, int pad) {
  uintptr_t instr = pad_instr(table, pad);
  uintptr_t params = instr ? load<uintptr_t>(instr + L::instr_params) : 0;
  return params && load<float>(params + 4 * uintptr_t(kPadMuteParam)) > 0.5f;
}

bool program_muted(uintptr_t program) { return load<uint8_t>(program + L::program_mute) & 1; }

// The note a tuned note sends: tune + the pad's key root, -1 when that is no MIDI note.
int tuned_note(uintptr_t table, int source, int tune) {
  int pad = midiout_pad_of_note(table, source);
  // Tune 7 on a root of 60 gives 67; tune 70 on the same root gives 130, which is out of range and
  // returns -1.
  int n = tune + (pad >= 0 ? key_root(table, pad) : 60);
  return n >= 0 && n < 128 ? n : -1;
}

// Looks for an existing slot before binding a free one, so a table does not take a second slot.
// The test against none catches another thread having just bound the same table here. When no slot
// is left, slots_full makes midiout_note_off pass on note-offs it cannot match.
counter_slot* slot_of(uintptr_t table, bool bind) {
  for (auto& s : slots)
    if (s.table.load() == table) return &s;
  if (!bind) return nullptr;
  for (auto& s : slots) {
    uintptr_t none = 0;
    if (s.table.compare_exchange_strong(none, table) || none == table) return &s;
  }
  slots_full.store(1);
  return nullptr;
}

// Stops at 255 instead of wrapping to 0, which would make sounding notes look ended.
void saturating_add(std::atomic<uint8_t>& c, int n) {
  uint8_t now = c.load();
  while (!c.compare_exchange_weak(now, uint8_t(now + n > 255 ? 255 : now + n))) {
  }
}
// Lowers a counter above 0; true when it was.
bool lower(std::atomic<uint8_t>& c) {
  uint8_t now = c.load();
  // A failed exchange reloads now, so the loop ends at 0 and cannot wrap to 255.
  while (now > 0 && !c.compare_exchange_weak(now, uint8_t(now - 1))) {
  }
  return now > 0;
}

// Two entries can stand for one sounding note, for example after a retrigger. With both open on
// note 67, ending the first sends nothing and ending the second sends the note-off.
bool another_holds(const open_note& e) {
  uint64_t sent = e.sent.load();
  uint64_t output = e.output.load();
  for (auto& o : entries)
    if (&o != &e && o.state.load() == kOpen && o.sent.load() == sent && o.output.load() == output) return true;
  return false;
}

void send_off(const open_note& e) {
  if (another_holds(e)) return;
  // With replay set, midiout_map answers with the recorded word instead of working out a new one,
  // and midiout_note_off passes straight through. It must be cleared again, or this thread's next
  // notes would map to the old word.
  ts.replay = true;
  ts.replay_value = e.sent.load();
  stock->note_off(e.table.load(), 0, e.output.load(), e.value.load(), e.source.load());
  ts.replay = false;
}

// Ends an open entry: only the thread that moves it from open to busy sends its note-off.
bool end_entry(open_note& e, bool note_off) {
  int open = kOpen;
  if (!e.state.compare_exchange_strong(open, kBusy)) return false;
  // Without note_off the entry is just dropped, for programs that no longer exist. The entry stays
  // busy while sending, so no other thread can reuse its fields.
  if (note_off) send_off(e);
  e.state.store(kFree);
  open_count.fetch_sub(1);
  return true;
}

bool notes_on() { return stock && stock->map && stock->note_on && stock->note_off; }

// The details are stored before the count is raised, so a reader that sees a count above 0 on a
// fresh note finds them filled.
void count_plain(uintptr_t table, uint64_t output, int note) {
  counter_slot* s = slot_of(table, true);
  if (!s || note < 0 || note > 127) return;
  s->output[note].store(output);
  s->value[note].store(ts.value);
  s->pad[note].store(int16_t(midiout_pad_of_note(table, note)));
  uint8_t before = s->count[note].load();
  saturating_add(s->count[note], 1);
  // counted is the number of counters above 0, not of notes: the same note started twice gives
  // count 2 but raises counted once.
  if (before == 0) counted.fetch_add(1);
}

// Takes a free entry, or else the open one with the lowest order number. An evicted entry goes
// from open to busy and back to open, so open_count stays as it is on that path.
void record_open(uintptr_t table, uint64_t output, int note) {
  open_note* e = nullptr;
  for (auto& o : entries) {
    int none = kFree;
    if (o.state.compare_exchange_strong(none, kBusy)) {
      e = &o;
      open_count.fetch_add(1);
      break;
    }
  }
  while (!e) {
    open_note* oldest = nullptr;
    for (auto& o : entries)
      if (o.state.load() == kOpen && (!oldest || o.order.load() - oldest->order.load() < 0)) oldest = &o;
    if (!oldest) return;  // every entry is being changed by another thread
    int open = kOpen;
    // Losing this exchange means another thread has just ended that entry, so the search for the
    // oldest starts again.
    if (!oldest->state.compare_exchange_strong(open, kBusy)) continue;
    // The new note has already gone out by now. A note-off for the same sent word would cut it, so
    // the old entry is then replaced silently.
    if (oldest->sent.load() != ts.sent) send_off(*oldest);
    e = oldest;
  }
  e->order.store(order_counter.fetch_add(1));
  e->table.store(table);
  e->output.store(output);
  e->value.store(ts.value);
  e->source.store(note);
  e->sent.store(ts.sent);
  e->chord.store(ts.chord);
  e->pad.store(midiout_pad_of_note(table, note));
  // Stored last: readers ignore the entry until this, so they do not see half-written fields.
  e->state.store(kOpen);
}

}  // namespace

int midiout_pad_of_note(uintptr_t table, int note) {
  if (note < 0 || note > 127) return -1;
  uint32_t entry = load<uint32_t>(table + L::notetable_pads + 4 * uintptr_t(note));
  return L::notetable_pad(entry, stock && stock->note_258_no_pad);
}

void midiout_notes_use(const midiout_stock* s) { stock = s; }

// A depth rather than a switch, so nested all-off calls work. An unmatched off is ignored instead
// of going below 0.
void midiout_alloff(int on) {
  if (on) ts.alloff++;
  else if (ts.alloff > 0) ts.alloff--;
}

// The stock mapping is taken first and changed only in two cases: a replay returns the recorded
// word, and the first mapping asked for inside a note-on gets the tune. Other calls keep the stock
// answer.
midiout_mapping midiout_map(uintptr_t table, int note, uint32_t value) {
  midiout_mapping r = stock->map(table, note, value);
  if (!notes_on()) return r;
  if (ts.replay) return {ts.replay_value, r.flags | 1};
  if (!ts.in_note_on) return r;
  // Cleared at once, so further mapping calls during the same note-on are not tuned or recorded
  // again.
  ts.in_note_on = false;
  // Bit 0 marks a mapping that yields a note. Without it nothing is sent, so nothing is recorded.
  if (!(r.flags & 1)) return r;
  if (ts.tune == kMidioutNoTune) {
    // Only reported here; midiout_note_on does the counting after the stock call. A tuned note of
    // a program that does not send reaches neither branch and is not recorded.
    ts.untuned = true;
  } else if (sends(program_of(table))) {
    int n = tuned_note(table, note, ts.tune);
    if (n < 0) {
      // The tuned pitch is no MIDI note, so the mapping is withdrawn rather than sent wrapped or
      // clipped.
      r.flags &= ~uint64_t(1);
    } else {
      // Only the low word is the note; the high word of the mapping is kept. 0x0000000500000024
      // with n 43 becomes 0x000000050000002b.
      r.value = (r.value & 0xffffffff00000000ull) | uint32_t(n);
      ts.mark_open = true;
      ts.sent = r.value;
    }
  }
  return r;
}

// Runs in three steps: drop muted notes, end an equal tone that still sounds, then call the stock
// and record what midiout_map reported. Recording after the call means a note the stock did not
// map leaves no entry behind.
void midiout_note_on(uintptr_t table, uint64_t a, uint64_t output, uintptr_t event) {
  if (!event || !notes_on()) return stock->note_on(table, a, output, event);
  uintptr_t program = program_of(table);
  int8_t note = load<int8_t>(event + L::noteev_note);
  if (midiout_current_program(program) &&
      (program_muted(program) || (note >= 0 && pad_muted(table, midiout_pad_of_note(table, note)))))
    return;
  uint8_t flags = load<uint8_t>(event + L::noteev_flags), tune = load<uint8_t>(event + L::noteev_tune);
  // The tune byte is offset by 120: 127 is +7 and 113 is -7. Without flag bit 0 the byte is
  // ignored and the note is plain.
  ts.tune = (flags & 1) ? int(tune) - 120 : kMidioutNoTune;
  ts.value = load<uint32_t>(event + L::noteev_value);
  ts.mark_open = ts.untuned = false;
  int pad = -1, on = 0;
  // The chord pad is kept only while that pad's note-on is running, otherwise -1. midiout_note_off
  // compares it to tell apart chords that share a source note.
  ts.chord = keyschord_live && keyschord_live(&pad, &on) && on ? pad : -1;

  if (ts.tune != kMidioutNoTune && open_count.load() > 0 && sends(program)) {
    int n = tuned_note(table, note, ts.tune);
    uint64_t word = stock->map(table, note, ts.value).value >> 32;
    for (auto& e : entries) {
      if (n < 0 || e.state.load() != kOpen || e.output.load() != output || int(e.sent.load() & 0xffffffff) != n) continue;
      // Within this table an equal note and output are enough. An entry of another table must also
      // have the same mapping word, or it is a different note on the same output.
      if (e.table.load() != table && (e.sent.load() >> 32) != word) continue;
      ts.replay = true;  // a retriggered tone: the old one ends first, its entry stays open
      ts.replay_value = e.sent.load();
      stock->note_off(e.table.load(), 0, output, e.value.load(), e.source.load());
      ts.replay = false;
    }
  }
  ts.in_note_on = true;
  stock->note_on(table, a, output, event);
  // Cleared again in case the stock did not ask for a mapping, so that a later unrelated call is
  // not taken for this note-on.
  ts.in_note_on = false;
  if (ts.untuned) count_plain(table, output, note);
  if (ts.mark_open) record_open(table, output, note);
  ts.untuned = ts.mark_open = false;
}

// Tries the records in order: tuned entries, chord entries, other open entries, skips, then plain
// counters. The first that settles the note-off returns. The stock call at the end is for
// note-offs that match no record.
void midiout_note_off(uintptr_t table, uint64_t a, uint64_t output, uint32_t value, int note) {
  if (ts.replay || !notes_on()) return stock->note_off(table, a, output, value, note);
  uintptr_t program = program_of(table);
  int tune = kMidioutNoTune;
  if (keyschord_off_tune && keyschord_off_tune(&tune) && tune != kMidioutNoTune && sends(program)) {
    // One tuned release ends one entry of this source note, so a three-tone chord needs three of
    // them. Losing end_entry to another thread moves on to the next match.
    for (auto& e : entries)
      if (e.state.load() == kOpen && e.table.load() == table && e.source.load() == note && end_entry(e, true)) return;
    // This tone was out of range at note-on and was not sent, so there is nothing to end.
    if (tuned_note(table, note, tune) < 0) return;
  } else {
    int chord = -1, on = 0;
    if (keyschord_live && keyschord_live(&chord, &on) && chord >= 0) {
      // Sorts the open entries of this source note: this pad's chord, another pad's chord, or no
      // chord. The outcome depends on who still holds the note.
      int same = 0, other = 0, none = 0;
      for (auto& e : entries) {
        if (e.state.load() != kOpen || e.table.load() != table || e.source.load() != note) continue;
        int c = e.chord.load();
        (c == chord ? same : c >= 0 ? other : none)++;
      }
      if (same + other + none > 0) {
        // During the pad's own note-on the entries stay open; midiout_note_on ends a repeated tone
        // itself.
        if (on) return;
        for (auto& e : entries)
          if (e.state.load() == kOpen && e.table.load() == table && e.source.load() == note && e.chord.load() == chord)
            end_entry(e, true);
        // If another chord holds the note, a keep_owner of 1 leaves it sounding; otherwise the
        // code below ends those entries too. With no other holder, entries without a chord still
        // go on to be ended below.
        if (other > 0) {
          if (keyschord_keep_owner && keyschord_keep_owner() == 1) return;
        } else if (none == 0) {
          return;
        }
      }
    }
    if (open_count.load() > 0) {
      bool ended = false;
      for (auto& e : entries)
        if (e.state.load() == kOpen && e.table.load() == table && e.source.load() == note)
          ended = end_entry(e, true) || ended;
      if (ended) return;
    }
  }
  // skip counts outlive their counters: the slot is looked at even when nothing is counted
  counter_slot* s = note >= 0 && note < 128 ? slot_of(table, false) : nullptr;
  // After a mute ended two notes, skip is 2: the stock's next two note-offs for them stop here,
  // and the third is handled normally.
  if (s && lower(s->skip[note])) return;
  if (s && s->count[note].load() > 0) {
    if (lower(s->count[note]) && s->count[note].load() == 0) counted.fetch_sub(1);
    return stock->note_off(table, a, output, value, note);
  }
  // An unmatched note-off is normally swallowed, as its note was not sent or has already ended. It
  // passes when the program does not send, when full slots may have left notes uncounted, or
  // during an all-off for a program without its own channel.
  if (!sends(program) || slots_full.load() || (ts.alloff > 0 && !has_own_channel(program)))
    stock->note_off(table, a, output, value, note);
}

// Plain notes and programs that do not send go to the stock unchanged. For tuned notes the
// pressure is sent once per sounding tone, using each entry's own source note and value. With
// chord pads the entry's chord must equal the pad within its bank of 16, so pad 18 reaches chord
// 2.
void midiout_aftertouch(uintptr_t table, uint64_t a, uint64_t output, uint32_t value, int note, int pressure) {
  uintptr_t program = program_of(table);
  int pad = midiout_pad_of_note(table, note);
  counter_slot* s = note >= 0 && note < 128 ? slot_of(table, false) : nullptr;
  if (!notes_on() || !stock->aftertouch || !midiout_current_program(program) ||
      !sends(program) || pad < 0 || (s && s->count[note].load() > 0))
    return stock->aftertouch(table, a, output, value, note, pressure);
  uint64_t done[kEntries];
  int n = 0;
  for (auto& e : entries) {
    if (e.state.load() != kOpen || e.table.load() != table || e.output.load() != output) continue;
    // without chord pads every open entry belongs to none
    if (keyschord_live && e.chord.load() != pad % 16) continue;
    uint64_t sent = e.sent.load();
    // Retriggered tones can share a sent word; without this check the same note would get the
    // pressure twice. done has room for all entries, so n cannot run past it.
    bool seen = false;
    for (int i = 0; i < n && !seen; i++) seen = done[i] == sent;
    if (seen) continue;
    done[n++] = sent;
    ts.replay = true;
    ts.replay_value = sent;
    stock->aftertouch(table, a, output, e.value.load(), e.source.load(), pressure);
    ts.replay = false;
  }
}

// Ends the program's recorded notes: all of them when forced or when the program is muted,
// otherwise those of muted pads. It works without binding a slot, so a program with no records
// costs only the lookup.
void midiout_end_program(uintptr_t program, int force) {
  if (!stock || (counted.load() == 0 && open_count.load() == 0) || !midiout_current_program(program)) return;
  uintptr_t table = program + L::program_note_table;
  counter_slot* s = counted.load() > 0 ? slot_of(table, false) : nullptr;
  bool entries_here = false;
  for (auto& e : entries) entries_here = entries_here || (e.state.load() == kOpen && e.table.load() == table);
  if (!s && !entries_here) return;
  // a removed program (force) may be gone: nothing of it is read then
  int type = force || !stock->mute_type ? 0 : stock->mute_type();
  bool muted = !force && program_muted(program);
  // With this mute type a pad mute leaves sounding notes alone, so only a muted program goes
  // further.
  if (!force && type == kEventMute && !muted) return;
  // Several notes can come from one pad, so its mute is read once per call and reused.
  int8_t pad_mute[128];  // -1 not read yet
  memset(pad_mute, -1, sizeof pad_mute);
  auto ends = [&](int pad) {
    if (force || muted) return true;
    if (type == kEventMute || pad < 0 || pad > 127) return false;
    if (pad_mute[pad] < 0) pad_mute[pad] = pad_muted(table, pad);
    return pad_mute[pad] == 1;
  };
  if (s)
    for (int note = 0; note < 128; note++) {
      if (s->count[note].load() == 0 || !ends(s->pad[note].load())) continue;
      // Takes the whole count in one step, so a note-off arriving on another thread finds 0 and
      // does not send the same note-off again.
      int n = s->count[note].exchange(0);
      if (!n) continue;
      counted.fetch_sub(1);
      for (int i = 0; i < n; i++) stock->note_off(table, 0, s->output[note].load(), s->value[note].load(), note);
      // The stock still sends its own note-offs for these notes later; the skips make
      // midiout_note_off swallow exactly that many.
      saturating_add(s->skip[note], n);
    }
  if (entries_here)
    for (auto& e : entries)
      if (e.state.load() == kOpen && e.table.load() == table && ends(e.pad.load())) end_entry(e, true);
}

void midiout_after_render(uintptr_t program) {
  // Runs after each render, so the common case of nothing sounding costs two loads.
  if (counted.load() || open_count.load()) midiout_end_program(program, 0);
}

void midiout_after_flush() {
  if (open_count.load() > 0)
    for (auto& e : entries) {
      if (e.state.load() != kOpen) continue;
      // An entry whose program is gone is freed without a note-off, since the stock call would use
      // its table.
      end_entry(e, e.table.load() && midiout_current_program(program_of(e.table.load())));
    }
  // Plain notes still counted end too: their counters go, so the stock's own note-offs that
  // follow would be swallowed and leave them sounding.
  for (auto& s : slots) {
    uintptr_t table = s.table.load();
    bool current = table && midiout_current_program(program_of(table));
    for (int note = 0; note < 128; note++) {
      int n = s.count[note].exchange(0);
      for (int i = 0; current && i < n; i++) stock->note_off(table, 0, s.output[note].load(), s.value[note].load(), note);
      // Left-over skips would swallow the note-offs of notes played after the flush.
      s.skip[note].store(0);
    }
  }
  counted.store(0);
}

// Drops the records of programs that are gone, sending nothing because their tables must not be
// used any more.
void midiout_notes_forget() {
  for (auto& e : entries)
    if (e.state.load() == kOpen && !midiout_current_program(program_of(e.table.load()))) end_entry(e, false);
  for (auto& s : slots) {
    uintptr_t table = s.table.load();
    if (!table || midiout_current_program(program_of(table))) continue;
    for (int note = 0; note < 128; note++) {
      if (s.count[note].exchange(0)) counted.fetch_sub(1);
      s.skip[note].store(0);
    }
    // Freed last, after the counters are cleared, so the next table to bind this slot starts from
    // zero.
    s.table.store(0);
  }
  // Slots may be free again. If not, the next failed bind in slot_of sets it once more.
  slots_full.store(0);
}

int midiout_open_count() { return open_count.load(); }
int midiout_counter_count() { return counted.load(); }

// Sends no note-offs, and resets the thread state of the calling thread only.
void midiout_notes_reset() {
  for (auto& e : entries) e.state.store(kFree);
  for (auto& s : slots) {
    s.table.store(0);
    for (int note = 0; note < 128; note++) {
      s.count[note].store(0);
      s.skip[note].store(0);
    }
  }
  open_count.store(0);
  counted.store(0);
  slots_full.store(0);
  ts = thread_state{};
}
