// The mixer actions: five queues from the input threads to the stock UI thread, knob writes with
// soft takeover, encoder volume steps, output routes, mutes and solos as named undo steps, Solo
// Submix, Clear Mutes/Solos and the meter reset.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/peek.h"
#include "mixer/mixmeter/mixmeter.h"
#include "mixer/mixmeter/mixmeter_state.h"
#include "mixer/outroute.h"
#include "mixer/padmix/padmix.h"
#include "sequencer/undo.h"
#include "ui/ktake.h"

namespace {

// Volume, pan, output and step actions go to the four per-control queues, where newer input merges
// with what is waiting. Mute, solo, reset and clear share general_q, which holds one action at a
// time.
constexpr int kMute = 1, kSolo = 2, kVolK1 = 3, kReset = 4, kClear = 5, kOutput = 6, kVolFader = 7, kVolStep = 8,
              kPan = 9;
// The kParam ids are written with kProgram as the index, the kPad ids with the pad number as the
// index. kProgram and kParamSolo are both 257 but go into different arguments of the write.
// kFaderBits puts knob number 3 above the low eight bits of a queued volume: CC 100 from the fader
// travels as 0x364.
constexpr int kFaderBits = 0x300, kParamVolume = 7, kParamPan = 10, kParamMute = 256, kParamSolo = 257,
              kPadPan = 517, kPadLevel = 518, kPadMute = 526, kPadSolo = 527, kProgram = 257;
constexpr int kPads = 128, kClearTargets = 2104, kOutOptions = 34;

// Mailbox for one control: an input thread leaves the newest strip and value, and posted says that
// a run is already on its way to the UI thread. Any number of knob moves before that run cost one
// post. A value of -1 means nothing to apply, except in step_q, where value is a running sum and
// rests at 0.
struct queue {
  std::atomic<int> kind{0}, number{0}, value{-1}, posted{0};
};
queue volume_q, pan_q, output_q, step_q;
// Unlike the knob queues this one must not merge, since two mute presses are two toggles and not
// one newer value. While waiting is 1 the fields belong to the posted run.
struct general_queue {
  std::atomic<int> kind{0}, number{0}, action{0}, value{0}, waiting{0};
} general_q;

// stock UI thread only
ktake_state take_k1{-1, 0, -1, -1, -1, {}, 0, {}}, take_fader = take_k1, take_pan = take_k1, take_out = take_k1;

const mixmeter_stock& S() { return mixmeter_internal::stock(); }

// Tags a takeover state with the strip it was built for, so that a change of strip is noticed. Pad
// 5 gives 3 * 256 + 5 = 773; only the low eight bits of number count.
int target_id(int kind, int number) { return kind * 256 + (number & 0xFF); }

// The function pointer itself travels as the 64-bit context value. The callback gets the address
// of those bytes and copies the pointer out before calling it. Without a stock post function the
// request is dropped.
void post(void (*run)()) {
  if (!S().post) return;
  ui_post(S().post, [](void* c) {
    void (*fn)();
    memcpy(&fn, c, sizeof fn);
    fn();
  }, reinterpret_cast<uint64_t>(run));
}

void set(uintptr_t writer, uintptr_t program, int index, int id, float value) {
  if (S().set_param) S().set_param(writer, program, index, id, value);
}

// Applies one knob or fader position to a strip, on the UI thread. It looks the strip up afresh,
// since the selection or project may have changed after the input was queued, and a negative cc
// ends it before anything is touched. The takeover state decides whether the position may be
// written yet.
void knob_write(int kind, int number, int cc, int knob, int shown, ktake_state* state, bool pan, int program_param,
                int pad_param, const char* name) {
  uintptr_t writer = mixmeter_writer();
  if (!writer || cc < 0) return;
  mixer_context c;
  mixmeter_context_fill(&c);
  mixer_strip_ref r;
  if (!mixmeter_strip_lookup(&c, kind, number, &r)) return;
  const mixchan_fields& f = mixmeter_fields(kind);
  float current = mixmeter_float(r.channel, kind, pan ? f.pan : f.level);
  // Written as a negated range test so that NaN is refused along with values outside 0 to 1.
  if (!(current >= 0 && current <= 1)) return;
  int id = target_id(kind, number);
  // The takeover state belongs to the physical control, not to the strip. On the same strip it is
  // told the current value, so a change made elsewhere can be taken into account; on another strip
  // it starts again, or the old strip's pickup would carry over.
  if (state->target_id == id) ktake_outside(state, current);
  else ktake_reset(state, id);
  // While the state holds a value it wrote, that value is the reference for the next move;
  // otherwise the value read from the strip is.
  float reference = state->written >= 0 ? state->written : current;
  padmix_kshow(shown, state);
  // Knob 3 is the fader and follows the fader takeover setting, the other knobs the parameter
  // setting. A missing getter gives mode 0.
  int mode = knob == 3 ? (S().fader_takeover ? S().fader_takeover() : 0) : (S().param_takeover ? S().param_takeover() : 0);
  float out = 0;
  // A position that has not taken over, or that differs from the reference by less than 0.0001,
  // ends here without a write. One controller step is about 0.0079, so real moves pass.
  if (!ktake_knob(state, mode, padmix_kphys(knob), cc, 0, &out, reference) || std::fabs(out - reference) < 0.0001f) return;
  // A pad's value lives in its program under the pad's own index, while a track, submix or master
  // value uses the index for the whole program.
  bool pad = kind == 3;
  set(writer, r.program, pad ? number : kProgram, pad ? pad_param : program_param, out);
  // Must follow each write, since the next call takes its reference from what is recorded here.
  ktake_wrote(state, out);
  if (S().debug)
    bkn_log("mixmeter: strip %d/%d %s %.3f -> %.3f (%s %d, mode %d)\n", kind, number, name, reference, out,
            knob == 0 ? "K1" : knob == 1 ? "K2" : "FADER", cc, mode);
}

// Wraps a single parameter write in a named undo group. The group is closed only if opening it
// reported success, so a failed open leaves the write in place but no unmatched close.
void undo_write(uintptr_t writer, const char* verb, const char* object, uintptr_t program, int index, int id,
                float value) {
  char name[64];
  undo_name(name, sizeof name, verb, object);
  int open = mixmeter_internal::group(writer, name);
  set(writer, program, index, id, value);
  if (open) mixmeter_internal::group_done();
}

// Toggles solo on whatever feeds submix s. If every target is already soloed, all of them are
// cleared; otherwise only the ones not yet soloed are set. States 1, 0, 1 give one write, to the
// middle target; states 1, 1 give two writes of 0.
void solo_submix(uintptr_t writer, const mixer_context& c, int s) {
  // The pad routes are refreshed before the targets are collected, so that the targets are worked
  // out from present routing.
  mixmeter_pad_routes(&c);
  // The list is static and therefore shared between calls, which relies on this running on the UI
  // thread alone.
  static solo_target t[kSoloTargets];
  int n = mixmeter_submix_targets(&c, s - 1, t);
  // Starting from n > 0 keeps an empty list from counting as fully soloed.
  int all = n > 0;
  for (int i = 0; i < n && all; i++) all = t[i].state == 1;
  if (n == 0) {
    bkn_log("mixmeter: Solo Submix %d: nothing reaches it\n", s);
    return;
  }
  char name[64];
  snprintf(name, sizeof name, "%s Submix %d", all ? "Unsolo" : "Solo", s);
  int open = mixmeter_internal::group(writer, name);
  int writes = 0;
  for (int i = 0; i < n; i++)
    if (t[i].state == all) set(writer, t[i].program, t[i].target, t[i].param, all ? 0.0f : 1.0f), writes++;
  if (open) mixmeter_internal::group_done();
  // The remembered submix solo state is the opposite of what was found: after a Solo it is on,
  // after an Unsolo it is off.
  mixmeter_set_submix_solo(s, !all);
  bkn_log("mixmeter: %s: %d targets, %d writes in one group\n", name, n, writes);
}

// One switch to turn off. A target of -1 marks a track mute, where object is the track; with any
// other target, object is a program and target is the pad or kProgram.
struct clear_target {
  uintptr_t object;
  int32_t target, param;
};

// Collects everything that is on, then writes it off in one undo group. Collecting first means
// that no empty undo step is opened when nothing is set. View 2 covers the pads of the current
// drum program, view 1 the tracks and submixes; any other view finds nothing.
void clear_ms(uintptr_t writer, const mixer_context& c, int view) {
  static clear_target t[kClearTargets];
  int n = 0;
  const mixmeter_stock& s = S();
  // Entries past the capacity are dropped. A program used by two tracks is added once for each,
  // and the second write merely repeats the zero.
  auto add = [&](uintptr_t object, int target, int param) {
    if (n < kClearTargets) t[n++] = {object, target, param};
  };
  // Pads without an instrument are skipped. The mutes argument decides whether pad mutes are
  // cleared along with pad solos.
  auto pad_scan = [&](uintptr_t program, bool mutes) {
    for (int pad = 0; pad < kPads; pad++) {
      uintptr_t instr = s.pad_instr ? s.pad_instr(program, pad) : 0;
      if (!instr) continue;
      if (mutes && mixmeter_flag(instr, 3, s.pad.mute)) add(program, pad, kPadMute);
      if (mixmeter_flag(instr, 3, s.pad.solo)) add(program, pad, kPadSolo);
    }
  };
  // The first word of the program object is its vtable pointer, which tells a drum program from
  // the other program types.
  bool drum = c.program && peek_ptr(c.program) == s.drum_vtable;
  if (view == 2 && drum) {
    pad_scan(c.program, true);
  } else if (view == 1) {
    for (int k = 0; k < c.track_count; k++) {
      if (s.track_muted && s.track_muted(c.tracks[k])) add(c.tracks[k], -1, kParamMute);
      uintptr_t p = s.track_program ? s.track_program(c.tracks[k]) : 0;
      if (!p) continue;
      if (mixmeter_flag(p + s.program_channel, 0, s.program.solo)) add(p, kProgram, kParamSolo);
      // From the track view pad solos are cleared but pad mutes stay as they are; those are
      // cleared from the pad view.
      pad_scan(p, false);
    }
    for (int j = 0; j < c.submix_count; j++)
      if (mixmeter_flag(c.submixes[j] + s.program_channel, 1, s.program.mute)) add(c.submixes[j], kProgram, kParamMute);
  }
  if (n == 0) {
    bkn_log("mixmeter: Clear M/S: nothing to clear\n");
    return;
  }
  // C2 A0 is a no-break space in UTF-8. A hex escape runs on through every hex digit, so it ends
  // here only because M is not one; a word starting with A to F in its place would be swallowed.
  int open = mixmeter_internal::group(writer, "Clear\xC2\xA0Mutes/Solos ");
  for (int i = 0; i < n; i++) {
    // Track mutes have a stock writer of their own, unlike the rest, which are plain parameter
    // writes of 0.
    if (t[i].target == -1) {
      if (s.track_mute_write) s.track_mute_write(writer, t[i].object, 0);
    } else {
      set(writer, t[i].object, t[i].target, t[i].param, 0.0f);
    }
  }
  if (open) mixmeter_internal::group_done();
  bkn_log("mixmeter: Clear M/S (view %d): %d writes in one group\n", view, n);
}

// Toggles by reading the present flag and writing its opposite, so each call depends on the state
// at the time it runs. Pads are handled first, then submix solo, track mute and grouped submix
// mute, each with its own way of writing. Track solo and ungrouped submix mute reach the plain
// parameter write at the end.
void mute_or_solo(int kind, int number, int action) {
  uintptr_t writer = mixmeter_writer();
  mixer_context c;
  mixmeter_context_fill(&c);
  mixer_strip_ref r;
  if (!writer || !mixmeter_strip_lookup(&c, kind, number, &r)) {
    bkn_log("mixmeter: action %d on strip %d/%d refused (cf %p)\n", action, kind, number, reinterpret_cast<void*>(writer));
    return;
  }
  const mixmeter_stock& s = S();
  bool mute = action == kMute;
  char object[16];
  if (kind == 3) {
    int flag = mixmeter_flag(r.channel, 3, mute ? s.pad.mute : s.pad.solo);
    mixmeter_label(3, number, object, sizeof object);
    undo_write(writer, mute ? (flag ? "Unmute" : "Mute") : (flag ? "Unsolo" : "Solo"), object, r.program, number,
               mute ? kPadMute : kPadSolo, flag ? 0.0f : 1.0f);
    bkn_log("mixmeter: pad %d %s %s\n", number, mute ? "mute" : "solo", flag ? "off" : "on");
    return;
  }
  // Soloing a submix means soloing the strips routed to it, so no solo flag of the submix itself
  // is written.
  if (kind == 1 && !mute) return solo_submix(writer, c, number);
  if (kind == 2 || kind == 4) return;
  if (kind == 0 && mute) {
    int muted = s.track_muted ? s.track_muted(r.track) : 0;
    char name[64];
    snprintf(object, sizeof object, "T%02d", number);
    undo_name(name, sizeof name, muted ? "Unmute" : "Mute", object);
    // The mute and its linked value go into one group, so that a single undo takes back both.
    int open = mixmeter_internal::group(writer, name);
    if (s.track_mute_write) s.track_mute_write(writer, r.track, !muted);
    if (s.track_mute_link) s.track_mute_link(writer, r.track, muted ? 0.0f : 1.0f);
    if (open) mixmeter_internal::group_done();
    bkn_log("mixmeter: track %d mute %s\n", number, muted ? "off" : "on");
    return;
  }
  // A result of 0 means that the submix is in no mute group and is toggled alone further down.
  int g = kind == 1 && mute && s.submixgrp ? s.submixgrp(number) : 0;
  if (kind == 1 && mute && g != 0) {
    int flag = mixmeter_flag(r.channel, 1, s.program.mute);
    char name[64];
    snprintf(object, sizeof object, "Submix %d", number);
    undo_name(name, sizeof name, flag ? "Unmute" : "Mute", object);
    int open = mixmeter_internal::group(writer, name);
    for (int i = 1; i <= c.submix_count; i++) {
      uintptr_t p = c.submixes[i - 1];
      // The pressed submix is included by its number, the others only if they share the group and
      // are in the same state. With submixes 2 and 4 in group 1, both unmuted, muting 2 mutes
      // both; if 4 is already muted, it is left alone.
      bool with = i == number || ((s.submixgrp ? s.submixgrp(i) : 0) == g &&
                                  mixmeter_flag(p + s.program_channel, 1, s.program.mute) == flag);
      if (with) set(writer, p, kProgram, kParamMute, flag ? 0.0f : 1.0f);
    }
    if (open) mixmeter_internal::group_done();
    bkn_log("mixmeter: submix %d mute %s with Mute Grp %d\n", number, flag ? "off" : "on", g);
    return;
  }
  int flag = mixmeter_flag(r.channel, kind, mute ? s.program.mute : s.program.solo);
  if (kind == 0) snprintf(object, sizeof object, "T%02d", number);
  else snprintf(object, sizeof object, "Submix %d", number);
  undo_write(writer, mute ? (flag ? "Unmute" : "Mute") : (flag ? "Unsolo" : "Solo"), object, r.program, kProgram,
             mute ? kParamMute : kParamSolo, flag ? 0.0f : 1.0f);
  bkn_log("mixmeter: %s %d %s %s\n", kind == 0 ? "track" : "submix", number, mute ? "mute" : "solo", flag ? "off" : "on");
}

// The value is stored before posted is raised. The run lowers posted before it reads, so a value
// arriving after that finds 0 here and posts a run of its own.
void queue_knob(queue& q, void (*run)(), int kind, int number, int value) {
  q.value.store(value);
  int was = q.posted.exchange(1);
  q.kind.store(kind), q.number.store(number);
  if (!was) post(run);
}

}  // namespace

