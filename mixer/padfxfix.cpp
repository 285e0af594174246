/*
 * Turns Pad FX presses into latches by deciding, for each wrapped stock call, whether it passes
 * through, is swallowed or is changed. A press sets or clears a bit in latched, and the release
 * and pressure of a latched pad are then held back. padfxfix_cc and padfxfix_toggle only leave a
 * value or a flag behind; padfxfix_on_process picks these up and makes the stock calls for the
 * latched pads. The same process call also drops latches whose effect has ended and copies the
 * main processor's parameters to another one. padfxfix_use must come before any wrap runs.
 */
#include "mixer/padfxfix.h"

#include <atomic>
#include <cmath>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "ui/ktake.h"

namespace {
namespace L = stock_layout;
constexpr int kPads = 16;
constexpr int kFader = 20, kFaderKnob = 3;
constexpr unsigned kRescanCalls = 31;

const padfxfix_stock* S;

// The control threads and the audio thread both change these, so every change is one atomic
// read-modify-write: a plain store could drop a latch made meanwhile.
std::atomic<uint16_t> momentary{0}, latched{0}, active{0};
// The depth a pad was latched with or last got from the fader; padfxfix_on_leave sends it again.
std::atomic<float> depth[kPads];
// fader is -1 until its first value, and until then presses latch with their own depth.
std::atomic<int> fader{-1}, fader_moved{0}, switched_off{0}, fader_logged{0};
// The controller the process call uses for its releases and pressures; while it is 0, that pad
// work is skipped.
std::atomic<uintptr_t> controller{0};
std::atomic<uint32_t> follow_count{0};
uint32_t call_count;  // audio thread only
kphys_state fader_phys;
ktake_state fader_take;

uint16_t bit(long pad) { return uint16_t(1u << pad); }
bool is_pad(long pad) { return pad >= 0 && pad < kPads; }
// Fixed counts only with all five wraps in place: a half-hooked Pad FX (say, no press wrap to
// mark pads momentary) would swallow every release and leave the effects stuck.
bool fixed() { return S && S->on && S->fixed && S->fixed(); }
bool fader_mix() { return S && S->fader_mix && S->fader_mix(); }

// The main Pad FX processor with its pad table, both of their stock classes; 0 otherwise.
uintptr_t main_processor(uintptr_t* table) {
  *table = 0;
  uintptr_t props = S && S->props ? S->props() : 0;
  uintptr_t fx = props ? peek_ptr(props + L::padfx_effect) : 0;
  uintptr_t proc = fx ? peek_ptr(fx + L::effect_dsp) : 0;
  // The first word of each object is compared with the expected class table, so an object of
  // another class is not read as a pad table.
  if (!proc || peek_ptr(proc) != S->processor_class) return 0;
  uintptr_t t = peek_ptr(proc + L::pfxproc_table);
  if (!t || peek_ptr(t) != S->table_class) return 0;
  *table = t;
  return proc;
}

uintptr_t slot_at(uintptr_t table, long pad) { return table + L::pfxtab_slots + size_t(pad) * L::pfxslot_size; }

bool keeps_momentary(long pad) {
  uintptr_t table;
  main_processor(&table);
  return table && (peek_u32(slot_at(table, pad) + L::pfxslot_flags, 0) & 1);
}

void follow(uintptr_t main, uintptr_t second) {
  follow_count.fetch_add(1, std::memory_order_relaxed);
  int32_t n = int32_t(peek_u32(main + L::pfxproc_count, 0)), m = int32_t(peek_u32(second + L::pfxproc_count, 0));
  // Parameters are copied by index, so unequal counts copy nothing. Only values that differ are
  // written.
  if (n <= 0 || n != m || !S->get_param || !S->set_param) return;
  for (int i = 0; i < n; i++) {
    float v = S->get_param(main, i);
    if (v != S->get_param(second, i)) S->set_param(second, i, v);
  }
}

void rescan(uintptr_t table) {
  if (!table) return;
  uint16_t now = 0;
  for (int p = 0; p < kPads; p++)
    if (int32_t(peek_u32(slot_at(table, p) + L::pfxslot_activity, 0)) > 0) now |= bit(p);
  active.store(now);
  // A latch whose pad shows no activity is dropped, so the next press starts the effect again
  // instead of ending it. With pads 0 and 3 latched (0x9) and only 3 active (0x8), 0x8 remains.
  latched.fetch_and(now);
}

void log_pad(long pad, bool held, bool by_fader) {
  if (S->debug)
    bkn_log("padfxfix: pad %ld %s (%s)\n", pad, held ? "held" : "off", by_fader ? "fader depth" : "velocity");
}

}  // namespace

void padfxfix_use(const padfxfix_stock* stock) {
  // The pointer is kept, not a copy: the table must outlive its use, and later changes to it take
  // effect here.
  S = stock;
  ktake_reset(&fader_take, 0);
}

void padfxfix_reset() {
  momentary = 0, latched = 0, active = 0;
  for (auto& d : depth) d = 0;
  fader = -1, fader_moved = 0, switched_off = 0, fader_logged = 0;
  controller = 0, follow_count = 0, call_count = 0;
  fader_phys.has_value = 0;
  ktake_reset(&fader_take, 0);
}

