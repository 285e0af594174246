/*
 * Turns pad, button and encoder events into track picks, sequence selections and track moves. The
 * event functions record what happened in the atomics of trksel_state and post the apply
 * functions, which take those values and call the stock. A PAD BANK press clears the hold's state,
 * pads or encoder turns set a pick, and the release applies it; SEQ works alike, except that a pad
 * selects at once. Pad events pass through an ordered chain of handlers with the double-hit guard
 * and the picks in the middle. trksel_use_stock has to supply the post call first, or posted work
 * is dropped.
 */
#include "tracks/trkmute/trkmute.h"
#include "tracks/trksel/trksel.h"
#include "mixer/kfxpick.h"
#include "mixer/padmix/padmix.h"
#include "sample/extract.h"
#include "sample/pv.h"
#include "sample/split/split.h"
#include "sample/splitui.h"
#include "tracks/trksel/trksel_state.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "core/settings.h"
#include "sequencer/songclr.h"
#include "sequencer/stepscr/stepscr.h"
#include "tracks/clearpad/clearpad.h"
#include "tracks/multisel.h"
#include "tracks/newtrack/newtrack.h"
#include "tracks/selgrid.h"
#include "ui/midilearn/midilearn.h"
#include "ui/padled.h"
#include "ui/shortcuts.h"

