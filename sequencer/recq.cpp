/*
 * Snaps recorded ticks to the Time Correct grid and lets the user change strength, swing and grid
 * from a dialog or, on the step edit screen, with K2. Dialog turns wait in the dlg_ values until
 * B3 confirms them into the q_ values; K2 stores its grid there directly. A posted recq_ui_step
 * then takes the q_ values and writes them to the stock objects. The record, division and repeat
 * redirects use the user's own grid while the zoom holds the stock one, and otherwise call the
 * stock. recq_use has to fill S first.
 */
#include "sequencer/recq.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/settings.h"
#include "ui/dialog.h"
#include "ui/ktake.h"

namespace L = stock_layout;

// Label, length in ticks and triplet flag, indexed by the Time Correct value. A bar is 3840 ticks,
// so 1/16 is 240, and a triplet is two thirds of its plain grid: 1/16T is 160.
const time_correct_grid time_correct_grids[kTimeCorrectValues] = {
    {"Bar", 3840, 0},  {"1/4", 960, 0},   {"1/4T", 640, 1}, {"1/8", 480, 0},   {"1/8T", 320, 1},
    {"1/16", 240, 0},  {"1/16T", 160, 1}, {"1/32", 120, 0}, {"1/32T", 80, 1},  {"1/64", 60, 0},
    {"1/64T", 40, 1},  {"", 1, 0},        {"", 2560, 1},    {"1/2", 1920, 0},  {"1/2T", 1280, 1},
};

