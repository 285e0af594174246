/*
 * Replaces the stock metronome popup with a dialog whose knobs set the click sound and volume.
 * metro_tap runs the stock button handler with in_tap raised, metro_popup holds the stock popup
 * back during that time, and metro_tap then opens the dialog or updates the open one. Turns arrive
 * in metro_value, which keeps the new value for display and as pending, and posts metro_apply to
 * write it to the stock metronome. Taps and turns renew last_touch, from which metro_still_valid
 * decides how long the dialog lives. metro_use has to supply the stock calls before the hooks run.
 */
#include "sequencer/metro.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "ui/dialog.h"
#include "ui/ktake.h"

namespace L = stock_layout;

namespace {

constexpr int kTapTempo = 53;
constexpr int kSounds = 8, kLastSound = kSounds - 1, kUnreadSound = 2, kLastVolume = 127;
constexpr int kEncoderForward = 200, kEncoderBack = 201;
constexpr int64_t kLifeMs = 2000;
constexpr int kSoundRow = 0, kVolumeRow = 2;
// 1000 + 100 * 8 = 1800, so sound 0 gives level 1800 and sound 7 gives 1807.
constexpr int kSegmentBar = 1000 + 100 * kSounds;  // plus the lit segment
constexpr double kGainAtFull = 1.9952622652053833, kFloorDb = -100;
constexpr int kTakeoverIds = 1600;  // the dialog's knob targets, by slot

const char* const kModeNames[4] = {"Off", "", "Record", "On"};
const char* const kSoundNames[kSounds] = {"Clap",        "Metroclick",  "VAZ Click",  "Shake",
                                          "Sidestick 1", "Sidestick 2", "Tambourine", "Cowbell"};

metro_stock S;
int debug;

// in_tap is up while the stock button handler runs, popup_shown records that the stock popup got
// through during it, and apply_posted is up while a posted metro_apply has not started.
std::atomic<int> in_tap, popup_shown, apply_posted;
// Sessions count this module's openings and the dialog's answers to them, one each and in order;
// `mine` is the open session, 0 for none. An answer clears only its own session: a tap can open
// the next dialog after the old one closed but before its answer ran.
std::atomic<int> sessions, answers, mine;
std::atomic<int64_t> last_touch;
// Pending values wait for metro_apply, which takes them out; shown values stay for the dialog's
// life. Without the second pair a row would fall back to the stock's old value between a turn and
// its apply. -1 means none.
std::atomic<int> pending_sound{-1}, pending_volume{-1}, shown_sound{-1}, shown_volume{-1};
// the dialog's: touched on the control-parser thread under the dialog's lock
ktake_state takes[3];
kphys_state phys[3];
ktake_state* const take_ptrs[3] = {&takes[0], nullptr, &takes[2]};  // K2 has none

int64_t now() { return S.now_ms ? S.now_ms() : now_ms64(); }
long tid() { return long(syscall(SYS_gettid)); }
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
bool question() { return S.question_active && S.question_active(); }

uintptr_t metronome() {
  uintptr_t seq = S.sequencer ? S.sequencer() : 0;
  return seq ? uintptr_t(peek_ptr(seq + L::seq_metronome)) : 0;
}
int stock_sound(uintptr_t m) { return m ? int32_t(peek_u32(m + L::metro_sound, uint32_t(-1))) : -1; }
// 0..1, or -1 when unreadable
float stock_volume(uintptr_t m) {
  float v;
  // NaN has to be caught here: both comparisons below are false for it, so it would pass the clamp
  // unchanged.
  if (!m || peek_bytes(&v, m + L::metro_volume + L::fcell_value, sizeof v) != 0 || std::isnan(v))
    return -1;
  return v < 0 ? 0 : v > 1 ? 1 : v;
}
int mode_of(uintptr_t handler) {
  uintptr_t m = handler ? uintptr_t(peek_ptr(handler + L::metrotap_metronome)) : 0;
  return m ? int32_t(peek_u32(m + L::metro_mode, uint32_t(-1))) : -1;
}
const char* mode_name(int mode) { return mode >= 0 && mode <= 3 ? kModeNames[mode] : ""; }

int takeover() {
  int m = S.takeover_mode ? S.takeover_mode() : kTakePickup;
  return m < 0 ? kTakePickup : m;
}
bool encoder(int value) { return value == kEncoderForward || value == kEncoderBack; }
int step_of(int value) { return value == kEncoderForward ? 1 : -1; }

void run_apply(void*) { metro_apply(); }
void post_apply() {
  // While an apply is queued, further turns only overwrite the pending values, so a fast turn
  // leads to one posted call that uses the latest value.
  if (!S.post || apply_posted.exchange(1)) return;
  ui_post(S.post, run_apply);
}

// The shown values are cleared so that the first turn starts from what the stock holds now. `mine`
// is set before dialog_ask so that the dialog is already known as ours when it opens; `sessions`
// advances only when the ask succeeds, because a refused dialog gets no answer and would put the
// two counts out of step.
void open_dialog(int mode) {
  pending_sound.store(-1);
  pending_volume.store(-1);
  shown_sound.store(-1);
  shown_volume.store(-1);
  for (int slot = 0; slot < 3; slot++) ktake_reset(&takes[slot], kTakeoverIds + slot);
  const int session = sessions.load() + 1;
  mine.store(session);
  dialog_spec d{};
  d.title = "Metronome";
  d.lines[0] = "Sound and volume";
  d.lines[1] = "change by turning K1-K3";
  d.b3_label = "";
  d.b3_off = 1;
  d.title_tag = mode_name(mode);
  d.knob_labels[kSoundRow] = "Sound";
  d.knob_labels[kVolumeRow] = "Metro Vol";
  d.encoder_turns = 1;
  d.still_valid = metro_still_valid;
  d.answer = metro_answer;
  d.value = metro_value;
  d.takeover = take_ptrs;
  if (dialog_ask(&d) == 0)
    sessions.store(session);
  else
    mine.store(0);
}

// A knob or encoder move of one row: the new value, or -1 for none.
int turned(int row, int value, int current, int last) {
  const int slot = row;
  // Encoder steps arrive in the same argument as knob positions and are told apart by lying
  // outside 0..127. They move by one and stop at the ends: volume 127 stays 127.
  if (encoder(value)) {
    int v = clamp(current + step_of(value), 0, last);
    // The takeover state is told of the encoder's value, as a fraction of the range, so that a
    // later knob move is judged against it.
    ktake_wrote(&takes[slot], float(v) / float(last));
    last_touch.store(now());
    return v;
  }
  // Other values give no move and leave last_touch alone, so a call that only asks for the row's
  // text does not prolong the dialog.
  if (value < 0 || value > 127) return -1;
  kphys_cc(&phys[slot], slot);
  const float at = float(current) / float(last);
  ktake_outside(&takes[slot], at);
  float out;
  int v = -1;
  // The knob counts only when ktake_knob accepts it; out is then scaled and rounded, so 0.5 on the
  // volume row is 63.5 and becomes 64. A refused move returns -1 but still renews last_touch
  // below, which keeps the dialog open while the knob is being brought to the value.
  if (ktake_knob(&takes[slot], takeover(), &phys[slot], value, last + 1, &out, at))
    v = int(std::lround(out * float(last)));
  last_touch.store(now());
  return v;
}

// The pending value must be stored before the post, since metro_apply may run as soon as it is
// queued.
void changed(std::atomic<int>& shown, std::atomic<int>& pending, int v) {
  shown.store(v);
  pending.store(v);
  post_apply();
}

}  // namespace