namespace {

namespace L = stock_layout;
constexpr int kPads = 16;
constexpr int kSample = 6, kSeq = 7, kPadBank = 35, kShift = 49, kPlus = 54, kMinus = 55, kEncoder = 100;
constexpr int kMaxTracks = 16;
// Bits gathered in S.no_pick during a PAD BANK hold, so that its release can log why encoder turns
// made no pick.
enum : int { kReasonSeq = 1, kReasonNotHeld = 2, kReasonQuestion = 4 };

int64_t monotonic_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
// Kept as a pointer so that trksel_use_clock can replace the time source.
int64_t (*now)() = monotonic_ms;

trksel_stock stock;
int debug;

// The guard: the thread that runs the stock pad handler alone touches it.
struct {
  // Time of the last accepted press; 0 means none yet, which the guard lets through.
  int64_t last_press[kPads];
  // held marks pads whose accepted press is still down; swallowed marks pads whose rejected press
  // must take its later events with it.
  uint16_t held, swallowed;
} guard;

// One bit per pad whose press became a pick. It stays set until the release, so that the rest of
// that touch is consumed too.
std::atomic<uint32_t> taken;
trksel_shared& S = trksel_state;

// The encoder sends relative steps in seven bits: 1 is +1, 127 is 127 - 128 = -1.
int encoder_steps(int value) { return value < 65 ? value : value - 128; }
bool yes(int (*query)()) { return query && query(); }
bool question() { return yes(stock.question); }

// Asks the controller's own held bit, which can differ from S.bank_down, set by the button event.
// Without a controller the answer is no.
bool stock_holds_bank() {
  uintptr_t c = trksel_controller();
  return c && (peek_u32(c + L::padbank_held, 0) & 1);
}

void post_refresh() {
  trksel_post([](void*) { trksel_refresh(); });
}

// A PAD BANK hold used for a pick, an encoder step or a move.
void mark_hold() {
  trksel_set_combination();
  // pick_pending makes the PAD BANK release apply the pick, and trksel_pick_target gives no target
  // during the hold without it.
  S.pick_pending.store(1);
  post_refresh();
}

// ---- what the picks apply on the UI thread ----

void apply_track_pick(void*) {
  int n = stock.track_count ? stock.track_count() : 0;
  int c = stock.current_track ? stock.current_track() : -1;
  // The target has to be read before the stores below, because it is computed from picked,
  // enc_delta and applying.
  int target = trksel_pick_target(n, c);
  S.picked.store(-1);
  S.enc_delta.store(0);
  S.applying.store(0);
  if (debug) bkn_log("trksel: switch cur=%d target=%d of %d\n", c, target, n);
  // A target equal to n is the slot after the last track: with 5 tracks, the ninth pad gives
  // min(8, 5) = 5 and a new track is created there.
  if (target >= n && target >= 0 && n > 0) {
    newtrack_create(target);
  } else if (target >= 0 && target != c && stock.select_track) {
    stock.select_track(target);
  }
  trksel_refresh();
}

void select_sequence(const char* source, int index) {
  if (!stock.select_sequence || stock.select_sequence(index) != 0) {
    bkn_log("trksel: SEQ + %s: no Sequencer -- no select\n", source);
    return;
  }
  // while the transport plays the stock starts the new sequence at the next bar
  int now_current = stock.current_sequence ? stock.current_sequence() : -2;
  // The queued index is kept until trksel_sequence_started reports that same sequence, and MIDI
  // steps count from it meanwhile. With the transport stopped, or the sequence already current,
  // nothing is left waiting.
  bool queue = yes(stock.playing) && now_current != index;
  S.queued.store(queue ? index : -1);
  bkn_log("trksel: SEQ + %s: sequence S%02d (from S%02d)%s\n", source, index + 1, now_current + 1,
          queue ? " queued" : "");
}

void apply_seq_pad(void*) {
  // The exchange takes the pad once; a second posted call finds -1 and selects nothing.
  int pad = S.seq_pad.exchange(-1);
  uintptr_t c = trksel_controller();
  uintptr_t bank = c ? peek_ptr(c + L::padbank_bank) : 0;
  if (!bank || pad < 0) {
    bkn_log("trksel: SEQ + pad %d: no bank -- no select\n", pad + 1);
    return;
  }
  // Sixteen sequences to a bank, and the low three bits keep the bank in 0 to 7: bank 2 with pad
  // index 4 gives 36, logged as S37.
  select_sequence("pad", int(peek_u32(bank + L::bank_index, 0) & 7) * kPads + pad);
  trksel_refresh();
}

void apply_seq_encoder(void*) {
  int s = stock.sequence_count ? stock.sequence_count() : 0;
  int i = stock.current_sequence ? stock.current_sequence() : -1;
  int delta = S.seq_delta.exchange(0);
  // After a release seq_hold is already 0, so seq_pending is what still allows the step. Both are
  // read before pending is cleared.
  bool armed = S.seq_hold.load() || S.seq_pending.load();
  S.seq_pending.store(0);
  if (s > 0 && i >= 0 && delta && armed) {
    // Stops at the ends instead of wrapping: from index 2 of 8, a delta of 9 gives 7.
    int to = std::clamp(i + delta, 0, s - 1);
    if (to != i) select_sequence("encoder", to);
  }
  trksel_refresh();
}

void apply_midi_step(void*) {
  // Steps that arrive before this runs are summed and taken together; the later posted calls then
  // find 0 and return.
  int a = S.midi_steps.exchange(0);
  int s = stock.sequence_count ? stock.sequence_count() : 0;
  int i = stock.current_sequence ? stock.current_sequence() : -1;
  int q = S.queued.load();
  // Counts from the queued sequence if there is one: with index 2 playing and 3 queued, another +1
  // goes to 4 rather than to 3 again.
  int base = q >= 0 ? q : i;
  if (!a || i < 0 || s <= 0) return;
  int to = std::clamp(base + a, 0, s - 1);
  if (to == base) return;
  select_sequence("MIDI", to);
  trksel_refresh();
}

// ---- the chain ----

const uint8_t* message_bytes(const void* message) {
  if (!message) return nullptr;
  int32_t count;
  // Messages under three bytes are refused because the chain reads bytes 0 and 2.
  if (peek_bytes(&count, uintptr_t(message) + L::midi_count, sizeof count) != 0 || count < 3) return nullptr;
  // Up to 8 bytes sit inside the message object itself; for longer ones the same field holds a
  // pointer to them.
  if (count < 9) return static_cast<const uint8_t*>(message) + L::midi_storage;
  return reinterpret_cast<const uint8_t*>(peek_ptr(uintptr_t(message) + L::midi_storage));
}

bool offered(pad_when when, const pad_event& e) {
  switch (when) {
    case pad_always: return true;
    case pad_no_hold: return !S.bank_down.load() && !S.seq_hold.load() && !e.shift;
    case pad_not_bank: return !S.bank_down.load();
    // Only presses are kept back during a PAD BANK hold; releases still go through, so a handler
    // that took a press before the hold can finish it.
    case pad_not_bank_press: return !(e.press && S.bank_down.load());
    case pad_not_bank_or_sample_press: return !(e.press && (S.bank_down.load() || e.sample_held));
  }
  return false;
}

// The first row that returns nonzero ends the search, so the order of rows is their priority. Rows
// with an empty run are skipped.
bool offer(const pad_row* rows, size_t count, const pad_event& e) {
  for (size_t i = 0; i < count; i++)
    if (rows[i].run && offered(rows[i].when, e) && rows[i].run(e)) return true;
  return false;
}

// The double-hit guard: true when the event is consumed.
bool guarded(pad_event& e) {
  const uint16_t bit = uint16_t(1u << e.pad);
  if ((e.status & 0xf0) == 0x90 && e.velocity > 0) {
    int wait = settings_pad_guard_ms();
    int64_t t = now(), last = guard.last_press[e.pad];
    // With a wait of 50 ms, a press at 1030 after one accepted at 1000 is rejected. A rejected
    // press does not move last_press, so the window always counts from the accepted one. A wait of
    // 0 turns the guard off.
    if (wait && last && t - last < wait) {
      // If the accepted press is still down, the coming release belongs to it and must pass, or
      // its note would never end. Only a pad that is not held has its later events swallowed.
      if (!(guard.held & bit)) guard.swallowed |= bit;
      if (debug) bkn_log("padguard: pad %d press after %ld ms: no sound\n", e.pad + 1, long(t - last));
      return true;
    }
    guard.last_press[e.pad] = t;
    guard.held |= bit;
    guard.swallowed &= uint16_t(~bit);
    // press is set here alone, so for the rows after the guard it means an accepted press.
    e.press = 1;
    return false;
  }
  // Everything from a swallowed touch is dropped, pressure included, up to and including its
  // release.
  if (guard.swallowed & bit) {
    if (e.release) guard.swallowed &= uint16_t(~bit);
    return true;
  }
  if (e.release) guard.held &= uint16_t(~bit);
  return false;
}

// The sequence and track picks of a press.
bool picks(const pad_event& e) {
  const uint32_t bit = 1u << e.pad;
  // SEQ is tested first, so it wins when both buttons are held.
  if (S.seq_hold.load()) {
    taken.fetch_or(bit);
    S.seq_pad.store(e.pad);
    // Drops encoder steps made earlier in this hold; otherwise the SEQ release would step away
    // from the sequence just picked.
    S.seq_delta.store(0);
    S.seq_used.store(1);
    if (debug) bkn_log("trksel: SEQ+pad %d\n", e.pad + 1);
    trksel_post(apply_seq_pad);
    return true;
  }
  // PAD BANK with a pad alone is not a pick and passes on. It takes SHIFT, or an encoder turn
  // earlier in the same hold.
  if (S.bank_down.load() && stock_holds_bank() && (S.shift.load() || S.enc_turned.load()) && !question()) {
    taken.fetch_or(bit);
    S.picked.store(e.pad);
    if (debug) bkn_log("trksel: %s+pad %d\n", S.shift.load() ? "SHIFT+PAD BANK" : "PAD BANK+encoder", e.pad + 1);
    mark_hold();
    padled_bank_repaint();
    return true;
  }
  return false;
}

// ---- the library's chain: a module joins by filling in `run` in its row ----

const pad_row kRelaying[] = {
    {"shortcuts_relaying ()", pad_always, [](const pad_event&) { return shortcuts_relaying(); }},
    {"songclr_relaying ()", pad_always, [](const pad_event&) { return songclr_relaying(); }},
};
int learn_pad(const pad_event& e) { return midilearn_pad ? midilearn_pad(e.pad, e.press, e.release, e.shift) : 0; }

const pad_row kLearn[] = {{"midilearn_pad (pad, on, off, SHIFT)", pad_always, learn_pad}};
// These rows run after the guard and before the picks, so a press one of them takes never becomes
// a track or sequence pick.
const pad_row kEarly[] = {
    {"kfxpick_pad (parser, press)", pad_always,
     [](const pad_event& e) { return kfxpick_pad ? kfxpick_pad(e.controller, e.press) : 0; }},
    {"split_pad (pad, press, release)", pad_always,
     [](const pad_event& e) { return split_pad ? split_pad(e.pad, e.press, e.release) : 0; }},
    {"splitui_pad (pad, press, release)", pad_always,
     [](const pad_event& e) { return splitui_pad ? splitui_pad(e.pad, e.press, e.release) : 0; }},
    {"bkn_clear_pad_block (pad, press, release)", pad_always,
     [](const pad_event& e) { return bkn_clear_pad_block ? bkn_clear_pad_block(e.pad, e.press, e.release) : 0; }},
    {"extract_pick_pad (pad, press, release)", pad_always,
     [](const pad_event& e) { return extract_pick_pad ? extract_pick_pad(e.pad, e.press, e.release) : 0; }},
    {"padmix_pad (pad, press, release)", pad_always,
     [](const pad_event& e) { return padmix_pad ? padmix_pad(e.pad, e.press, e.release) : 0; }},
    {"trkmute_pad (pad, press, release)", pad_always, [](const pad_event& e) { return trkmute_pad(e.pad, e.press, e.release); }},
    {"multisel_pad (pad, press, release, SAMPLE held)", pad_no_hold,
     [](const pad_event& e) { return multisel_pad(e.pad, e.press, e.release, e.sample_held); }},
};
// These rows see only what neither the early rows nor the picks consumed.
const pad_row kLate[] = {
    {"shortcuts_pad (controller, pad, message, bytes, SHIFT)", pad_always,
     [](const pad_event& e) { return shortcuts_pad(e.controller, e.pad, e.message, e.bytes, e.shift); }},
    {"songclr_pad (controller, pad, message, press, SHIFT)", pad_not_bank,
     [](const pad_event& e) { return songclr_pad(e.controller, e.pad, e.message, e.press, e.shift); }},
    {"stepscr_pad (pad, value)", pad_not_bank_press, [](const pad_event& e) { return stepscr_pad(e.pad, e.value); }},
    {"pv_pad_tap (pad, press, release)", pad_not_bank_or_sample_press,
     [](const pad_event& e) { return pv_pad_tap ? pv_pad_tap(e.pad, e.press, e.release) : 0; }},
};

template <typename T, size_t N>
constexpr size_t count_of(const T (&)[N]) {
  return N;
}
const pad_chain kChain = {kRelaying, count_of(kRelaying), kLearn, kEarly, count_of(kEarly), kLate, count_of(kLate)};

}  // namespace

