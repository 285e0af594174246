// MIDI mix control: learned controllers set the volume and pan of tracks, submixes and the
// master live, with a soft takeover each, and every gesture closes as one undo step.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/peek.h"
#include "mixer/mixmeter/mixmeter.h"
#include "mixer/mixmeter/mixmeter_state.h"
#include "sequencer/undo.h"
#include "ui/ktake.h"

namespace {

// Slots 0 to 15 are track volumes, 16 to 31 track pans, 32 to 39 submix volumes, 40 to 47 submix
// pans, and 48 is the master volume. The slot helpers and mixmeter_ctl must agree on this layout.
constexpr int kSlots = 49, kMasterSlot = 48, kProgram = 257, kParamVolume = 7, kParamPan = 10;

// State of one learned control during a gesture. start is the value before the first unrecorded
// write and last the newest one; together they make the undo step. program tells whether the strip
// still holds the program that those writes went to.
struct midi_mix_slot {
  ktake_state take;
  uintptr_t program;
  int32_t touched;
  int32_t rec;  // 1 after an armed (undoable) write of the current gesture
  float start, last;
};

// Each entry holds the controller value plus one, so 0 can mean empty while CC 0 still counts, as
// 1.
std::atomic<int> pending[kSlots];
std::atomic<int> apply_posted, commit_posted;
midi_mix_slot slots[kSlots];  // stock UI thread only

const mixmeter_stock& S() { return mixmeter_internal::stock(); }

bool slot_pan(int slot) { return (slot >= 16 && slot < 32) || (slot >= 40 && slot < 48); }
int slot_kind(int slot) { return slot < 32 ? 0 : slot < 48 ? 1 : 2; }
// Reverses the mapping in mixmeter_ctl: slot 37 gives 37 % 8 + 1 = 6, submix 6, and slot 42 gives
// submix 3, for pan.
int slot_number(int slot) { return slot < 32 ? slot % 16 + 1 : slot < 48 ? slot % 8 + 1 : 0; }

void post(void (*fn)(void*)) {
  if (S().post) ui_post(S().post, fn);
}

void unbound(midi_mix_slot& s) {
  s = midi_mix_slot{};
  s.take = ktake_state{-1, 0, -1, -1, -1, {}, 0, {}};
  s.start = s.last = -1;
}

// A control turned and brought back to exactly its starting value counts as unchanged and leaves
// no undo step.
bool changed(const midi_mix_slot& s) { return s.touched && s.last != s.start; }

// The program is still one of the project's strips (its writes went there).
bool still_there(const mixer_context& c, uintptr_t program) {
  const mixmeter_stock& s = mixmeter_internal::stock();
  for (int k = 0; k < c.track_count; k++)
    if (s.track_program && s.track_program(c.tracks[k]) == program) return true;
  for (int j = 0; j < c.submix_count; j++)
    if (c.submixes[j] == program) return true;
  return program && program == c.master;
}

}  // namespace

namespace mixmeter_internal {
void forget_midi() {
  for (auto& p : pending) p.store(0);
  apply_posted.store(0), commit_posted.store(0);
  for (auto& s : slots) unbound(s);
}
}  // namespace mixmeter_internal

// A newer value for the same control replaces the waiting one, and a single apply serves all
// slots. Tracks and submixes treat any what other than 9 as volume; the master accepts volume
// alone.
void mixmeter_ctl(int kind, int number, int what, int value) {
  int slot;
  if (kind == 0 && number >= 1 && number <= 16) slot = number - 1 + (what == 9 ? 16 : 0);
  else if (kind == 1 && number >= 1 && number <= 8) slot = 32 + number - 1 + (what == 9 ? 8 : 0);
  else if (kind == 2 && what == 3) slot = kMasterSlot;
  else return;
  if (value < 0 || value > 127 || !mixmeter_installed()) return;
  pending[slot].store(value + 1);
  if (!apply_posted.exchange(1)) post([](void*) { mixmeter_midi_apply(); });
}

void mixmeter_ctl_end() {
  if (!mixmeter_installed()) return;
  if (!commit_posted.exchange(1)) post([](void*) { mixmeter_midi_commit(); });
}