void metro_use(const metro_stock& stock, int debug_on) {
  S = stock;
  debug = debug_on;
}

void metro_reset() {
  for (auto* v : {&in_tap, &popup_shown, &apply_posted, &sessions, &answers, &mine}) v->store(0);
  for (auto* v : {&pending_sound, &pending_volume, &shown_sound, &shown_volume}) v->store(-1);
  last_touch.store(0);
  for (int slot = 0; slot < 3; slot++) {
    ktake_reset(&takes[slot], kTakeoverIds + slot);
    phys[slot].has_value.store(0);
  }
}

void metro_db_text(float volume, char* text, int size) {
  // Full volume gives 20 * log10(1.99526) = "+6.00 dB"; half volume gives a gain of 0.4988 and
  // "-6.04 dB". Zero never reaches log10 and takes the floor instead.
  const double h = volume, g = h * h * kGainAtFull;
  double db = g > 0 ? std::round(20 * std::log10(g) * 100) / 100 : kFloorDb;
  db += 0.0;  // a gain just under 1 rounds to -0, which reads "+0.00 dB" like 0
  if (db <= kFloorDb)
    snprintf(text, size_t(size), "-INF dB");
  else
    snprintf(text, size_t(size), "%s%.2f dB", db >= 0 ? "+" : "", db);
}

const char* metro_sound_name(int sound) { return sound >= 0 && sound < kSounds ? kSoundNames[sound] : ""; }

// Both checks are needed: `mine` stays set between the dialog's closing and its answer, and an
// open dialog may belong to another module.
int metro_pass(int note, int) { return note == kTapTempo && metro_mine() && dialog_open() ? 1 : 0; }

void metro_popup(uintptr_t popup, uintptr_t title, uintptr_t text) {
  const int tap = in_tap.load(), q = question(), open = dialog_open(), ours = metro_mine();
  // The stock popup goes through outside a tap, while a question is active, or when someone else's
  // dialog is open, since ours cannot show then.
  const bool show = !tap || q || (open && !ours);
  if (debug)
    bkn_log("metro: stock popup %s (tap %d question %d dialog %d mine %d)\n", show ? "shown" : "skipped", tap, q, open,
            ours);
  if (!show) return;
  // Tells metro_tap, still waiting for the stock handler to return, not to open a dialog on top of
  // this popup.
  if (tap) popup_shown.store(1);
  if (S.show_popup) S.show_popup(popup, title, text);
}