trksel_shared trksel_state;

const trksel_stock& trksel_stock_calls() { return stock; }
int trksel_debug() { return debug; }
int64_t trksel_now() { return now(); }

uintptr_t trksel_controller() {
  uintptr_t c = S.padbank.load();
  // The controller recorded by trksel_pb comes first; the stock is asked only while none is
  // recorded.
  return c ? c : stock.padbank ? stock.padbank() : 0;
}

void trksel_post(void (*invoker)(void*)) {
  if (stock.post) ui_post(stock.post, invoker);
}

// A label built before the Sequencer was found lacks its sequence part until drawn again.
void trksel_sequencer_found() {
  trksel_post([](void*) {
    if (stock.redraw_labels) stock.redraw_labels();
  });
}

// The stock keeps this byte for a PAD BANK hold used with another control.
void trksel_set_combination() {
  if (uintptr_t c = trksel_controller()) *reinterpret_cast<volatile uint8_t*>(c + L::padbank_combination) = 1;
}

// The pick target: a picked pad P is min(P, N) (the slot after the last track at most); the
// encoder counts from the current track, and reaches the new-track slot only below 16 tracks.
int trksel_pick_target(int n, int c) {
  // During the hold the pick needs both flags. By the time it is applied the button is up, so
  // applying stands in for them.
  bool picking = (S.pick_pending.load() && S.bank_down.load()) || S.applying.load();
  if (!picking || n <= 0) return -1;
  int p = S.picked.load();
  // A picked pad overrides the encoder delta.
  if (p >= 0) return std::min(p, n);
  int t = S.enc_delta.load() + (c >= 0 ? c : 0);
  if (t < 0) return 0;
  // From track 3 a delta of -5 gives 0. With 5 tracks, 4 + 3 is limited to 5, the new-track slot;
  // with 16 tracks the limit is 15.
  return std::min(t, n == kMaxTracks ? n - 1 : n);
}