namespace {

// The dialog offers values up to kLastUserValue; the table and qset go on to kLastValue.
constexpr int kBar = 0, kNoSwingValue = 12, kLastValue = 14, kLastUserValue = 10;
constexpr int kK2 = 17, kB1 = 12, kB3 = 14;
constexpr int kStepEditGrids[] = {3, 5, 7};  // 1/8, 1/16, 1/32
constexpr int kStepEditCount = 3;
constexpr int64_t kDialogLifeMs = 2000, kK2MemoryMs = 999;
constexpr int kSwingMin = 50, kSwingMax = 75, kStrengthMax = 100;
constexpr int kEncoderForward = 200, kEncoderBack = 201;
constexpr int kRingSize = 16;

recq_stock S;
int debug;

// Values -1: none.
std::atomic<int> pending_strength{-1};  // for a quantiser not found yet
// The unset mark has to be -1, since 0 is a real choice: no strength, or the Bar grid.
std::atomic<int> dlg_strength{-1}, dlg_swing{-1}, dlg_tc{-1}, dlg_changed, dlg_turned;
std::atomic<int> q_strength{-1}, q_swing{-1}, q_tc{-1};
// step_posted keeps a single step in the queue, mine marks the open dialog as this module's, and
// held has one bit for each of B1 to B3.
std::atomic<int> step_posted, mine, held;
std::atomic<int64_t> toggle_ms;
std::atomic<int> last_k2{-1}, k2_index{-1};
std::atomic<int64_t> k2_ms;
ktake_state k2_take{0, 0, -1, -1, -1, {}, 0, {}};  // control thread only

enum snap_kind { kRec, kDivs, kRepeat, kTc, kKinds };
const char* const kKindNames[kKinds] = {"rec", "nrdivs", "nrsnap", "tc"};
struct redirect_counts {
  std::atomic<int> zoom, checked, mismatch;
} counts[kKinds];
struct ring_entry {
  std::atomic<uint32_t> kind;
  std::atomic<int64_t> in, out;
} ring[kRingSize];
std::atomic<uint32_t> ring_next;
bool swing_saved;
float saved_swing;

int64_t now() { return S.now_ms ? S.now_ms() : now_ms64(); }
int grid_ticks(int v) { return v >= 0 && v <= kLastValue ? time_correct_grids[v].ticks : 0; }
const char* grid_label(int v) { return v >= 0 && v <= kLastValue ? time_correct_grids[v].label : ""; }
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

uintptr_t controller() { return S.controller ? S.controller() : 0; }
// Looked up through the controller on every call and not cached; 0 while either of them is
// missing.
uintptr_t quantiser() {
  uintptr_t c = controller();
  return c ? uintptr_t(peek_ptr(c + L::stepedit_quantiser)) : 0;
}
uintptr_t holder() {
  uintptr_t c = controller();
  return c ? uintptr_t(peek_ptr(c + L::stepedit_tc_holder)) : 0;
}
int holder_value(uintptr_t h) { return h ? int32_t(peek_u32(h + L::tcholder_value, uint32_t(-1))) : -1; }

float read_f32(uintptr_t at, float dflt) {
  float f;
  return peek_bytes(&f, at, sizeof f) == 0 ? f : dflt;
}
// -1 when the settings can't be read. Callers test for 1, so unreadable counts as not quantising.
int on_bit(uintptr_t q) {
  uintptr_t settings = q ? uintptr_t(peek_ptr(q + L::quant_settings)) : 0;
  uint8_t flags;
  if (!settings || peek_bytes(&flags, settings + L::qsettings_flags, 1) != 0) return -1;
  return flags & 1;
}
recq_quantiser read_q(uintptr_t q) {
  return {on_bit(q) == 1, read_f32(q + L::quant_swing + L::fcell_value, 0),
          int32_t(peek_u32(q + L::quant_tick_offset, 0))};
}
// An unreadable window or strength counts as 100, which means every note is caught and pulled
// fully onto the grid.
float window_of(uintptr_t q) { return read_f32(q + L::quant_window + L::fcell_value, 100); }
float strength_of(uintptr_t q) { return read_f32(q + L::quant_strength + L::fcell_value, 100); }
// Swing is stored as 0 to 1 and shown as 50 to 75 %: 0.52 gives 63.
int swing_percent(float swing) { return int(std::lround(swing * 25 + 50)); }

int grid_list(int* out) { return recq_grid_list(S.hide_triplets ? S.hide_triplets() : 0, out); }

void post_step();

// ---- snap redirects ----

void remember(snap_kind kind, int64_t in, int64_t out) {
  if (!debug) return;
  ring_entry& e = ring[ring_next.fetch_add(1) % kRingSize];
  e.kind.store(kind);
  e.in.store(in);
  e.out.store(out);
}

void check(snap_kind kind, int64_t stock, int64_t ours) {
  if (!debug) return;
  counts[kind].checked.fetch_add(1);
  if (stock != ours) counts[kind].mismatch.fetch_add(1);
}

// The user's Time Correct while the zoom holds the stock one, else -1.
int zoom_user() {
  int u = S.tc_user ? S.tc_user() : -1;
  if (u < 0 || u > kLastUserValue || !S.tc_holder || !S.tc_ours) return -1;
  uintptr_t h = holder();
  return h && h == S.tc_holder() && S.tc_ours(holder_value(h)) ? u : -1;
}

// v must be a valid table index, as grid_ticks gives 0 for others and this divides by it. 1/16
// gives 16, 1/4T gives 6.
float divisions_of(int v) { return float(3840 / grid_ticks(v)); }

// ---- the dialog ----

const char* tag(int on) { return on ? "On" : "Off"; }

// An untouched dialog goes 2 seconds after the last toggle, one with a turned knob stays, and a
// stock question ends either at once.
int still_valid() {
  if (S.question_active && S.question_active()) return 0;
  return dlg_turned.load() || now() - toggle_ms.load() <= kDialogLifeMs;
}

// The value turned in the dialog wins, then the user's own, and the stock holder comes last
// because the zoom may have put its own grid there.
int current_tc() {
  int v = dlg_tc.load();
  if (v >= 0) return v;
  int u = S.tc_user ? S.tc_user() : -1;
  return u >= 0 ? u : holder_value(holder());
}

int step_of(int value) { return value == kEncoderForward ? 1 : -1; }
// Encoder steps share the value argument with knob positions; 200 and 201 lie above the knob's 0
// to 127.
bool encoder(int value) { return value == kEncoderForward || value == kEncoderBack; }

void open_dialog(int on) {
  static const char* const kLines[3] = {"Moves recorded notes", "onto the grid.", "Turn K1-K3, push Do It!"};
  dialog_spec d{};
  d.title = "REC QUANTIZE";
  for (int i = 0; i < 3; i++) d.lines[i] = kLines[i];
  d.b3_label = "Do It!";
  d.b3_highlight = 1;
  d.title_tag = tag(on);
  d.knob_labels[0] = "Swing";
  d.knob_labels[1] = "Q Str";
  d.knob_labels[2] = "Q";
  d.labels_after_turn = 1;
  d.knob_style = 1;
  d.encoder_turns = 1;
  d.still_valid = still_valid;
  d.answer = recq_answer;
  d.value = recq_value;
  // Set before the dialog opens, so that recq_popup never takes it for somebody else's, and taken
  // back when the dialog is refused.
  mine.store(1);
  if (dialog_ask(&d) != 0) mine.store(0);
}

// Callers check S.set_float first; it is called here without a test.
void apply_strength(uintptr_t q, int n) {
  const float old = strength_of(q);
  if (old == float(n)) return;
  S.set_float(q + L::quant_strength, float(n));
  bkn_log("recq: Strength %.0f -> %d\n", double(old), n);
}

void run_step(void*) { recq_ui_step(); }

void post_step() {
  // While a step is queued no second one is posted, as the queued step will pick up the newest
  // values.
  if (!S.post || step_posted.exchange(1)) return;
  ui_post(S.post, run_step);
}

void run_pending(void*) {
  int n = pending_strength.load();
  uintptr_t q = quantiser();
  if (n < 0 || !q || !S.set_float) return;
  apply_strength(q, n);
  // Clears only the strength just applied: a newer one stored meanwhile differs from n and stays
  // pending.
  pending_strength.compare_exchange_strong(n, -1);
}

}  // namespace

