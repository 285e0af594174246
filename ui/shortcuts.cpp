/*
 * Turns presses made with SHIFT into actions and keeps the rest of such a press from the stock.
 * Pads enter through shortcuts_pad: a press picks its action in press, and the state it leaves for
 * that pad decides where the aftertouch and the release go. Buttons go straight to run and leave
 * no state. The actions reach other modules through the function pointers given to shortcuts_use;
 * without them the pads fall through to the stock.
 */
#include "ui/shortcuts.h"

#include <stdio.h>

#include <atomic>

#include "core/bklog.h"

namespace {

constexpr int kPads = 16;
constexpr int kCountInPad = 3;  // the stock's own Count-In is SHIFT+PAD 4
constexpr int kPadFxButton = 1, kSeqButton = 7;
constexpr int kInputConfigMode = 12533, kPadFxMode = 8358;

shortcuts_neighbours nb;
// Stored with release and loaded with acquire, so a thread that sees the pointer also sees the
// tuner's functions filled in.
std::atomic<const shortcuts_tuner*> tuner{nullptr};
std::atomic<void (*)()> padmix_force_fn{nullptr};
std::atomic<void (*)(int)> padmix_force_mode_fn{nullptr};

// What a pad's press started: everything of the pad until its release follows it.
enum pad_state : int { kNone = 0, kRan = 1, kRelay = 2 };
std::atomic<int> state[kPads];
std::atomic<int> relaying;

bool ask(int (*query)()) { return query && query(); }

// The message goes along as it came, only the pad index becomes 3. The flag is up just for the
// length of the call, so that the pad chain can tell the replay from a new press.
void relay(void* controller, const void* message) {
  if (!nb.pad_press) return;
  relaying.store(1);
  nb.pad_press(controller, kCountInPad, message);
  relaying.store(0);
}

// Sends velocity 127 and then 0, a whole press and release, so the stock is not left with a held
// button.
void tap(void* parser, int button) {
  if (!nb.button_to_stock) return;
  nb.button_to_stock(parser, button, 127);
  nb.button_to_stock(parser, button, 0);
}

void follow_on_ui(void*) {
  int on = !ask(nb.follow_playhead);
  if (nb.set_follow_playhead) nb.set_follow_playhead(on);
  if (!nb.popup || nb.popup("Pad/Track View", on ? "Follow Playhead" : "Follow Cursor") != 0)
    bkn_log("shortcuts: Follow %d: no stock popup\n", on);
}

// pad -1: SAMPLE or SEQ.
void run(void* controller, int action, int pad) {
  char source[24];
  if (pad >= 0) snprintf(source, sizeof source, "SHIFT+PAD %d", pad + 1);
  else snprintf(source, sizeof source, "SHIFT+SAMPLE");
  switch (action) {
    case kShortcutFollow:
      bkn_log("shortcuts: Follow on %s\n", source);
      if (nb.post) nb.post(follow_on_ui);
      break;
    case kShortcutPadView:
      bkn_log("shortcuts: Pad View on %s\n", source);
      if (nb.stepscr_view) nb.stepscr_view(0);
      tap(controller, kSeqButton);
      break;
    case kShortcutMixer:
      bkn_log("shortcuts: Pad Mix on %s\n", source);
      // The mode is forced before the button is tapped, so it is already in place when the stock
      // handles the press.
      if (auto force = nb.padmix_force ? nb.padmix_force : padmix_force_fn.load(std::memory_order_acquire)) force();
      tap(controller, kPadFxButton);
      break;
    case kShortcutInputConfig:
    case kShortcutPadFx: {
      bool input = action == kShortcutInputConfig;
      bkn_log("shortcuts: %s on %s\n", input ? "Input Config" : "Pad FX", source);
      auto force_mode = nb.padmix_force_mode ? nb.padmix_force_mode : padmix_force_mode_fn.load(std::memory_order_acquire);
      if (force_mode) force_mode(input ? kInputConfigMode : kPadFxMode);
      tap(controller, kPadFxButton);
      break;
    }
    case kShortcutTuner:
      bkn_log("shortcuts: Tuner on %s\n", source);
      if (const shortcuts_tuner* t = tuner.load(std::memory_order_acquire)) t->toggle();
      break;
    case kShortcutStems:
      bkn_log("shortcuts: Stems on %s\n", source);
      if (nb.splitui_open) nb.splitui_open();
      break;
    case kShortcutLearn:
      bkn_log("shortcuts: MIDI Learn on %s\n", source);
      if (nb.midilearn_toggle) nb.midilearn_toggle();
      break;
    default: bkn_log("shortcuts: Off on %s\n", source); break;
  }
}

// A press with SHIFT: 1 when the shortcut takes it.
int press(void* controller, int pad, const void* message) {
  int action = nb.shortcut ? nb.shortcut(pad + 1) : kShortcutStock;
  const shortcuts_tuner* t = tuner.load(std::memory_order_acquire);
  // The tuner's own action is left out: closing it first would make the toggle open it again.
  if (action != kShortcutTuner && t) t->close();
  if (pad == 7 && nb.pad8_press) nb.pad8_press();
  // Count-In on pad 4 is what the stock does by itself, so nothing is replayed and the state stays
  // kNone.
  if (action == kShortcutStock || (action == kShortcutCountIn && pad == kCountInPad)) return 0;
  if (action == kShortcutCountIn) {
    // With Count-In on pad 6, state[5] becomes kRelay, and the later release of pad 6 is replayed
    // as pad 4's too.
    state[pad].store(kRelay);
    bkn_log("shortcuts: Count-In on SHIFT+PAD %d -> stock pad 4\n", pad + 1);
    relay(controller, message);
    return 1;
  }
  state[pad].store(kRan);
  run(controller, action, pad);
  return 1;
}

}  // namespace

void shortcuts_use_tuner(const shortcuts_tuner* t) { tuner.store(t, std::memory_order_release); }

void shortcuts_use_padmix(void (*force)(), void (*force_mode)(int mode)) {
  padmix_force_fn.store(force, std::memory_order_release);
  padmix_force_mode_fn.store(force_mode, std::memory_order_release);
}

void shortcuts_use(const shortcuts_neighbours& neighbours) {
  nb = neighbours;
  for (auto& s : state) s.store(kNone);
  relaying.store(0);
}

int shortcuts_pad(void* controller, int pad, const void* message, const uint8_t* bytes, int shift) {
  if (pad < 0 || pad >= kPads || !bytes) return 0;
  const int kind = bytes[0] & 0xf0;
  if (kind == 0x90 && bytes[2] > 0) {
    // Clears what a lost release may have left, so a press that goes to the stock is followed
    // there by its release.
    state[pad].store(kNone);
    if (!shift || ask(nb.question_active) || ask(nb.copy_page_active)) return 0;
    return press(controller, pad, message);
  }
  // SHIFT is not asked again: letting go of it before the pad must not send the stock a release
  // without a press.
  const int s = state[pad].load();
  if (s == kNone) return 0;
  if (s == kRelay) relay(controller, message);
  // Aftertouch leaves the state alone, as the release is still to come; a note-on with velocity 0
  // counts as a release.
  if (kind == 0x80 || kind == 0x90) state[pad].store(kNone);  // a release
  return 1;
}

int shortcuts_relaying() { return relaying.load(); }

int shortcuts_button(void* parser, int action) {
  run(parser, action, -1);
  return 1;
}

int shortcuts_countin(int stock_answer) {
  int answer = nb.countin_start ? nb.countin_start() : stock_answer;
  bkn_log("shortcuts: Count-In at start %d (stock settings %d)\n", answer, stock_answer);
  return answer;
}