// Returns 1 when the event is consumed and 0 when it should go on. The order is relaying, learn,
// guard, early rows, picks, late rows, then pads still marked as taken.
int trksel_chain_run(const pad_chain& chain, void* controller_object, int pad, const void* message) {
  pad_event e{};
  e.controller = controller_object;
  // Asked before the pad and the message are read, so these rows get only the controller. While
  // one of them answers, the event passes through with 0.
  if (offer(chain.relaying, chain.relaying_count, e)) return 0;
  e.pad = pad & 0xff;
  e.bytes = message_bytes(message);
  if (e.pad >= kPads || !e.bytes) return 0;
  e.message = message;
  e.status = e.bytes[0];
  e.velocity = e.bytes[2];
  e.shift = S.shift.load();  // SHIFT as the note chain told this module
  e.sample_held = S.sample_held.load();
  const int kind = e.status & 0xf0;
  // A note-on with velocity 0 is a release in MIDI.
  e.release = kind == 0x80 || (kind == 0x90 && e.velocity == 0);
  // Note-offs give 0 and any other kind of message -1, so a row can tell pressure from a strike.
  e.value = kind == 0x90 ? e.velocity : kind == 0x80 ? 0 : -1;
  // The learn row gets its own copy because e.press is not set until the guard accepts. It
  // therefore sees quick double hits as well.
  pad_event learn = e;
  learn.press = kind == 0x90 && e.velocity > 0;  // the learn row's "on" and "off"
  learn.release = kind == 0x90 ? e.velocity == 0 : kind == 0x80;
  if (chain.learn && offer(chain.learn, 1, learn)) return 1;
  if (guarded(e)) return 1;
  if (offer(chain.early, chain.early_count, e)) return 1;
  if (e.press && picks(e)) return 1;
  if (offer(chain.late, chain.late_count, e)) return 1;
  const uint32_t bit = 1u << e.pad;
  // Consumes the rest of a touch whose press was a pick; the bit goes with the release, so the
  // next press starts afresh.
  if (!(taken.load() & bit)) return 0;
  if (e.release) taken.fetch_and(~bit);
  return 1;
}