uint16_t padfxfix_latched() { return latched.load(); }

void padfxfix_on_press(uintptr_t c, long pad, float d) {
  if (!is_pad(pad) || !fixed() || keeps_momentary(pad)) {
    // The mark lets this pad's release and pressure through, even if Fixed is switched on while
    // the pad is held.
    if (is_pad(pad)) momentary.fetch_or(bit(pad));
    S->press(c, pad, d);
    return;
  }
  controller.store(c);
  int f = fader.load();
  bool by_fader = fader_mix() && f >= 0;
  // fetch_and returns the old mask, so testing and clearing the latch are one step and two threads
  // cannot both end it.
  if (latched.fetch_and(uint16_t(~bit(pad))) & bit(pad)) {
    log_pad(pad, false, by_fader);
    S->release(c, pad);
    return;
  }
  float start = by_fader ? float(f) / 127 : d;
  // The depth is stored before the latch bit, so a thread that sees the bit finds the depth set.
  depth[pad].store(start);
  latched.fetch_or(bit(pad));
  log_pad(pad, true, by_fader);
  S->press(c, pad, start);
}

void padfxfix_on_release(uintptr_t c, long pad) {
  if (is_pad(pad)) {
    if (fixed() && !(momentary.load() & bit(pad))) return;  // the latched effect plays on
    momentary.fetch_and(uint16_t(~bit(pad)));
  }
  S->release(c, pad);
}

void padfxfix_on_pressure(uintptr_t c, long pad, float pressure) {
  // The finger's pressure is held back, or it would replace the depth of a latched pad.
  if (is_pad(pad) && fixed() && !(momentary.load() & bit(pad))) return;
  S->pressure(c, pad, pressure);
}

void padfxfix_on_leave(uintptr_t c) {
  // The latches are read before the stock leave runs; afterwards each latched pad gets its depth
  // again. With Fixed off, nothing is kept.
  uint16_t keep = fixed() ? latched.load() : 0;
  if (S->debug) bkn_log("padfxfix: leave (held %x, keep %x)\n", unsigned(latched.load()), unsigned(keep));
  momentary.fetch_and(0);
  S->leave(c);
  for (int p = 0; p < kPads; p++)
    if (keep & bit(p)) S->pressure(c, p, depth[p].load());
  controller.store(c);
}

void padfxfix_on_process(uintptr_t proc, uint64_t a1, uint64_t a2, uint64_t a3) {
  uintptr_t table;
  uintptr_t main = main_processor(&table);
  // Another processor gets the main one's parameters before it runs and skips the pad work, so one
  // fader move or switch-off is handled once.
  if (main && proc != main) {
    follow(main, proc);
    S->process(proc, a1, a2, a3);
    return;
  }
  if (uintptr_t c = controller.load()) {
    if (++call_count >= kRescanCalls) {
      call_count = 0;
      rescan(table);
    }
    // Switching off goes before the fader: the mask is emptied in one step and each pad found in
    // it is released. A fader move made with nothing latched stays flagged until a pad is.
    if (switched_off.exchange(0)) {
      uint16_t off = latched.fetch_and(0);
      for (int p = 0; p < kPads; p++)
        if (off & bit(p)) S->release(c, p);
    } else if (uint16_t l = latched.load(); l && fader_moved.exchange(0)) {
      float d = float(fader.load()) / 127;
      for (int p = 0; p < kPads; p++)
        if (l & bit(p)) {
          depth[p].store(d);
          S->pressure(c, p, d);
        }
    }
  }
  S->process(proc, a1, a2, a3);
}

int padfxfix_on() { return active.load() != 0; }

int padfxfix_follow_count() { return int(follow_count.load(std::memory_order_relaxed)); }

int padfxfix_cc(int cc, int value) {
  if (cc != kFader || !fixed() || !S->padfx_shown || !S->padfx_shown()) return 0;
  if (!fader_mix()) {
    if (!fader_logged.exchange(1)) bkn_log("padfxfix: FADER to stock (Pad FX Fixed: Off)\n");
    return 0;
  }
  fader_logged.store(0);
  kphys_cc(&fader_phys, kFaderKnob);
  int f = fader.load();
  // before the first value the fader jumps; then soft takeover against the depth it set
  int mode = f < 0 ? kTakeJump : (S->fader_takeover ? S->fader_takeover() : kTakePickup);
  float x;
  // A move that soft takeover holds back changes no depth but still returns 1, so it counts as
  // taken.
  if (!ktake_knob(&fader_take, mode, &fader_phys, value, 0, &x, f < 0 ? float(value) / 127 : float(f) / 127))
    return 1;
  ktake_wrote(&fader_take, x);
  // The depth is kept in steps of 1/127: 0.5 gives 63.5 and is stored as 64.
  fader.store(int(std::lround(x * 127)));
  fader_moved.store(1);
  return 1;
}

void padfxfix_toggle() {
  if (!S || !S->fixed || !S->set_fixed) return;
  bool was = S->fixed();
  // The setting changes before the flag is raised, so a press that begins after it takes the stock
  // path. The latched pads are released in the next process call that has a controller.
  S->set_fixed(!was);
  if (was) switched_off.store(1);
  bkn_log("padfxfix: Fixed %s\n", was ? "off" : "on");
}