// ---- grid arithmetic ----

int64_t recq_snap(const recq_quantiser& q, int64_t t, int v, float divisions, float window, float strength) {
  // Works on the absolute tick and puts the sign back at the end, so -130 mirrors 130. A division
  // of 960 means not quantising, the same value recq_on_snap_divs returns for it.
  const int d = int(divisions);
  if (d == 0 || d == 960 || !q.on) return t;
  const int64_t step = 3840 / d, half = step / 2;
  // More than 3840 divisions would make the step 0, and the next lines divide by it.
  if (step <= 0) return t;
  const int64_t a = t < 0 ? -t : t;
  const int64_t k = (a + half - 1) / step;
  int64_t g = k * step;
  const int64_t off = g > a ? g - a : a - g;
  // The window is a percentage of half a step. At 50 with step 240 it reaches 60 ticks, so a note
  // 61 ticks off stays where it was played.
  if (window != 100 && window / 100.0f * float(half) < float(off)) return t;
  // Only odd lines are delayed, by up to half a step. The constants round the delay down: 60.9
  // ticks become 60, while an exact 60 stays 60.
  if (q.swing != 0 && v != kBar && v != kNoSwingValue && (k & 1))
    g += std::lround(q.swing * float(half) - 0.5f + 0.0001f);
  // Strength scales the move but not the offset. With step 240, no swing or offset and strength
  // 50, tick 130 moves half of its 110 ticks towards 240 and lands on 185.
  const int64_t r = a + q.offset + int64_t(std::trunc(strength * float(g - a) / 100.0f));
  return t < 0 ? -r : r;
}

int recq_grid_list(int hide_triplets, int* out) {
  static constexpr int kPlain[] = {0, 1, 3, 5, 7, 9};
  // out needs room for 11 values. They run from coarse to fine, which recq_pos depends on.
  int n = 0;
  if (hide_triplets)
    for (int v : kPlain) out[n++] = v;
  else
    for (int v = 0; v <= kLastUserValue; v++) out[n++] = v;
  return n;
}

// The setting itself: the step screen's grid FADER asks without Rec Quantize installed.
int recq_step_list(int* out) { return recq_grid_list(settings_hide_triplets(), out); }