int trksel_pad_dispatch(void* controller_object, int pad, const void* message) {
  return trksel_chain_run(kChain, controller_object, pad, message);
}

int trksel_pb(uintptr_t c) {
  // A null controller is ignored and the one already recorded stays.
  if (c) S.padbank.store(c);
  return 0;
}

int trksel_note(int button, int velocity) {
  if (button == kPadBank && velocity) {
    // Each hold starts with no pick and no counts. bank_down goes up only after these stores, so
    // an event that sees the hold does not meet values left from the last one.
    S.pick_pending.store(0);
    S.enc_delta.store(0);
    S.enc_turned.store(0);
    S.mute_combo.store(0);
    S.tracks_grid.store(0);
    S.grid_used.store(0);
    S.enc_turns.store(0);
    S.no_pick.store(0);
    S.picked.store(-1);
    trksel_forget_picks();
    S.hold_time.store(now());
    S.bank_down.store(1);
    post_refresh();
  } else if (button == kPadBank) {
    S.bank_down.store(0);
    S.mute_combo.store(0);
    int turns = S.enc_turns.exchange(0), reasons = S.no_pick.exchange(0);
    // Logged only when the encoder was turned during the hold and still no pick came of it.
    if (turns && !S.pick_pending.load())
      bkn_log("trksel: PAD BANK hold, %d encoder turns, no track pick:%s%s%s%s (seq hold %d, pending %d)\n", turns,
              reasons & kReasonSeq ? " SEQ held" : "", reasons & kReasonNotHeld ? " PAD BANK disabled" : "",
              reasons & kReasonQuestion ? " question open" : "", reasons ? "" : " taken before trksel",
              S.seq_hold.load(), S.seq_pending.load());
    if (S.grid_used.load() && !S.pick_pending.load()) trksel_set_combination();
    if (S.pick_pending.load()) {
      trksel_set_combination();
      // applying must be set before the post, or apply_track_pick would find no pick in progress
      // and get -1.
      S.pick_pending.store(0);
      S.applying.store(1);
      trksel_post(apply_track_pick);
    } else {
      post_refresh();
    }
  } else if (button == kSample) {
    // SAMPLE with SHIFT counts as not held, and a release always gives 0.
    int held = velocity && !S.shift.load();
    multisel_sample(held);  // as multi-select takes it: held alone
    if (S.sample_held.exchange(held) != held) post_refresh();
  }
  return 0;
}