// The stock handler changes the mode itself; this only brackets it. The flags are set before the
// call because metro_popup is reached from inside it, and the mode is read again afterwards for
// the dialog's tag.
void metro_tap(uintptr_t handler, void (*stock)(uintptr_t)) {
  const int before = mode_of(handler);
  popup_shown.store(0);
  in_tap.store(1);
  stock(handler);
  in_tap.store(0);
  const int after = mode_of(handler);
  const bool ours = !popup_shown.load() && !question() && (!dialog_open() || metro_mine());
  if (debug)
    bkn_log("metro: mode %d -> %d, popup %s (tid %ld)\n", before, after, ours ? "ours" : "stock or none", tid());
  if (!ours) return;
  // Renewed before the dialog opens, or its first validity check would measure from an older touch
  // and could close it at once.
  last_touch.store(now());
  // An open dialog only gets the new mode name. Opening it again would discard the shown and
  // pending values and the takeover state.
  if (metro_mine() && dialog_open()) {
    dialog_set(mode_name(after), nullptr, 0);
    return;
  }
  open_dialog(after);
}

int metro_still_valid() {
  if (question()) return 0;
  return now() - last_touch.load() < kLifeMs;
}

void metro_answer(int) {
  // Answer number 3 clears `mine` only if it is still 3; if session 4 has opened meanwhile, the
  // exchange fails and leaves it alone. `own` is a plain local because a failed exchange writes
  // the found value into it.
  int own = answers.fetch_add(1) + 1;
  mine.compare_exchange_strong(own, 0);
}

// One call both takes a move and fills in the row's text and level. Each row starts from its shown
// value, or from the stock's while nothing has been turned since the dialog opened.
void metro_value(int row, int value, char* text, int size, int* level) {
  const uintptr_t m = metronome();
  if (row == kSoundRow) {
    int current = shown_sound.load();
    if (current < 0) {
      current = stock_sound(m);
      // An unreadable or out-of-range sound falls back to 2, which keeps the name lookup below
      // inside the table.
      if (current < 0 || current > kLastSound) current = kUnreadSound;
    }
    int v = turned(row, value, current, kLastSound);
    if (v >= 0 && v != current) {
      changed(shown_sound, pending_sound, v);
      current = v;
    }
    snprintf(text, size_t(size), "%s", kSoundNames[current]);
    *level = kSegmentBar + current;
  } else if (row == kVolumeRow) {
    int current = shown_volume.load();
    const float stock = stock_volume(m);
    if (current < 0) current = int(std::lround((stock < 0 ? 0 : stock) * kLastVolume));
    int v = turned(row, value, current, kLastVolume);
    if (v >= 0 && v != current) changed(shown_volume, pending_volume, v);
    const int shown = shown_volume.load();
    // Until the first turn the stock's exact value is displayed, not its rounding to 127 steps.
    const float h = shown >= 0 ? float(shown) / kLastVolume : stock < 0 ? 0 : stock;
    metro_db_text(h, text, size);
    *level = int(std::lround(h * 100));
  } else {
    *level = -1;
  }
}

void metro_apply() {
  // Cleared before the pending values are taken: a turn that comes in during this run can then
  // post another apply, where otherwise its value might be left waiting.
  apply_posted.store(0);
  const uintptr_t seq = S.sequencer ? S.sequencer() : 0;
  if (!seq) {
    pending_sound.store(-1);
    pending_volume.store(-1);
    return;
  }
  const int sound = pending_sound.exchange(-1), volume = pending_volume.exchange(-1);
  const uintptr_t m = uintptr_t(peek_ptr(seq + L::seq_metronome));
  if (!m) return;
  if (sound >= 0 && sound <= kLastSound && sound != stock_sound(m) && S.set_sound) {
    S.set_sound(m + L::metro_sound_choice, sound);
    bkn_log("metro: set sound -> %d (%s), now %d (tid %ld)\n", sound, kSoundNames[sound], stock_sound(m), tid());
  }
  if (volume >= 0 && volume <= kLastVolume && S.set_float) {
    const float want = float(volume) / kLastVolume, had = stock_volume(m);
    // An unchanged value is not written again; an unreadable volume counts as 0 here.
    if (want != (had < 0 ? 0 : had)) {
      S.set_float(m + L::metro_volume, want);
      const float now_volume = stock_volume(m);
      bkn_log("metro: set volume -> %.3f, now %d/127 (tid %ld)\n", double(want),
              int(std::lround((now_volume < 0 ? 0 : now_volume) * kLastVolume)), tid());
    }
  }
}

int metro_mine() { return mine.load() != 0; }