int recq_pos(const int* list, int count, int value) {
  if (value > kLastValue) return -1;
  if (count <= 0) return 0;
  // Picks the last entry at least as long as the value, so a grid missing from the list falls to
  // the next coarser one: 1/16T without triplets gives 1/16. A negative value has 0 ticks and
  // gives the last entry.
  const int ticks = grid_ticks(value);
  int pos = 0;
  for (int i = 0; i < count; i++)
    if (grid_ticks(list[i]) >= ticks) pos = i;
  return pos;
}

int recq_k2_index(int value) {
  // Sorts any grid into K2's three positions by length: 1/16T counts as 1/16 and 1/8T as 1/8. Bar,
  // the quarter grids and the half grids give -1.
  const int ticks = grid_ticks(value);
  if (ticks <= 120) return 2;
  if (ticks <= 240) return 1;
  return value >= 3 && value <= 11 ? 0 : -1;
}

void recq_use(const recq_stock& stock, int debug_on) {
  S = stock;
  debug = debug_on;
}

void recq_reset() {
  for (auto* v : {&pending_strength, &dlg_strength, &dlg_swing, &dlg_tc, &q_strength, &q_swing, &q_tc, &last_k2,
                  &k2_index})
    v->store(-1);
  for (auto* v : {&dlg_changed, &dlg_turned, &step_posted, &mine, &held}) v->store(0);
  toggle_ms.store(0);
  k2_ms.store(0);
  ktake_reset(&k2_take, 0);
  for (auto& c : counts) c.zoom.store(0), c.checked.store(0), c.mismatch.store(0);
  ring_next.store(0);
  swing_saved = false;
}

// ---- input ----

void recq_note(int note, int velocity) {
  if (note < kB1 || note > kB3) return;
  const int bit = 1 << (note - kB1);
  if (velocity > 0)
    held.fetch_or(bit);
  else
    held.fetch_and(~bit);
}

int recq_cc(int controller, int value, int shift, int erase) {
  if (controller != kK2) return 0;
  // Stored even when the event is then left to the stock, so a later takeover knows where the knob
  // was.
  const int previous = last_k2.exchange(value);
  // Returning 0 leaves K2 to the stock. The module takes it only with triplets hidden, on the step
  // edit screen and with no modifier or B button held.
  if (shift || erase || held.load() || !S.hide_triplets || !S.hide_triplets()) return 0;
  if (!S.on_step_edit || !S.on_step_edit()) return 0;
  const int c = current_tc();
  if (c < 0 || c > kLastValue) return 0;
  const int w = recq_k2_index(c);
  const int64_t t = now();
  int target = k2_index.load();
  // For 999 ms after its own change the module trusts its remembered index, as the posted step may
  // not have reached the stock yet. After that the real grid counts again and the takeover is told
  // it was set from outside.
  if (target < 0 || t - k2_ms.load() > kK2MemoryMs) {
    target = w > 0 ? w : 0;
    ktake_outside(&k2_take, float(target) / 2);
  }
  k2_take.last_knob = previous < 0 ? -1.0f : float(previous) / 127;
  const int mode = S.takeover_mode ? S.takeover_mode() : kTakePickup;
  float out = 0;
  if (!ktake_apply(&k2_take, mode < 0 ? kTakePickup : mode, kStepEditCount, &out, float(value) / 127,
                   float(target) / 2))
    return 1;
  // Three positions lie at 0, 0.5 and 1: an output of 0.3 becomes index 1, which is 1/16, and is
  // written back as 0.5.
  const int index = clamp(int(std::lround(out * 2)), 0, kStepEditCount - 1);
  ktake_wrote(&k2_take, float(index) / 2);
  if (index == target) return 1;
  k2_index.store(index);
  k2_ms.store(t);
  q_tc.store(kStepEditGrids[index]);
  post_step();
  return 1;
}

// ---- the toggles and the dialog ----

int recq_on_bit() { return on_bit(quantiser()); }

void recq_toggled(int before, int after) {
  if (debug) bkn_log("recq: toggle %d -> %d (tid %ld)\n", before, after, long(syscall(SYS_gettid)));
  // A negative state is an unreadable one and opens nothing.
  if (before == after || after < 0) return;
  toggle_ms.store(now());
  // A toggle with the dialog already open changes only its On/Off tag and keeps the values turned
  // so far; the new toggle time also prolongs it.
  if (mine.load() && dialog_open()) {
    dialog_set(tag(after), nullptr, 0);
    return;
  }
  dlg_strength.store(-1);
  dlg_swing.store(-1);
  dlg_tc.store(-1);
  dlg_changed.store(0);
  dlg_turned.store(0);
  open_dialog(after);
}