void trksel_shift(int on) {
  // The exchange stores the new SHIFT state in every case; the rest runs only on a real change
  // during a PAD BANK hold.
  if (S.shift.exchange(on != 0) == (on != 0) || !S.bank_down.load()) return;
  if (on) S.hold_time.store(now());
  trksel_post(trksel_bank_lights);  // the pad-bank lights follow SHIFT
}

int trksel_move_note(int button, int velocity, int shift_down) {
  if (button != kPlus && button != kMinus) return 0;
  // Each button has its own flag, so that only the release of a press taken here is consumed, and
  // only once.
  std::atomic<int>& swallow = button == kPlus ? S.plus_swallow : S.minus_swallow;
  if (!velocity) return swallow.exchange(0);
  if (shift_down || !S.bank_down.load() || !stock_holds_bank() || question()) return 0;
  // With no pad and a delta of 0 the target is the current track, so the release that follows
  // mark_hold switches nothing.
  S.enc_delta.store(0);
  S.picked.store(-1);
  newtrack_move_post(button == kPlus ? 1 : -1);
  mark_hold();
  swallow.store(1);
  return 1;
}

// Returns 0 when the event is not taken, 1 when it is consumed, 2 for the release of a hold that
// was not used, and 3 when another button ends an unused hold.
int trksel_seq_note(int button, int velocity, int shift_down) {
  if (button == kSeq && velocity) {
    if (shift_down || question() || yes(stock.dialog) || yes(stock.note_repeat)) return 0;
    if (!trkmute_active() && !yes(stock.seq_screen)) return 0;
    S.seq_used.store(0);
    S.seq_enc_used.store(0);
    S.seq_time.store(now());
    S.seq_hold.store(1);
    post_refresh();
    return 1;
  }
  if (button == kSeq) {
    if (!S.seq_hold.load()) return 0;
    if (selgrid_shown && selgrid_shown() == 2) S.seq_used.store(1);
    if (S.seq_delta.load()) {
      // pending is raised before hold falls, so apply_seq_encoder never finds both clear and loses
      // the steps.
      S.seq_pending.store(1);
      S.seq_hold.store(0);
      trksel_post(apply_seq_encoder);
    } else {
      if (!S.seq_used.load()) S.seq_release_time.store(now());
      S.seq_hold.store(0);
      post_refresh();
    }
    return S.seq_used.load() ? 1 : 2;
  }
  // SHIFT, releases and a hold already used leave SEQ held; any other button pressed ends it.
  if (button == kShift || !velocity || !S.seq_hold.load() || S.seq_used.load()) return 0;
  S.seq_hold.store(0);
  post_refresh();
  return 3;
}