namespace mixmeter_internal {
// Puts queues and takeover states back to empty. step_q gets 0 instead of -1 because its value is
// a sum, and -1 would count as one step down.
void forget_queues() {
  for (queue* q : {&volume_q, &pan_q, &output_q, &step_q}) q->kind = 0, q->number = 0, q->value = -1, q->posted = 0;
  step_q.value = 0;
  general_q.waiting = 0;
  for (ktake_state* t : {&take_k1, &take_fader, &take_pan, &take_out}) *t = ktake_state{-1, 0, -1, -1, -1, {}, 0, {}};
  forget_midi();
}
}  // namespace mixmeter_internal

// Entry point for the input threads: it touches just the atomics and posts the work, leaving
// strips and takeover states to the UI thread.
void mixmeter_action(int kind, int number, int action, int value) {
  if (!mixmeter_installed()) return;
  if (kind == 4 && (action == kMute || action == kSolo || action == kOutput || action == kPan)) return;
  switch (action) {
    case kVolK1:
    case kVolFader: return queue_knob(volume_q, mixmeter_run_volume, kind, number, value + (action == kVolFader ? kFaderBits : 0));
    case kOutput: return queue_knob(output_q, mixmeter_run_output, kind, number, value);
    case kPan: return queue_knob(pan_q, mixmeter_run_pan, kind, number, value);
    case kVolStep: {
      // Steps for the same strip add up, so three quick clicks become one write of +3. A change of
      // strip drops the sum, or steps meant for the old strip would move the new one.
      if (kind != step_q.kind.load() || number != step_q.number.load()) step_q.value.store(0);
      step_q.value.fetch_add(value);
      int was = step_q.posted.exchange(1);
      step_q.kind.store(kind), step_q.number.store(number);
      if (!was) post(mixmeter_run_volume_step);
      return;
    }
    default:
      // An action that comes while another waits is dropped, since storing it would overwrite the
      // fields the posted run has yet to read.
      if (general_q.waiting.exchange(1)) {
        bkn_log("mixmeter: action %d dropped (one is still waiting)\n", action);
        return;
      }
      general_q.kind.store(kind), general_q.number.store(number), general_q.action.store(action),
          general_q.value.store(value);
      // Posted last, so the run finds all four fields in place.
      post(mixmeter_run_action);
  }
}