void recq_popup(uintptr_t popup, uintptr_t title, uintptr_t text) {
  // The stock popup is dropped because this module's dialog takes its place. It still shows when a
  // question or another dialog is up.
  const int question = S.question_active && S.question_active();
  const int other = dialog_open() && !mine.load();
  const bool shown = question || other;
  if (debug)
    bkn_log("recq: stock popup %s (question %d dialog %d mine %d)\n", shown ? "shown" : "skipped", question,
            dialog_open(), mine.load());
  if (shown && S.show_popup) S.show_popup(popup, title, text);
}

void recq_answer(int answer) {
  mine.store(0);
  // the pending values live as long as the dialog: K2 goes back to the user's Time Correct
  const int n = dlg_strength.exchange(-1), p = dlg_swing.exchange(-1), v = dlg_tc.exchange(-1);
  const int turned = dlg_changed.exchange(0);
  // Any answer but B3, or B3 with nothing turned, discards the values just taken.
  if (answer != kAnswerB3 || !turned) return;
  int any = 0;
  if (n >= 0) q_strength.store(n), any = 1;
  if (p >= 0) q_swing.store(p), any = 1;
  if (v >= 0) q_tc.store(v), any = 1;
  if (any) post_step();
}

void recq_value(int row, int value, char* text, int size, int* level) {
  // -1 only asks for the text and level; any other value is a turn.
  const bool change = value != -1;
  const uintptr_t q = quantiser();
  if (row == 2) {
    int list[kLastUserValue + 1];
    const int count = grid_list(list);
    int current = current_tc();
    if (change) {
      // An encoder moves one entry; a knob spreads its range over the list, so with 6 grids 64
      // gives entry 3 and 127 gives entry 5.
      int pos = encoder(value) ? recq_pos(list, count, current) + step_of(value) : value * count / 128;
      pos = clamp(pos, 0, count - 1);
      current = list[pos];
      dlg_tc.store(current);
    }
    snprintf(text, size_t(size), "%s", grid_label(current));
    *level = count > 1 ? recq_pos(list, count, current) * 100 / (count - 1) : 0;
  } else if (row == 1) {
    int v = dlg_strength.load();
    // Until the knob is turned the row shows the quantiser's own strength, or 100 without a
    // quantiser.
    if (v < 0) v = q ? clamp(int(std::lround(strength_of(q))), 0, kStrengthMax) : kStrengthMax;
    if (change) {
      v = encoder(value) ? v + step_of(value) : value * 100 / 127;
      v = clamp(v, 0, kStrengthMax);
      dlg_strength.store(v);
    }
    snprintf(text, size_t(size), "%d", v);
    *level = v;
  } else if (row == 0) {
    int v = dlg_swing.load();
    if (v < 0) v = q ? clamp(swing_percent(read_q(q).swing), kSwingMin, kSwingMax) : kSwingMin;
    if (change) {
      // The 26 steps from 50 to 75 share the knob: 64 gives 63 and 127 gives 75.
      v = encoder(value) ? v + step_of(value) : value * 26 / 128 + kSwingMin;
      v = clamp(v, kSwingMin, kSwingMax);
      dlg_swing.store(v);
    }
    snprintf(text, size_t(size), "%d%%", v);
    *level = v * 4 - 200;
  } else {
    return;
  }
  // Two flags, because they end differently: the answer clears dlg_changed, while dlg_turned holds
  // the dialog open until the next fresh one.
  if (change) {
    dlg_changed.store(1);
    dlg_turned.store(1);
  }
}