int trksel_enc_seen(int k, int) {
  // Counts turns separately from trksel_cc, so the release log can show turns that never reached
  // it.
  if (k == kEncoder && S.bank_down.load()) S.enc_turns.fetch_add(1);
  return 0;
}

int trksel_cc(int k, int value) {
  if (k != kEncoder) return 0;
  int step = encoder_steps(value);
  // While an earlier release is still waiting to be applied, new turns are not added to its steps.
  if (S.seq_hold.load() && !S.seq_pending.load() && !question()) {
    if (S.bank_down.load()) S.no_pick.fetch_or(kReasonSeq);
    S.seq_delta.fetch_add(step);
    S.seq_enc_used.store(1);
    S.seq_used.store(1);
    post_refresh();
    return 1;
  }
  if (!S.bank_down.load()) return 0;
  int reasons = (stock_holds_bank() ? 0 : kReasonNotHeld) | (question() ? kReasonQuestion : 0);
  if (reasons) {
    S.no_pick.fetch_or(reasons);
    return 0;
  }
  // fetch_add returns the old value, so step is added again to get the new total.
  int delta = S.enc_delta.fetch_add(step) + step;
  // The latest control wins: turning the encoder drops a pad picked earlier in the hold.
  S.picked.store(-1);
  if (debug) bkn_log("trksel: encoder %+d (delta %d)\n", step, delta);
  S.enc_turned.store(1);
  mark_hold();
  padled_bank_repaint();
  return 1;
}

int trksel_held() { return S.bank_down.load() && stock_holds_bank(); }
void trksel_refresh_post() { post_refresh(); }
int trksel_seq_held() { return S.seq_hold.load(); }
int trksel_preview(int current, int count) { return trksel_pick_target(count, current); }

void trksel_set_current(int index) {
  int n = stock.track_count ? stock.track_count() : 0;
  if (index < 0 || index >= n || !stock.select_track) return;
  if (stock.current_track && stock.current_track() == index) return;
  stock.select_track(index);
  trksel_refresh();
}

void trksel_seq_step(int delta) {
  S.midi_steps.fetch_add(delta);
  trksel_post(apply_midi_step);
}

void trksel_sequence_started(int index) {
  // A copy, because a failed exchange overwrites it. Only the start of the queued sequence clears
  // the queue, and the test for index >= 0 keeps -1 from matching an empty queue.
  int queue = index;
  if (index >= 0 && S.queued.compare_exchange_strong(queue, -1)) bkn_log("trksel: queued S%02d plays now\n", index + 1);
  post_refresh();
}

void trksel_use_stock(const trksel_stock& s, int d) {
  stock = s;
  debug = d;
}

void trksel_use_clock(int64_t (*clock)()) { now = clock ? clock : monotonic_ms; }

void trksel_reset_for_tests() {
  guard = {};
  taken.store(0);
  S.padbank.store(0);
  for (auto* a : {&S.bank_down, &S.shift, &S.enc_delta, &S.enc_turned, &S.pick_pending, &S.applying, &S.grid_used,
                  &S.mute_combo, &S.tracks_grid, &S.enc_turns, &S.no_pick, &S.plus_swallow, &S.minus_swallow,
                  &S.seq_hold, &S.seq_delta, &S.seq_pending, &S.seq_enc_used, &S.seq_used, &S.midi_steps,
                  &S.sample_held})
    a->store(0);
  // These hold indices, where 0 is a real pad, track or sequence, so none is -1. The clock set by
  // trksel_use_clock is not reset here.
  S.picked.store(-1);
  S.seq_pad.store(-1);
  S.queued.store(-1);
  S.hold_time.store(0);
  S.seq_time.store(0);
  S.seq_release_time.store(0);
  stock = {};
  debug = 0;
}