void mixmeter_run_volume() {
  volume_q.posted.store(0);
  int kind = volume_q.kind.load(), number = volume_q.number.load(), v = volume_q.value.load();
  // Splits what mixmeter_action packed: 0x364 gives knob 3 and CC 100. A negative value is passed
  // on unsplit so that knob_write refuses it.
  int knob = (v < 0 ? 0 : v) >> 8, cc = v < 0 ? v : v & 0xFF;
  knob_write(kind, number, cc, knob, 0, knob == 3 ? &take_fader : &take_k1, false, kParamVolume, kPadLevel, "volume");
}

void mixmeter_run_pan() {
  pan_q.posted.store(0);
  knob_write(pan_q.kind.load(), pan_q.number.load(), pan_q.value.load(), 1, 1, &take_pan, true, kParamPan, kPadPan, "pan");
}

void mixmeter_run_volume_step() {
  step_q.posted.store(0);
  int kind = step_q.kind.load(), number = step_q.number.load();
  // Reading and zeroing in one operation means that a step added at the same moment is either in
  // this sum or left for the next run.
  int steps = step_q.value.exchange(0);
  uintptr_t writer = mixmeter_writer();
  if (!writer || steps == 0) return;
  mixer_context c;
  mixmeter_context_fill(&c);
  mixer_strip_ref r;
  if (!mixmeter_strip_lookup(&c, kind, number, &r)) return;
  float level = mixmeter_float(r.channel, kind, mixmeter_fields(kind).level);
  if (!(level >= 0 && level <= 1)) return;
  // One encoder step is 0.01: 0.50 with +3 becomes 0.53, and 0.995 with +1 stops at 1.0. At either
  // end the level no longer changes and the next line skips the write.
  float now = std::clamp(level + float(steps) / 100.0f, 0.0f, 1.0f);
  if (std::fabs(now - level) < 0.0001f) return;
  set(writer, r.program, kind == 3 ? number : kProgram, kind == 3 ? kPadLevel : kParamVolume, now);
  if (S().debug) bkn_log("mixmeter: strip %d/%d volume %.3f -> %.3f (encoder %+d)\n", kind, number, level, now, steps);
}