// Takes each waiting value, runs it through the slot's takeover and writes it in one of two ways.
// With REC armed it goes through the undoable stock write; otherwise it is written live, and the
// undo step is left to mixmeter_midi_commit.
void mixmeter_midi_apply() {
  // Lowered before the slots are read, so a value that arrives during the loop posts another
  // apply.
  apply_posted.store(0);
  mixer_context c;
  mixmeter_context_fill(&c);
  uintptr_t writer = mixmeter_writer();
  const mixmeter_stock& s = S();
  int armed = writer && s.rec_armed && s.controller ? s.rec_armed(s.controller(writer)) : 0;
  const char* reason = writer ? "not in this project" : "no writer";
  for (int i = 0; i < kSlots; i++) {
    int v = pending[i].exchange(0);
    if (v <= 0) continue;
    int cc = v - 1, kind = slot_kind(i), number = slot_number(i);
    bool pan = slot_pan(i);
    mixer_strip_ref r;
    if (!writer || !mixmeter_strip_lookup(&c, kind, number, &r)) {
      if (s.debug) bkn_log("mixmeter: MIDI strip %d/%d: %s\n", kind, number, reason);
      continue;
    }
    const mixchan_fields& f = mixmeter_fields(kind);
    float current = mixmeter_float(r.channel, kind, pan ? f.pan : f.level);
    if (!(current >= 0 && current <= 1)) continue;
    midi_mix_slot& m = slots[i];
    if (m.program == r.program) {
      ktake_outside(&m.take, current);
    } else {
      // a touched slot whose strip moved to another program keeps what it wrote undoable
      if (m.touched) mixmeter_midi_commit();
      ktake_reset(&m.take, i);
      m.program = r.program;
      m.touched = 0;
    }
    // The last value this slot wrote serves as reference while the takeover state has one, else
    // the strip's present value.
    float reference = m.take.written >= 0 ? m.take.written : current;
    int mode = pan ? (s.param_takeover ? s.param_takeover() : 0) : (s.fader_takeover ? s.fader_takeover() : 0);
    float out = 0;
    if (!ktake_apply(&m.take, mode, 0, &out, float(cc) / 127.0f, reference) || std::fabs(out - reference) < 0.0001f) {
      if (s.debug)
        bkn_log("mixmeter: MIDI strip %d/%d %s %.3f: CC %d waits (mode %d)\n", kind, number, pan ? "pan" : "volume",
                reference, cc, mode);
      continue;
    }
    int id = pan ? kParamPan : kParamVolume;
    if (armed) {
      if (s.set_param) s.set_param(writer, r.program, kProgram, id, out);
      m.rec = 1;
    } else {
      // Only the first write of a gesture sets start, so the undo returns to the value from before
      // the whole turn and not to the last step.
      if (!m.touched) m.start = reference, m.touched = 1;
      if (s.submix_touch) s.submix_touch(r.program);
      if (s.write_param) s.write_param(r.program, kProgram, id, out);
      m.last = out;
    }
    ktake_wrote(&m.take, out);
    if (s.debug)
      bkn_log("mixmeter: MIDI %s %d %s %.3f -> %.3f (CC %d, mode %d%s)\n",
              kind == 0 ? "track" : kind == 1 ? "submix" : "master", number, pan ? "pan" : "volume", reference, out, cc,
              mode, armed ? ", REC" : "");
  }
}

// Turns all live writes since the last commit into one undo step. n counts slots with a changed
// live value; strips also counts those written under REC, whose writes need no step here.
void mixmeter_midi_commit() {
  commit_posted.store(0);
  int n = 0, one = -1, strips = 0;
  for (int i = 0; i < kSlots; i++) {
    if (changed(slots[i])) n++, one = i;
    if (changed(slots[i]) || slots[i].rec) strips++;
  }
  auto clear = [] {
    for (auto& m : slots) m.touched = 0, m.rec = 0;
  };
  // Clearing even with nothing to record ends the gesture, so that a later turn takes a fresh
  // start value.
  if (strips == 0) return clear();
  uintptr_t writer = mixmeter_writer();
  const mixmeter_stock& s = S();
  int armed = writer && s.rec_armed && s.controller ? s.rec_armed(s.controller(writer)) : 0;
  // a gesture written while REC was armed is already undoable edits: it ends without a step
  if (!writer || armed || n == 0) {
    bkn_log("mixmeter: MIDI gesture of %d strip(s): %s, no undo step\n", strips, writer ? "REC armed" : "no writer");
    return clear();
  }
  char object[16] = "";
  const char* verb = "MIDI Mix";
  // A lone change is named after its strip, such as Volume with T05; several share the name MIDI
  // Mix without an object.
  if (n == 1) {
    int kind = slot_kind(one), number = slot_number(one);
    verb = slot_pan(one) ? "Pan" : "Volume";
    if (kind == 0) snprintf(object, sizeof object, "T%02d", number);
    else if (kind == 1) snprintf(object, sizeof object, "Submix %d", number);
    else snprintf(object, sizeof object, "Master");
  }
  char name[64];
  undo_name(name, sizeof name, verb, object[0] ? object : nullptr);
  mixer_context c;
  mixmeter_context_fill(&c);
  int open = mixmeter_internal::group(writer, name), recorded = 0;
  for (int i = 0; i < kSlots; i++) {
    if (!changed(slots[i])) continue;
    // A program that is no longer on any track, submix or the master is passed over, so no undo
    // entry refers to a program outside the project.
    if (!still_there(c, slots[i].program)) continue;
    if (s.param_change)
      s.param_change(writer, slots[i].program, kProgram, slot_pan(i) ? kParamPan : kParamVolume, 1, slots[i].last,
                     slots[i].start);
    recorded++;
  }
  if (open) mixmeter_internal::group_done();
  bkn_log("mixmeter: MIDI gesture: %d strip(s) in one undo step\n", recorded);
  clear();
}

// Ends a gesture at once instead of posting, so it belongs on the UI thread, which owns the slots.
void mixmeter_turn_end() {
  if (!mixmeter_installed()) return;
  bool any = false;
  for (int i = 0; i < kSlots && !any; i++) any = slots[i].touched || slots[i].rec || pending[i].load() > 0;
  if (!any) return;
  bool had_pending = false;
  for (int i = 0; i < kSlots && !had_pending; i++) had_pending = pending[i].load() > 0;
  // Values still waiting are applied first, so the end of the turn lands in the same undo step.
  if (had_pending) mixmeter_midi_apply();
  for (int i = 0; i < kSlots; i++)
    if (slots[i].touched) {
      // The takeover restarts for the next turn but keeps the last known knob position. This has
      // to come before the commit, which clears the touched marks this loop goes by.
      float knob = slots[i].take.last_knob;
      ktake_reset(&slots[i].take, i);
      slots[i].take.last_knob = knob;
    }
  mixmeter_midi_commit();
}