void recq_ui_step() {
  // Cleared before the values are taken, so a value stored after the exchanges posts a new step
  // and is not stranded.
  step_posted.store(0);
  const int n = q_strength.exchange(-1), p = q_swing.exchange(-1), v = q_tc.exchange(-1);
  const uintptr_t q = quantiser();
  if (!q || !S.set_float) return;
  if (n >= 0) {
    apply_strength(q, n);
    if (S.sidecar_set) S.sidecar_set(n);
  }
  if (p >= 0) {
    const float old = read_q(q).swing;
    // Compared as shown percentages, so confirming an unchanged 63 % leaves a stored 0.51 alone
    // and does not turn it into 0.52.
    if (p != swing_percent(old)) {
      const float now_swing = float(p - kSwingMin) / 25;
      S.set_float(q + L::quant_swing, now_swing);
      bkn_log("recq: Swing %.4f -> %.4f (%d %%)\n", double(old), double(now_swing), p);
    }
  }
  const uintptr_t h = holder();
  // tc_set_user is asked first; when it takes the value, the stock grid is not touched.
  if (v >= 0 && h && S.set_time_correct && !(S.tc_set_user && S.tc_set_user(v))) {
    const int was = holder_value(h);
    if (v != was) {
      S.set_time_correct(h + L::tcholder_setter_this, v);
      bkn_log("recq: Q %d -> %d (%s)\n", was, v, grid_label(v));
    }
  }
}

// ---- stored strength ----

void recq_strength_load(int strength) {
  // 0 to 99 are taken as they are; everything else, negative values included, means full strength.
  const int n = strength < 0 || strength > 99 ? kStrengthMax : strength;
  const uintptr_t q = quantiser();
  if (q && S.set_float) {
    apply_strength(q, n);
    // Drops an older waiting strength, which run_pending could otherwise write over this one.
    pending_strength.store(-1);
    return;
  }
  pending_strength.store(n);
  bkn_log("recq: Strength %d waits for the Quantiser\n", n);
}

void recq_quant_found() {
  // Posted and not applied here; run_pending looks the quantiser up again and keeps the value if
  // it is still missing.
  if (S.post && pending_strength.load() >= 0) ui_post(S.post, run_pending);
}

// ---- snap redirects ----

void recq_on_rec_snap(uintptr_t q, int64_t* tick) {
  // The stock call overwrites the tick in place, so the input is kept for the ring.
  const int64_t in = *tick;
  if (int u = zoom_user(); u >= 0) {
    *tick = recq_snap(read_q(q), in, u, divisions_of(u), window_of(q), strength_of(q));
    counts[kRec].zoom.fetch_add(1);
  } else {
    int64_t ours = 0;
    if (debug)
      ours = recq_snap(read_q(q), in, holder_value(holder()), read_f32(q + L::quant_divisions, 0), window_of(q),
                       strength_of(q));
    if (S.rec_snap) S.rec_snap(q, tick);
    check(kRec, *tick, ours);
  }
  remember(kRec, in, *tick);
}

float recq_on_snap_divs(uintptr_t q) {
  float d;
  if (int u = zoom_user(); u >= 0) {
    // 960 tells the caller that recording does not quantise.
    d = on_bit(q) == 1 ? divisions_of(u) : 960.0f;
    counts[kDivs].zoom.fetch_add(1);
  } else {
    d = S.snap_divs ? S.snap_divs(q) : 960.0f;
    if (debug) check(kDivs, int64_t(d), int64_t(on_bit(q) == 1 ? read_f32(q + L::quant_divisions, 0) : 960.0f));
  }
  remember(kDivs, 0, int64_t(d));
  return d;
}

int64_t recq_on_snap_repeat(uintptr_t q, int64_t tick) {
  int64_t out;
  if (int u = zoom_user(); u >= 0) {
    // Repeats ignore the user's window and strength: both are passed as 100, a full snap for every
    // tick.
    out = recq_snap(read_q(q), tick, u, divisions_of(u), 100, 100);
    counts[kRepeat].zoom.fetch_add(1);
  } else {
    out = S.snap_repeat ? S.snap_repeat(q, tick) : tick;
    if (debug)
      check(kRepeat, out,
            recq_snap(read_q(q), tick, holder_value(holder()), read_f32(q + L::quant_divisions, 0), 100, 100));
  }
  remember(kRepeat, tick, out);
  return out;
}