// Turns a knob position into one entry of the list of outputs that the strip may use. Kinds 0, 1
// and 3 alone have a route to set here.
void mixmeter_run_output() {
  output_q.posted.store(0);
  int kind = output_q.kind.load(), number = output_q.number.load(), cc = output_q.value.load();
  if (cc < 0 || (kind != 0 && kind != 1 && kind != 3)) return;
  mixer_context c;
  mixmeter_context_fill(&c);
  mixer_strip_ref r;
  if (!mixmeter_strip_lookup(&c, kind, number, &r)) return;
  const mixmeter_stock& s = S();
  // The option list numbers its strip kinds differently: pad 0, track 1, submix 2.
  int okind = kind == 3 ? 0 : kind == 0 ? 1 : 2;
  outroute_option options[kOutOptions];
  int n = s.out_options ? s.out_options(okind, options, kOutOptions) : 0;
  if (n <= 0) return;
  uintptr_t strip = r.channel + mixmeter_fields(kind).strip;
  int cur = s.out_index ? s.out_index(options, n, strip) : -1;
  int id = target_id(kind, number);
  if (take_out.target_id != id) ktake_reset(&take_out, id);
  padmix_kshow(2, &take_out);
  int next;
  // A single option leaves no choice. When the present route is not in the list there is nothing
  // to take over from, so the knob position is scaled directly: CC 64 of 127 with 5 options gives
  // 2.02, rounded to index 2, and CC 127 gives the last, 4. Otherwise the takeover decides.
  if (n == 1) next = 0;
  else if (cur < 0) next = int(lroundf(float(cc) / 127.0f * float(n - 1)));
  else next = ktake_index(&take_out, s.param_takeover ? s.param_takeover() : 0, padmix_kphys(2), cc, cur, n);
  // Also filters out a knob that still sits on the present output, so that the route is not
  // rewritten on every small move.
  if (next < 0 || next == cur || next >= n) return;
  unsigned char record[64] = {};
  if (s.out_write) s.out_write(reinterpret_cast<uintptr_t>(record), &options[next]);
  if (s.set_output_route) s.set_output_route(r.channel + mixmeter_fields(kind).route, record);
  bkn_log("mixmeter: %s %d output := (%d,%d) bitmap %d\n", kind == 3 ? "pad" : kind == 0 ? "track" : "submix", number,
          options[next].type, options[next].index, options[next].channels);
}

void mixmeter_run_action() {
  int kind = general_q.kind.load(), number = general_q.number.load(), action = general_q.action.load(),
      value = general_q.value.load();
  // Released only after all four fields are copied; any earlier, a new action could change them
  // halfway through the read.
  general_q.waiting.store(0);
  if (action == kReset) {
    // A negative kind resets all the meters and rearms the input, kind 4 only rearms the input,
    // and any other kind resets the one strip looked up.
    if (kind == 4 || kind < 0) mixmeter_input_rearm();
    if (kind < 0) return mixmeter_reset_held();
    if (kind == 4) return;
    mixer_context c;
    mixmeter_context_fill(&c);
    mixer_strip_ref r;
    if (mixmeter_strip_lookup(&c, kind, number, &r) && S().meter_reset)
      S().meter_reset(r.channel + mixmeter_fields(kind).users);
    return;
  }
  if (action == kClear) {
    uintptr_t writer = mixmeter_writer();
    if (!writer) return;
    mixer_context c;
    mixmeter_context_fill(&c);
    return clear_ms(writer, c, value);
  }
  if (action == kMute || action == kSolo) return mute_or_solo(kind, number, action);
  // the general queue carries mutes, solos, resets and clears alone
  bkn_log("mixmeter: action %d on strip %d/%d dropped (no such action)\n", action, kind, number);
}