// The command is asked for: it snaps whether or not recording quantises.
int64_t recq_on_tc_snap(uintptr_t q, int64_t tick) {
  const uintptr_t h = holder();
  const float d = read_f32(q + L::quant_divisions, 0);
  int64_t out;
  // Divisions outside 1 to 960, or no holder, leave the snap to the stock.
  if (h && d >= 1 && d <= 960) {
    recq_quantiser qq = read_q(q);
    // Changes the local copy only; the quantiser's own switch is untouched. The window still
    // applies, the strength is fixed at 100.
    qq.on = 1;
    out = recq_snap(qq, tick, holder_value(h), d, window_of(q), 100);
  } else {
    out = S.snap_tick ? S.snap_tick(q, tick) : tick;
  }
  remember(kTc, tick, out);
  return out;
}

void recq_q_text(uintptr_t out, uintptr_t a1, uintptr_t a2, uintptr_t a3) {
  // An unknown value gives an empty label, not an error.
  const int v = S.tc_value ? S.tc_value(a1, a2, a3) : -1;
  if (S.string_make) S.string_make(out, grid_label(v));
}

// ---- command words ----

int recq_cmd(const char* word, int number) {
  // Returns 1 for a handled word, 0 for one that is not taken and -1 for a number out of range.
  const uintptr_t q = quantiser();
  if (!strcmp(word, "rqstate")) {
    for (int k = 0; k < kTc; k++)
      bkn_log("recq: snap %s zoom %d checked %d mismatch %d\n", kKindNames[k], counts[k].zoom.load(),
              counts[k].checked.load(), counts[k].mismatch.load());
    if (q) {
      const recq_quantiser r = read_q(q);
      bkn_log("recq: snap q swing %.4f shift %d window %.1f strength %.1f rec %d\n", double(r.swing), r.offset,
              double(window_of(q)), double(strength_of(q)), r.on);
    }
    const uint32_t end = ring_next.load();
    // Prints the last 16 entries, oldest first: after 20 snaps it runs from 4 to 19.
    for (uint32_t i = end > kRingSize ? end - kRingSize : 0; i < end; i++) {
      const ring_entry& e = ring[i % kRingSize];
      bkn_log("recq: snap ring %u %ld %ld %ld\n", i, long(e.kind.load()), long(e.in.load()), long(e.out.load()));
    }
    return 1;
  }
  if (!strcmp(word, "rqswing")) {
    if (!debug) return 0;
    if (!q) return 1;
    const uintptr_t cell = q + L::quant_swing + L::fcell_value;
    // Saved on the first use only, so later test values don't replace the original; a negative
    // number brings it back. Other numbers are hundredths, 50 being 0.5.
    if (!swing_saved) {
      saved_swing = read_f32(cell, 0);
      swing_saved = true;
    }
    float s = number < 0 ? saved_swing : float(number) / 100;
    *reinterpret_cast<float*>(cell) = s;
    bkn_log("recq: snap swing %.4f (test)\n", double(s));
    return 1;
  }
  if (!strcmp(word, "qstate")) {
    const recq_quantiser r = read_q(q);
    bkn_log("recq: qstate enum %d divs %.2f rec %d swing %.4f\n", holder_value(holder()),
            double(q ? read_f32(q + L::quant_divisions, 0) : 0), r.on, double(q ? r.swing : 0));
    return 1;
  }
  if (!strcmp(word, "qset")) {
    if (number < 0 || number > kLastValue) return -1;
    q_tc.store(number);
    post_step();
    return 1;
  }
  return 0;
}

int recq_snap_all_or_none(int (*install)(int i), void (*restore)(int i)) {
  bool in[kRecqSnapRedirects] = {};
  bool all = true;
  // The &= does not short-circuit: each install is tried even after a failure, and in[] records
  // which ones must be undone.
  for (int i = 0; i < kRecqSnapRedirects; i++) all &= in[i] = install(i) == 0;
  if (all) return 1;
  for (int i = 0; i < kRecqSnapRedirects; i++)
    if (in[i]) restore(i);
  bkn_log("recq: snap redirects not all in -- all off, the zoom also quantizes recording\n");
  return 0;
}
